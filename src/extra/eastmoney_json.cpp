/*
 * Parses provider text without throwing and digs out the two list shapes the other parsers work
 * on. The push items are handed out as pointers into the caller's document, whereas the
 * data-center rows are moved into an answer that owns them.
 */
#include "extra/eastmoney_json.h"

#include "lib/base/text.h"
#include "net/json_fields.h"

namespace kitefin::extra {

using nlohmann::json;
using net::field;

json parse_json(std::string_view text) { return json::parse(text, nullptr, /*allow_exceptions=*/false); }

// The pointers are valid only while `document` lives unchanged. The object form {"0": {...}, "1":
// {...}} yields the two inner values.
std::vector<const json*> diff_items(const json& document) {
  const auto& diff = field(field(document, "data"), "diff");
  std::vector<const json*> items;
  if (!diff.is_array() && !diff.is_object()) return items;
  items.reserve(diff.size());
  for (const auto& item : diff) items.push_back(&item);
  return items;
}

std::optional<DataCenterAnswer> read_datacenter(std::string_view text) {
  auto document = parse_json(text);
  if (document.is_discarded()) return std::nullopt;
  DataCenterAnswer answer;
  const auto& success = field(document, "success");
  answer.success = success.is_boolean() && success.get<bool>();
  const auto& code = field(document, "code");
  if (code.is_number_integer()) answer.code = code.get<std::int64_t>();
  // Valid JSON of another kind, such as [], still returns an answer, only without rows.
  if (!document.is_object()) return answer;
  auto result = document.find("result");
  if (result == document.end() || !result->is_object()) return answer;
  auto data = result->find("data");
  if (data == result->end() || !data->is_array()) return answer;
  // Set for an empty array too, which tells "no rows" apart from "no row list".
  answer.has_rows = true;
  answer.rows = std::move(data->get_ref<json::array_t&>());
  return answer;
}

std::string datacenter_date(const json& value) {
  if (!value.is_string()) return {};
  // Counted in characters: a byte cut could split a multi-byte character of a malformed date.
  auto date = utf8_prefix(value.get_ref<const std::string&>(), 10);
  // "2024-01-02 00:00:00" gives "2024-01-02", while "2024-1-2" has eight characters and gives "".
  // Only the length is checked, not the digits.
  return utf8_length(date) < 10 ? std::string{} : date;
}

}  // namespace kitefin::extra
