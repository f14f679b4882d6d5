#pragma once
// Core → page events (`ai-chunk`, `ai-done`, `ai-error`): every subscriber (a window, a
// browser-mode event stream) receives every event, in the order emitted.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

namespace kitefin {

class EventHub {
 public:
  // Called on the emitting thread; must not block (queue the event and return).
  using Listener = std::function<void(const std::string& name, const nlohmann::ordered_json& payload)>;
  using Token = std::uint64_t;

  Token subscribe(Listener listener);
  void unsubscribe(Token token);
  void emit(const std::string& name, const nlohmann::ordered_json& payload);

 private:
  std::mutex mutex_;
  std::map<Token, Listener> listeners_;
  Token next_ = 1;
};

}  // namespace kitefin
