/*
 * Turns the replies of three K-line providers into bars and writes bars back out as JSON. Each
 * parse function reads the body without exceptions, walks down to the array of rows and passes it
 * to parse_rows with the row function for that provider's layout. A row function gives a bar or
 * nullopt, and nullopt rows are skipped, so one bad row does not cost the others. A row needs its
 * date field and four readable prices, while an unreadable volume, amount or turnover becomes 0.
 */
#include "kline/kline_parser.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/base/json_record.h"
#include "net/json_fields.h"

namespace kitefin::kline {

namespace {

using nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// With exceptions switched off, malformed text gives a discarded value. That is not an array, so
// parse_rows answers it with an empty list.
json parse_json(std::string_view text) { return json::parse(text, nullptr, false); }

std::optional<double> strict_number(std::string_view text) {
  double value = 0;
  if (!net::parse_decimal(text, value)) return std::nullopt;
  return value;
}

// A JSON text that parses as a number; anything else is absent.
std::optional<double> text_number(const json& value) {
  if (!value.is_string()) return std::nullopt;
  return strict_number(value.get_ref<const std::string&>());
}

// The parts are views into `text`, which must outlive them. Empty parts are kept, so "a,,b" gives
// three and empty text gives one.
std::vector<std::string_view> split_commas(std::string_view text) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto comma = text.find(',');
    parts.push_back(text.substr(0, comma));
    // This must come before remove_prefix: npos + 1 wraps to 0, so nothing would be removed and
    // the loop would never end.
    if (comma == std::string_view::npos) return parts;
    text.remove_prefix(comma + 1);
  }
}

// Fills open, close, high, low from four optional numbers; false when any is missing.
bool set_prices(KlineBar& bar, const std::array<std::optional<double>, 4>& prices) {
  // All four are checked before the first write, so a failed call leaves `bar` as it was.
  for (const auto& p : prices) {
    if (!p) return false;
  }
  bar.open = *prices[0];
  bar.close = *prices[1];
  bar.high = *prices[2];
  bar.low = *prices[3];
  return true;
}

std::optional<KlineBar> eastmoney_row(const json& row) {
  if (!row.is_string()) return std::nullopt;
  const auto parts = split_commas(row.get_ref<const std::string&>());
  // Date, four prices and volume make six parts, which must exist before they are indexed. Amount
  // and turnover are optional and keep the bar's defaults when the row is shorter.
  if (parts.size() < 6) return std::nullopt;
  KlineBar bar;
  bar.date = std::string(parts[0]);
  if (!set_prices(bar, {strict_number(parts[1]), strict_number(parts[2]), strict_number(parts[3]),
                        strict_number(parts[4])})) {
    return std::nullopt;
  }
  bar.volume = strict_number(parts[5]).value_or(0);
  if (parts.size() > 6) bar.amount = strict_number(parts[6]).value_or(0);
  if (parts.size() > 7) bar.turnover = strict_number(parts[7]).value_or(0);
  return bar;
}

std::optional<KlineBar> tencent_row(const json& row) {
  // The order matters: indexing a const JSON array past its end is undefined, so type and size are
  // tested first.
  if (!row.is_array() || row.size() < 6 || !row[0].is_string()) return std::nullopt;
  KlineBar bar;
  bar.date = row[0].get<std::string>();
  // Prices must be JSON strings here. A bare number such as 1710.0 counts as absent and drops the
  // row.
  if (!set_prices(bar, {text_number(row[1]), text_number(row[2]), text_number(row[3]), text_number(row[4])})) {
    return std::nullopt;
  }
  bar.volume = text_number(row[5]).value_or(0);
  return bar;
}

std::optional<KlineBar> sina_row(const json& row) {
  const json& day = net::field(row, "day");
  if (!day.is_string()) return std::nullopt;
  const auto& day_text = day.get_ref<const std::string&>();
  KlineBar bar;
  // Cuts off a time of day: "2024-05-06 10:30:00" has its space at 10 and keeps "2024-05-06".
  // Without a space, find gives npos and the whole text stays.
  bar.date = day_text.substr(0, day_text.find(' '));
  // Looked up by name but passed in the order set_prices expects, with close before high and low.
  if (!set_prices(bar, {text_number(net::field(row, "open")), text_number(net::field(row, "close")),
                        text_number(net::field(row, "high")), text_number(net::field(row, "low"))})) {
    return std::nullopt;
  }
  bar.volume = text_number(net::field(row, "volume")).value_or(0);
  return bar;
}

template <class RowParser>
KlineList parse_rows(const json& rows, RowParser parse_row) {
  KlineList bars;
  if (!rows.is_array()) return bars;
  bars.reserve(rows.size());
  for (const auto& row : rows) {
    if (auto bar = parse_row(row)) bars.push_back(std::move(*bar));
  }
  return bars;
}

// Tencent names the series after the period, but any of them is accepted whatever was asked.
const json& tencent_series(const json& entry) {
  // Static because a reference to it is returned. It is null, not an array, so the caller ends up
  // with an empty list.
  static const json none;
  for (const char* key : {"qfqday", "day", "qfqweek", "week", "qfqmonth", "month"}) {
    const json& series = net::field(entry, key);
    // The first array wins even when it is empty; later keys are then not tried.
    if (series.is_array()) return series;
  }
  return none;
}

}  // namespace

KlineList parse_eastmoney_kline(std::string_view text) {
  const json root = parse_json(text);
  return parse_rows(net::field(net::field(root, "data"), "klines"), eastmoney_row);
}

KlineList parse_tencent_kline(std::string_view text, std::string_view symbol) {
  const json root = parse_json(text);
  return parse_rows(tencent_series(net::field(net::field(root, "data"), symbol)), tencent_row);
}

// The parsed temporary lives until the end of the full expression, so the rows stay valid while
// parse_rows reads them.
KlineList parse_sina_kline(std::string_view text) { return parse_rows(parse_json(text), sina_row); }

nlohmann::ordered_json to_json(const KlineBar& bar) {
  return json_record("date", bar.date, "open", bar.open, "close", bar.close, "high", bar.high, "low", bar.low,
                     "volume", bar.volume, "amount", bar.amount, "turnover", bar.turnover);
}

nlohmann::ordered_json to_json(const KlineList& bars) {
  OrderedJson list = OrderedJson::array();
  // The JSON type has no reserve of its own, so it is done on the underlying array.
  list.get_ref<nlohmann::ordered_json::array_t&>().reserve(bars.size());
  for (const auto& bar : bars) list.push_back(to_json(bar));
  return list;
}

}  // namespace kitefin::kline
