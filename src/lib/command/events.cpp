#include "lib/command/events.h"

namespace kitefin {

EventHub::Token EventHub::subscribe(Listener listener) {
  std::lock_guard lock(mutex_);
  const Token token = next_++;
  listeners_.emplace(token, std::move(listener));
  return token;
}

void EventHub::unsubscribe(Token token) {
  std::lock_guard lock(mutex_);
  listeners_.erase(token);
}

void EventHub::emit(const std::string& name, const nlohmann::ordered_json& payload) {
  // Held across the calls so that events reach each listener in emission order.
  std::lock_guard lock(mutex_);
  for (auto& [token, listener] : listeners_) listener(name, payload);
}

}  // namespace kitefin
