/*
 * Turns a text reply, one quoted comma-separated record per line, into quotes. parse_quote_lines
 * cuts the lines and parse_line takes each apart, skipping those without the marker, a quoted
 * value or enough fields. The pieces in between are views into the caller's text; only the
 * finished Quote owns copies.
 */
#include "sources/sina/sina_parser.h"

#include <array>
#include <optional>

#include "net/json_fields.h"

namespace kitefin::sina {

namespace {

constexpr std::string_view kMarker = "hq_str_";
// Name through low must be present; volume and amount may be missing and then read as 0.
constexpr std::size_t kMinFields = 6;

// Fields used: 0 name, 1 open, 2 prev_close, 3 price, 4 high, 5 low, 8 volume, 9 amount.
enum Field : std::size_t { kName = 0, kOpen = 1, kPrevClose = 2, kPrice = 3, kHigh = 4, kLow = 5, kVolume = 8, kAmount = 9 };

std::string_view trim_space(std::string_view s) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// The first fields of a quoted value; the rest is never read, so it is not split.
struct Fields {
  std::array<std::string_view, kAmount + 1> at;
  std::size_t count = 0;  // capped at at.size()
};

// A field that is missing or not a number counts as 0.
double number_at(const Fields& fields, std::size_t i) {
  double value = 0;
  if (i < fields.count && net::parse_decimal(fields.at[i], value)) return value;
  return 0;
}

// The line must contain kMarker, which parse_line checks first. From hq_str_sh600519="..." it
// takes sh600519; a second marker before the '=' also ends the symbol.
std::string_view symbol_of(std::string_view line) {
  std::string_view rest = line.substr(line.find(kMarker) + kMarker.size());
  rest = rest.substr(0, rest.find(kMarker));
  return trim_space(rest.substr(0, rest.find('=')));
}

// Between the first and second double quote, or to the end when the second is missing.
std::optional<std::string_view> quoted_value(std::string_view line) {
  const std::size_t open = line.find('"');
  if (open == std::string_view::npos) return std::nullopt;
  std::string_view rest = line.substr(open + 1);
  return rest.substr(0, rest.find('"'));
}

// Gives at least one field, even for an empty value. The size check comes before the next write,
// so count never passes the array's ten slots.
Fields split_commas(std::string_view value) {
  Fields fields;
  for (;;) {
    const std::size_t comma = value.find(',');
    fields.at[fields.count++] = value.substr(0, comma);
    if (comma == std::string_view::npos || fields.count == fields.at.size()) return fields;
    value.remove_prefix(comma + 1);
  }
}

std::optional<quote::Quote> parse_line(std::string_view line) {
  if (line.find(kMarker) == std::string_view::npos) return std::nullopt;
  const auto value = quoted_value(line);
  if (!value || value->empty()) return std::nullopt;
  const auto fields = split_commas(*value);
  if (fields.count < kMinFields) return std::nullopt;

  quote::Quote q;
  q.code = std::string(symbol_of(line));
  q.name = std::string(fields.at[kName]);
  q.open = number_at(fields, kOpen);
  q.prev_close = number_at(fields, kPrevClose);
  q.price = number_at(fields, kPrice);
  q.high = number_at(fields, kHigh);
  q.low = number_at(fields, kLow);
  q.volume = number_at(fields, kVolume);
  q.amount = number_at(fields, kAmount);
  q.change = q.price - q.prev_close;
  // This source's change is computed, not read: a price of 102 over a previous close of 100 gives
  // 2 and 2 percent. A zero previous close gives 0 instead of a division by zero.
  q.change_pct = q.prev_close != 0 ? q.change / q.prev_close * 100 : 0;
  quote::clear_change_when_untraded(q);
  q.source = "sina";
  return q;
}

}  // namespace

std::vector<quote::Quote> parse_quote_lines(std::string_view text) {
  std::vector<quote::Quote> quotes;
  for (;;) {
    const std::size_t newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    // Without a closing quote the value runs to the line's end, and a '\r' left there would end up
    // in its last field.
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (auto q = parse_line(line)) quotes.push_back(std::move(*q));
    // Tested after parsing, so a last line without a newline still counts; the empty piece after a
    // final newline is dropped by parse_line.
    if (newline == std::string_view::npos) break;
    text.remove_prefix(newline + 1);
  }
  return quotes;
}

}  // namespace kitefin::sina
