/*
 * Looks up a page call by name and runs it where its kind demands: on the main thread for
 * synchronous commands, as a runtime coroutine for asynchronous ones. An unknown name is answered
 * at once on the calling thread. Both kinds funnel exceptions through internal_error and end in a
 * single reply.
 */
#include "lib/dispatcher.h"

#include <optional>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

namespace kitefin {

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
  const CommandRegistry::Entry* entry = registry_.find(command);
  if (!entry) {
    reply(CommandError(unknown_command_text(command)));
    return;
  }
  const CallContext context{window, store_};
  if (entry->kind == CommandRegistry::Kind::sync) {
    // The closure owns the arguments and the reply, since dispatch returns before it need run; the
    // entry is only pointed to, so the registry must outlive it.
    post_to_main_([entry, arguments = std::move(arguments), context, reply = std::move(reply)] {
      CommandResult result = [&] {
        try {
          return entry->sync(arguments, context);
        } catch (...) {
          return internal_error(std::current_exception());
        }
      }();
      reply(std::move(result));
    });
    return;
  }
  auto task = [entry, arguments = std::move(arguments), context,
               reply = std::move(reply)]() -> boost::asio::awaitable<void> {
    // Starts empty so that either the command or the catch block can construct the result.
    std::optional<CommandResult> result;
    try {
      result.emplace(co_await entry->async(arguments, context));
    } catch (...) {
      result.emplace(internal_error(std::current_exception()));
    }
    reply(std::move(*result));
  };
  // Nothing waits for the coroutine, so the reply is the only way its result gets out.
  boost::asio::co_spawn(runtime_.task_executor(), std::move(task), boost::asio::detached);
}

}  // namespace kitefin
