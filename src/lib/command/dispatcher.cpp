/*
 * Takes a page call from its name and JSON arguments to exactly one handler and passes the outcome
 * to the reply. Arguments are checked for depth first, then the command is looked up; a refusal at
 * either step is answered at once on the calling thread. Synchronous commands are then posted to
 * the main thread and asynchronous ones spawned as coroutines on the runtime. Both paths turn
 * exceptions into error results through internal_error.
 */
#include "lib/command/dispatcher.h"

#include <optional>
#include <utility>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

namespace kitefin {

namespace {

// Copying or printing JSON recurses once per level, so a value nested deeper than any page
// sends is refused before anything touches it. Walks with its own stack for the same reason.
bool nested_deeper_than(const Json& value, std::size_t limit) {
  // The outermost value counts as level 1. For {"a":[1]} the object is level 1 and the array level
  // 2; the number is popped with depth 3 but is skipped before the limit test, so a limit of 2
  // accepts this value.
  std::vector<std::pair<const Json*, std::size_t>> pending{{&value, 1}};
  while (!pending.empty()) {
    const auto [node, depth] = pending.back();
    pending.pop_back();
    if (!node->is_structured()) continue;
    if (depth > limit) return true;
    for (const auto& child : *node) pending.emplace_back(&child, depth + 1);
  }
  return false;
}

}  // namespace

std::string argument_depth_text(std::string_view command) {
  return "命令 " + std::string(command) + " 的参数嵌套过深（超过 " + std::to_string(kMaxArgumentDepth) + " 层）";
}

// Rethrowing is the way to get at the type behind the pointer. `error` must not be null, which
// holds for the calls here, made inside catch blocks.
CommandResult internal_error(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return CommandError(std::string("内部错误: ") + e.what());
  } catch (...) {
    return CommandError("内部错误");
  }
}

Dispatcher::Dispatcher(const CommandRegistry& registry, Runtime& runtime, PostToMain post_to_main, KvStore* store)
    : registry_(registry), runtime_(runtime), post_to_main_(std::move(post_to_main)), store_(store) {}

void Dispatcher::dispatch(std::string command, Json arguments, WindowLabel window, Reply reply) const {
  // Has to come before the closures below: std::function needs a copyable target, and copying the
  // closure would copy the arguments recursively.
  if (nested_deeper_than(arguments, kMaxArgumentDepth)) {
    reply(CommandError(argument_depth_text(command)));
    return;
  }
  const CommandRegistry::Entry* entry = registry_.find(command);
  if (!entry) {
    reply(CommandError(unknown_command_text(command)));
    return;
  }
  const CallContext context{window, store_};
  if (entry->kind == CommandRegistry::Kind::sync) {
    // Only a pointer to the entry is captured, so the registry must stay alive, with the entry in
    // place, until the queued work has run.
    post_to_main_([entry, arguments = std::move(arguments), context, reply = std::move(reply)] {
      CommandResult result = [&] {
        try {
          return entry->sync(arguments, context);
        } catch (...) {
          return internal_error(std::current_exception());
        }
      }();
      // Outside the try block, so an exception from the reply itself cannot lead to a second
      // reply.
      reply(std::move(result));
    });
    return;
  }
  // The captures live in the lambda object and not in the coroutine frame; co_spawn takes
  // ownership of the lambda and keeps it alive until the coroutine ends.
  auto task = [entry, arguments = std::move(arguments), context,
               reply = std::move(reply)]() -> boost::asio::awaitable<void> {
    std::optional<CommandResult> result;
    try {
      result.emplace(co_await entry->async(arguments, context));
    } catch (...) {
      result.emplace(internal_error(std::current_exception()));
    }
    reply(std::move(*result));
  };
  boost::asio::co_spawn(runtime_.task_executor(), std::move(task), boost::asio::detached);
}

}  // namespace kitefin
