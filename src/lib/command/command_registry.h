#pragma once
// The named commands the pages call. Each command declares its typed, named arguments; the
// registry decodes them from the call's JSON object before the handler runs, so a handler
// never sees a missing or mistyped argument.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "lib/base/result.h"
#include "lib/window/window_label.h"

namespace kitefin {

class KvStore;

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;  // records keep their key order on the wire

// A command's answer: a JSON value for the page, or the error text it is rejected with.
using CommandResult = Result<OrderedJson>;
inline CommandResult CommandError(std::string text) { return Error{std::move(text)}; }
inline CommandResult null_answer() { return OrderedJson(nullptr); }

// What the core supplies to a handler besides the page's arguments.
struct CallContext {
  WindowLabel window = WindowLabel::main;
  KvStore* store = nullptr;
};

template <class T>
struct Arg {
  const char* name;
};

namespace args {
inline Arg<std::string> text(const char* n) { return {n}; }
inline Arg<std::optional<std::string>> text_or_null(const char* n) { return {n}; }
inline Arg<double> number(const char* n) { return {n}; }
inline Arg<std::uint32_t> whole(const char* n) { return {n}; }
inline Arg<bool> boolean(const char* n) { return {n}; }
inline Arg<std::vector<std::string>> texts(const char* n) { return {n}; }
inline Arg<Json> any(const char* n) { return {n}; }
}  // namespace args

// Decodes one argument of `command` from the call's object; the error names both.
Result<std::string> decode_arg(const Json& call, const Arg<std::string>& arg, std::string_view command);
Result<std::optional<std::string>> decode_arg(const Json& call, const Arg<std::optional<std::string>>& arg,
                                              std::string_view command);
Result<double> decode_arg(const Json& call, const Arg<double>& arg, std::string_view command);
Result<std::uint32_t> decode_arg(const Json& call, const Arg<std::uint32_t>& arg, std::string_view command);
Result<bool> decode_arg(const Json& call, const Arg<bool>& arg, std::string_view command);
Result<std::vector<std::string>> decode_arg(const Json& call, const Arg<std::vector<std::string>>& arg,
                                            std::string_view command);
Result<Json> decode_arg(const Json& call, const Arg<Json>& arg, std::string_view command);

std::string unknown_command_text(std::string_view command);

class CommandRegistry {
 public:
  enum class Kind { sync, async };
  using SyncFn = std::function<CommandResult(const Json&, const CallContext&)>;
  using AsyncFn = std::function<boost::asio::awaitable<CommandResult>(const Json&, const CallContext&)>;

  struct Entry {
    Kind kind;
    SyncFn sync;
    AsyncFn async;
  };

  // handler: CommandResult(const CallContext&, decoded arguments...)
  template <class... T, class Handler>
  void add_sync(std::string name, std::tuple<Arg<T>...> arg_specs, Handler handler);

  // handler: awaitable<CommandResult>(CallContext, decoded arguments...), taking them by value
  template <class... T, class Handler>
  void add_async(std::string name, std::tuple<Arg<T>...> arg_specs, Handler handler);

  const Entry* find(std::string_view name) const;
  std::vector<std::string> names() const;

 private:
  void insert(std::string name, Entry entry);

  std::map<std::string, Entry, std::less<>> entries_;
};

namespace detail {

// Decodes every argument in order; the first failure wins.
template <class... T, std::size_t... I>
Result<std::tuple<T...>> decode_all(const Json& call, const std::tuple<Arg<T>...>& arg_specs, std::string_view command,
                                    std::index_sequence<I...>) {
  if (!call.is_object()) return Error{"命令 " + std::string(command) + " 的参数应为 JSON 对象"};
  std::tuple<std::optional<T>...> slots;
  std::string error;
  auto decode_one = [&](auto& slot, const auto& arg) {
    if (!error.empty()) return;
    auto decoded = decode_arg(call, arg, command);
    if (decoded) {
      slot.emplace(std::move(decoded).value());
    } else {
      error = decoded.error();
    }
  };
  (decode_one(std::get<I>(slots), std::get<I>(arg_specs)), ...);
  (void)decode_one;  // unused when the command takes no arguments
  if (!error.empty()) return Error{error};
  return std::tuple<T...>(std::move(*std::get<I>(slots))...);
}

inline boost::asio::awaitable<CommandResult> ready(CommandResult result) { co_return result; }

}  // namespace detail

template <class... T, class Handler>
void CommandRegistry::add_sync(std::string name, std::tuple<Arg<T>...> arg_specs, Handler handler) {
  Entry entry{Kind::sync, nullptr, nullptr};
  entry.sync = [name, arg_specs, handler = std::move(handler)](const Json& call, const CallContext& ctx) -> CommandResult {
    auto decoded = detail::decode_all(call, arg_specs, name, std::index_sequence_for<T...>{});
    if (!decoded) return Error{decoded.error()};
    return std::apply([&](auto&&... a) { return handler(ctx, std::move(a)...); }, std::move(decoded).value());
  };
  insert(std::move(name), std::move(entry));
}

template <class... T, class Handler>
void CommandRegistry::add_async(std::string name, std::tuple<Arg<T>...> arg_specs, Handler handler) {
  Entry entry{Kind::async, nullptr, nullptr};
  // Not a coroutine itself: decoding happens at the call, before anything is started.
  entry.async = [name, arg_specs, handler = std::move(handler)](const Json& call,
                                                           const CallContext& ctx) -> boost::asio::awaitable<CommandResult> {
    auto decoded = detail::decode_all(call, arg_specs, name, std::index_sequence_for<T...>{});
    if (!decoded) return detail::ready(Error{decoded.error()});
    return std::apply([&](auto&&... a) { return handler(ctx, std::move(a)...); }, std::move(decoded).value());
  };
  insert(std::move(name), std::move(entry));
}

}  // namespace kitefin
