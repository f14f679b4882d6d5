/*
 * Decodes the JSON arguments of a command into typed values and keeps the table of commands by
 * name. The decode_arg overloads look an argument up, check its JSON type where one is required,
 * and return the value or an error naming the command and the argument. The templates in the
 * header choose the overload by the Arg type and run the handler once every argument has decoded.
 * Names are checked on insertion, so a lookup only has to search.
 */
#include "lib/command/command_registry.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace kitefin {

std::string unknown_command_text(std::string_view command) {
  return "command " + std::string(command) + " not found";
}

namespace {

std::string where(std::string_view command, const char* name) {
  return "命令 " + std::string(command) + " 的参数 " + name;
}

Error missing(std::string_view command, const char* name) { return Error{where(command, name) + " 缺失"}; }

Error mistyped(std::string_view command, const char* name, const char* expected) {
  return Error{where(command, name) + " 类型错误：应为" + expected};
}

// Null means the key is absent; a key holding JSON null gives a pointer to that null value. The
// pointer leads into `call` and is good only while `call` lives unchanged.
const Json* member(const Json& call, const char* name) {
  auto it = call.find(name);
  return it == call.end() ? nullptr : &*it;
}

}  // namespace

Result<std::string> decode_arg(const Json& call, const Arg<std::string>& arg, std::string_view command) {
  const Json* v = member(call, arg.name);
  if (!v) return missing(command, arg.name);
  // A JSON null ends up here as a wrong type, not as missing.
  if (!v->is_string()) return mistyped(command, arg.name, "文本");
  return v->get<std::string>();
}

Result<std::optional<std::string>> decode_arg(const Json& call, const Arg<std::optional<std::string>>& arg,
                                              std::string_view command) {
  const Json* v = member(call, arg.name);
  // Absent and null mean the same here, and both succeed with an empty optional.
  if (!v || v->is_null()) return std::optional<std::string>();
  if (!v->is_string()) return mistyped(command, arg.name, "文本或 null");
  return std::optional<std::string>(v->get<std::string>());
}

Result<double> decode_arg(const Json& call, const Arg<double>& arg, std::string_view command) {
  const Json* v = member(call, arg.name);
  if (!v) return missing(command, arg.name);
  // Integers pass too, so 5 arrives as 5.0.
  if (!v->is_number()) return mistyped(command, arg.name, "数字");
  return v->get<double>();
}

Result<std::uint32_t> decode_arg(const Json& call, const Arg<std::uint32_t>& arg, std::string_view command) {
  const Json* v = member(call, arg.name);
  if (!v) return missing(command, arg.name);
  // The parser stores whole numbers without a minus sign as unsigned, so -1 and 2.0 are refused.
  // The value is read as 64 bits before the range test, because a direct 32-bit read would turn
  // 4294967296 into 0.
  if (v->is_number_unsigned() && v->get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max()) {
    return static_cast<std::uint32_t>(v->get<std::uint64_t>());
  }
  return mistyped(command, arg.name, "非负整数");
}

Result<bool> decode_arg(const Json& call, const Arg<bool>& arg, std::string_view command) {
  const Json* v = member(call, arg.name);
  if (!v) return missing(command, arg.name);
  if (!v->is_boolean()) return mistyped(command, arg.name, "布尔值");
  return v->get<bool>();
}

Result<std::vector<std::string>> decode_arg(const Json& call, const Arg<std::vector<std::string>>& arg,
                                            std::string_view command) {
  const Json* v = member(call, arg.name);
  if (!v) return missing(command, arg.name);
  if (!v->is_array()) return mistyped(command, arg.name, "文本列表");
  std::vector<std::string> out;
  out.reserve(v->size());
  for (const auto& item : *v) {
    // One item that is not text fails the whole list; an empty list is accepted.
    if (!item.is_string()) return mistyped(command, arg.name, "文本列表");
    out.push_back(item.get<std::string>());
  }
  return out;
}

Result<Json> decode_arg(const Json& call, const Arg<Json>& arg, std::string_view command) {
  const Json* v = member(call, arg.name);
  if (!v) return missing(command, arg.name);
  // Any JSON value is accepted, null included; only an absent key is an error.
  return *v;
}

// Throws std::logic_error on a malformed or repeated name, so the mistake shows when the command
// is registered and not when it is called.
void CommandRegistry::insert(std::string name, Entry entry) {
  // Core commands: lower case and underscores. Shell facilities: "plugin:<facility>|<call>".
  auto plain = [](std::string_view part) {
    return part.size() >= 2 && part.size() <= 32 &&
           part.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") == std::string_view::npos;
  };
  auto facility = [&plain](std::string_view n) {
    constexpr std::string_view prefix = "plugin:";
    const std::size_t bar = n.find('|');
    // The prefix is tested first: it contains no '|', so `bar` then lies behind it and the
    // subtraction cannot wrap. "plugin:store|get" splits into "store" and "get". A second '|'
    // would fall into the call part and be refused by plain.
    return n.starts_with(prefix) && bar != std::string_view::npos &&
           plain(n.substr(prefix.size(), bar - prefix.size())) && plain(n.substr(bar + 1));
  };
  const bool well_formed = plain(name) || facility(name);
  if (!well_formed) throw std::logic_error("malformed command name: " + name);
  // emplace keeps the existing entry when the name is taken. `name` may have been moved from by
  // then, so the error text does not use it.
  if (!entries_.emplace(std::move(name), std::move(entry)).second) {
    throw std::logic_error("command registered twice");
  }
}

const CommandRegistry::Entry* CommandRegistry::find(std::string_view name) const {
  // The map's transparent std::less<> compares with a string_view directly, without building a
  // string. Later insertions do not move map nodes, so the returned pointer survives them.
  auto it = entries_.find(name);
  return it == entries_.end() ? nullptr : &it->second;
}

std::vector<std::string> CommandRegistry::names() const {
  std::vector<std::string> out;
  // The map is ordered by key, so the names come out sorted.
  for (const auto& [name, entry] : entries_) out.push_back(name);
  return out;
}

}  // namespace kitefin
