#pragma once
// An operation's outcome as a command's answer: its record as JSON, or its error text unchanged.

#include <utility>

#include <boost/asio/awaitable.hpp>

#include "lib/base/result.h"
#include "lib/command/command_registry.h"

namespace kitefin {

// `to_json` is found next to the record's type.
template <class T>
boost::asio::awaitable<CommandResult> as_command(boost::asio::awaitable<Result<T>> operation) {
  auto result = co_await std::move(operation);
  if (!result) co_return CommandError(result.error());
  co_return CommandResult(to_json(*result));
}

}  // namespace kitefin
