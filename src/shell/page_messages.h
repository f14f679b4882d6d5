#pragma once
// The framing of the page bridge over a plain text message channel (the Windows web view's):
// each call carries its own id and its answer names it, because answers come back in the
// order the commands finish, not the order they were made.
//
//   page → core  {"kind":"invoke","id":7,"command":"fetch_quotes","args":{…}}
//                {"kind":"drag"}
//   core → page  {"id":7,"ok":<value>} | {"id":7,"err":"<text>"}
//                {"event":"<name>","payload":<value>}

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/command/command_registry.h"

namespace kitefin {

struct PageMessage {
  enum class Kind { invoke, drag, invalid };
  Kind kind = Kind::invalid;
  // Present whenever the message carried a usable id, so even an invalid call is answered.
  std::optional<std::int64_t> id;
  std::string command;
  Json args = Json::object();
};

PageMessage parse_page_message(std::string_view text);

std::string answer_message(std::int64_t id, const CommandResult& result);
std::string event_message(std::string_view name, const OrderedJson& payload);

}  // namespace kitefin
