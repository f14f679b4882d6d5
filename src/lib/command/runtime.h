#pragma once
// The task runtime: one io_context driven by a small pool of worker threads. Asynchronous
// commands are coroutines spawned here, each on its own strand, so the branches of one command
// interleave inside that command and never run on two threads at once.

#include <thread>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>

namespace kitefin {

class Runtime {
 public:
  explicit Runtime(unsigned threads = default_thread_count());
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  boost::asio::io_context& context() { return context_; }
  // A fresh strand: the executor for one task.
  boost::asio::any_io_executor task_executor() { return boost::asio::make_strand(context_); }

  // Stops the workers and joins them; pending tasks are dropped. Idempotent.
  void stop();

  static unsigned default_thread_count();

 private:
  boost::asio::io_context context_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::vector<std::thread> workers_;
};

}  // namespace kitefin
