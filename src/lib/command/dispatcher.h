#pragma once
// Runs one page call: synchronous commands in order on the main thread, asynchronous ones as
// tasks on the runtime. No exception leaves a command: it becomes an error text.

#include <functional>
#include <string>
#include <string_view>

#include "lib/command/command_registry.h"
#include "lib/command/runtime.h"

namespace kitefin {

class Dispatcher {
 public:
  // Queues `work` to run on the main thread after everything queued before it.
  using PostToMain = std::function<void(std::function<void()> work)>;
  // Called exactly once: on the main thread for synchronous commands, on a runtime thread for
  // asynchronous ones (the shell brings it to where the page lives).
  using Reply = std::function<void(CommandResult)>;

  Dispatcher(const CommandRegistry& registry, Runtime& runtime, PostToMain post_to_main, KvStore* store);

  void dispatch(std::string command, Json arguments, WindowLabel window, Reply reply) const;

 private:
  const CommandRegistry& registry_;
  Runtime& runtime_;
  PostToMain post_to_main_;
  KvStore* store_;
};

// Levels of arrays and objects a call's arguments may have, the arguments object included.
inline constexpr std::size_t kMaxArgumentDepth = 64;
std::string argument_depth_text(std::string_view command);

CommandResult internal_error(std::exception_ptr error);

}  // namespace kitefin
