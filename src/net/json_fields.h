#pragma once
// The lenient way every provider parser reads JSON: a missing or mistyped member never
// throws, it reads as null, "" or 0.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kitefin::net {

// The member `key` when `value` is an object holding it; otherwise null.
const nlohmann::json& field(const nlohmann::json& value, std::string_view key);

// The string itself; "" for every other kind.
std::string text_field(const nlohmann::json& value);

// A number, or a string that is wholly a decimal number ("1.5", "-3", "2e3"); otherwise 0.
double number_field(const nlohmann::json& value);

// Parses `text` completely as a decimal floating-point number; no blanks allowed.
bool parse_decimal(std::string_view text, double& out);

}  // namespace kitefin::net
