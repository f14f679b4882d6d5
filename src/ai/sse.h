#pragma once
// Reads a streamed chat-completions answer (server-sent events) chunk by chunk. Lines may be
// split anywhere, also inside a multi-byte character; only complete lines are looked at.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace kitefin::ai {

class SseParser {
 public:
  using TextSink = std::function<void(std::string text)>;

  // A line longer than this is dropped like any other unusable line, so a stream without line
  // feeds cannot grow the buffer without bound.
  static constexpr std::size_t kMaxLineBytes = 16 * 1024 * 1024;

  // Hands every non-empty `choices[0].delta.content` of the complete lines to `sink`, in order.
  // Returns true once "data: [DONE]" has been read; later chunks are ignored.
  bool feed(std::string_view chunk, const TextSink& sink);
  bool done() const { return done_; }

 private:
  void take_line(std::string_view line, const TextSink& sink);

  std::string buffer_;
  bool skipping_long_line_ = false;
  bool done_ = false;
};

// The text piece carried by one data payload, or empty when there is none.
std::string delta_content(std::string_view payload);

}  // namespace kitefin::ai
