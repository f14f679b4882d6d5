/*
 * Recovers JSON from a model's reply by looking for the outermost brackets rather than parsing the
 * whole text. Objects get one strict attempt, with the parser's complaint passed on. Arrays have a
 * second chance: when the span does not parse, a brace-matching scan collects the finished objects
 * one after another.
 */
#include "ai/json_extract.h"

#include "ai/protocol.h"

namespace kitefin::ai {

namespace {

using Json = nlohmann::json;

// End (one past the closing brace) of the object opening at `open`, with braces inside JSON
// strings ignored; npos when the text ends first.
std::size_t object_end(std::string_view text, std::size_t open) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = open; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      // The character after a backslash is skipped, so an escaped quote does not end the string.
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '{') {
      ++depth;
    } else if (c == '}' && --depth == 0) {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

// From [{"a":1},{"a":2},{"a" this keeps the first two objects and stops at the third, which has no
// end. Balanced but invalid objects are dropped.
Json salvage_objects(std::string_view text, std::size_t from) {
  Json kept = Json::array();
  std::size_t pos = from;
  while ((pos = text.find('{', pos)) != std::string_view::npos) {
    const std::size_t end = object_end(text, pos);
    if (end == std::string_view::npos) break;
    auto object = Json::parse(text.substr(pos, end - pos), nullptr, false);
    if (!object.is_discarded()) kept.push_back(std::move(object));
    // Resuming after the whole object keeps nested objects from being collected as elements of
    // their own.
    pos = end;
  }
  return kept;
}

}  // namespace

Result<Json> extract_json_object(std::string_view text) {
  const std::size_t open = text.find('{');
  const std::size_t close = text.rfind('}');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
    return Error{std::string(kNoJsonText)};
  }
  try {
    return Json::parse(text.substr(open, close - open + 1));
  } catch (const Json::exception& e) {
    return Error{"解析 AI JSON 失败: " + parser_message(e)};
  }
}

Result<Json> extract_json_array(std::string_view text) {
  const std::size_t open = text.find('[');
  if (open == std::string_view::npos) return Error{std::string(kNoArrayText)};
  const std::size_t close = text.rfind(']');
  if (close != std::string_view::npos && close > open) {
    auto whole = Json::parse(text.substr(open, close - open + 1), nullptr, false);
    if (!whole.is_discarded()) return whole;
  }
  // Salvage looks for objects, so a cut-off list of numbers such as "[1, -1" yields nothing and
  // ends in the error below.
  Json kept = salvage_objects(text, open);
  if (kept.empty()) return Error{std::string(kBrokenArrayText)};
  return kept;
}

}  // namespace kitefin::ai
