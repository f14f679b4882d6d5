#include "lib/command/runtime.h"

#include <algorithm>

namespace kitefin {

Runtime::Runtime(unsigned threads) : context_(static_cast<int>(threads)), work_(context_.get_executor()) {
  workers_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) {
    workers_.emplace_back([this] { context_.run(); });
  }
}

Runtime::~Runtime() { stop(); }

void Runtime::stop() {
  work_.reset();
  context_.stop();
  for (auto& w : workers_) {
    if (w.joinable()) w.join();
  }
  workers_.clear();
}

unsigned Runtime::default_thread_count() {
  // Network-bound work: a few threads are plenty; more only add contention.
  return std::clamp(std::thread::hardware_concurrency(), 2U, 4U);
}

}  // namespace kitefin
