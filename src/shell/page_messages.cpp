/*
 * Translates between the page's JSON text and the program's types: incoming text becomes a drag,
 * an invoke or a default PageMessage, and answers and events become text. Bad input is reported
 * through the returned value, not by an exception.
 */
#include "shell/page_messages.h"

namespace kitefin {

namespace {

// Invalid UTF-8 in a value is replaced; the default handler would throw.
std::string dump(const OrderedJson& value) { return value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace); }

// Ids the page's number type holds exactly.
constexpr std::int64_t kMaxId = (std::int64_t{1} << 53) - 1;

std::optional<std::int64_t> id_of(const Json& message) {
  const auto it = message.find("id");
  if (it == message.end()) return std::nullopt;
  // The parser stores non-negative integers as unsigned, so the limit is checked before narrowing:
  // 9007199254740991 passes and 9007199254740992 does not. A number written as 1.0 is a float and
  // gives no id.
  if (it->is_number_unsigned()) {
    const auto id = it->get<std::uint64_t>();
    if (id <= std::uint64_t(kMaxId)) return static_cast<std::int64_t>(id);
  } else if (it->is_number_integer()) {
    const auto id = it->get<std::int64_t>();
    if (id >= 0 && id <= kMaxId) return id;
  }
  return std::nullopt;
}

}  // namespace

PageMessage parse_page_message(std::string_view text) {
  PageMessage parsed;
  // Text that fails to parse becomes a discarded value, which is not an object and so leaves by
  // the next line.
  Json message = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!message.is_object()) return parsed;
  // Read before the other checks, so a message rejected below still carries its id for the caller.
  parsed.id = id_of(message);
  const auto kind = message.find("kind");
  if (kind == message.end() || !kind->is_string()) return parsed;
  if (*kind == "drag") {
    parsed.kind = PageMessage::Kind::drag;
    return parsed;
  }
  const auto command = message.find("command");
  // An invoke needs an id because its answer is matched by it; a drag returns earlier and needs
  // none.
  if (*kind != "invoke" || !parsed.id || command == message.end() || !command->is_string() ||
      command->get_ref<const std::string&>().empty()) {
    return parsed;
  }
  parsed.kind = PageMessage::Kind::invoke;
  parsed.command = command->get<std::string>();
  // Moved, never copied: copying recurses once per level of nesting.
  if (auto args = message.find("args"); args != message.end()) parsed.args = std::move(*args);
  return parsed;
}

std::string answer_message(std::int64_t id, const CommandResult& result) {
  OrderedJson envelope{{"id", id}};
  // The envelope holds either "ok" or "err", never both, so the key alone tells the page how the
  // call ended.
  if (result) {
    envelope["ok"] = *result;
  } else {
    envelope["err"] = result.error();
  }
  return dump(envelope);
}

std::string event_message(std::string_view name, const OrderedJson& payload) {
  // Each inner pair starts with a string, which is what makes the JSON library build an object
  // here and not an array.
  return dump(OrderedJson{{"event", name}, {"payload", payload}});
}

}  // namespace kitefin
