#include "net/json_fields.h"

#include <charconv>
#include <cmath>

namespace kitefin::net {

const nlohmann::json& field(const nlohmann::json& value, std::string_view key) {
  static const nlohmann::json null_value;
  if (!value.is_object()) return null_value;
  const auto it = value.find(key);
  return it == value.end() ? null_value : *it;
}

std::string text_field(const nlohmann::json& value) {
  return value.is_string() ? value.get_ref<const std::string&>() : std::string();
}

double number_field(const nlohmann::json& value) {
  if (value.is_number()) return value.get<double>();
  double parsed = 0;
  if (value.is_string() && parse_decimal(value.get_ref<const std::string&>(), parsed)) return parsed;
  return 0;
}

bool parse_decimal(std::string_view text, double& out) {
  // from_chars skips no blanks and takes no '+'; "inf" and "nan" are refused below because a
  // provider never means them and they cannot travel as JSON numbers.
  if (text.starts_with('+') && text.size() > 1 && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  double value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::general);
  if (ec != std::errc() || ptr != end || !std::isfinite(value)) return false;
  out = value;
  return true;
}

}  // namespace kitefin::net
