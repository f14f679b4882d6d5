#pragma once
// How often a shell may bring a failed part back before it gives up: at most `allowed`
// restarts within any `window_ms`; the next failure inside that time is one too many.

#include <cstdint>
#include <deque>

namespace kitefin {

class RestartBudget {
 public:
  RestartBudget(int allowed, std::int64_t window_ms) : allowed_(allowed), window_ms_(window_ms) {}

  // A failure at `now_ms` (steady milliseconds): true when a restart is still within budget.
  bool admit(std::int64_t now_ms) {
    while (!failures_.empty() && now_ms - failures_.front() >= window_ms_) failures_.pop_front();
    failures_.push_back(now_ms);
    return static_cast<int>(failures_.size()) <= allowed_;
  }

 private:
  int allowed_;
  std::int64_t window_ms_;
  std::deque<std::int64_t> failures_;
};

}  // namespace kitefin
