#pragma once
// The only chat-completions client: a one-shot request that returns the whole answer, and a
// streamed request whose pieces go out as the events `ai-chunk`, `ai-done`, `ai-error`. Every
// request builds its own HTTP client; nothing is kept between calls.

#include <chrono>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "ai/ai_config.h"
#include "ai/protocol.h"
#include "lib/base/result.h"
#include "lib/command/events.h"

namespace kitefin::ai {

inline constexpr const char* kChunkEvent = "ai-chunk";
inline constexpr const char* kDoneEvent = "ai-done";
inline constexpr const char* kErrorEvent = "ai-error";

class AiClient {
 public:
  struct Options {
    std::chrono::milliseconds one_shot_limit{std::chrono::seconds(180)};  // sending and reading together
  };

  explicit AiClient(EventHub& events) : AiClient(events, Options{}) {}
  AiClient(EventHub& events, Options options) : events_(events), options_(options) {}

  // The answer's content, trimmed (possibly empty).
  boost::asio::awaitable<Result<std::string>> complete(const AiConfig& config, OrderedJson messages,
                                                       double temperature) const;
  // Emits `ai-chunk` per text piece, then `ai-done`; on failure `ai-error` with the text it
  // also returns.
  boost::asio::awaitable<Result<void>> stream(const AiConfig& config, OrderedJson messages, double temperature) const;

 private:
  EventHub& events_;
  Options options_;
};

}  // namespace kitefin::ai
