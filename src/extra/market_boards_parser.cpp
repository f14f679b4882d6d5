/*
 * Reads the three market boards from provider text, and writes their records back out as JSON. The
 * parse functions skip unusable entries instead of failing, so an empty vector is their only sign
 * of trouble. Northbound data takes two steps: each channel's text becomes rows first, then the
 * rows of both channels are joined by date. The character count defined here also serves the
 * candidate parser.
 */
#include "extra/market_boards_parser.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <optional>

#include "extra/eastmoney_json.h"
#include "lib/base/json_record.h"
#include "net/json_fields.h"

namespace kitefin::extra {

namespace {

using nlohmann::json;
using OrderedJson = nlohmann::ordered_json;
using net::field;
using net::number_field;
using net::text_field;

constexpr std::int64_t kThsShanghai = 17;
constexpr std::int64_t kThsShenzhen = 33;

bool is_nonempty_text(const json& value) {
  return value.is_string() && !value.get_ref<const std::string&>().empty();
}

// Maps the integer market id to the prefix of the unified code. Entries from any other market, or
// with an id that isn't an integer, are dropped by the caller.
std::optional<std::string> ths_market_prefix(const json& market) {
  if (!market.is_number_integer()) return std::nullopt;
  const auto id = market.get<std::int64_t>();
  if (id == kThsShanghai) return "sh";
  if (id == kThsShenzhen) return "sz";
  return std::nullopt;
}

// The popularity tag wins whenever it is a string, even an empty one. The first concept is used
// only when there is no such string, and "" when neither is usable.
std::string hot_tag(const json& tag) {
  const auto& popularity = field(tag, "popularity_tag");
  if (popularity.is_string()) return popularity.get<std::string>();
  const auto& concepts = field(tag, "concept_tag");
  if (concepts.is_array() && !concepts.empty() && concepts.front().is_string())
    return concepts.front().get<std::string>();
  return {};
}

// A position beyond the 32-bit range is no usable position either.
std::uint32_t hot_rank(const json& order) {
  if (!order.is_number_integer()) return 0;
  // Unsigned values are read separately because one above the signed 64-bit maximum would turn
  // negative if read as int64. 4294967295 is still accepted, 4294967296 gives 0.
  if (order.is_number_unsigned()) {
    const auto value = order.get<std::uint64_t>();
    return value <= std::numeric_limits<std::uint32_t>::max() ? static_cast<std::uint32_t>(value) : 0;
  }
  const auto value = order.get<std::int64_t>();
  return value >= 0 && value <= std::int64_t{std::numeric_limits<std::uint32_t>::max()}
             ? static_cast<std::uint32_t>(value)
             : 0;
}

// Market, code and name are required, and an entry lacking one is dropped. The rank isn't: an
// unusable position leaves the stock in the list with rank 0.
std::optional<HotStock> read_hot_stock(const json& element) {
  auto prefix = ths_market_prefix(field(element, "market"));
  if (!prefix) return std::nullopt;
  const auto& code = field(element, "code");
  if (!code.is_string() || char_count(code.get_ref<const std::string&>()) != 6) return std::nullopt;
  const auto& name = field(element, "name");
  if (!is_nonempty_text(name)) return std::nullopt;
  return HotStock{.rank = hot_rank(field(element, "order")),
                  .code = *prefix + code.get<std::string>(),
                  .name = name.get<std::string>(),
                  .change_pct = number_field(field(element, "rise_and_fall")),
                  .hot = number_field(field(element, "rate")),
                  .tag = hot_tag(field(element, "tag"))};
}

}  // namespace

// Counts the bytes that aren't UTF-8 continuation bytes (binary 10xxxxxx). "中a" has four bytes,
// two of them continuations, so the result is 2. Malformed text isn't detected.
std::size_t char_count(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string sector_board_list() {
  std::string list;
  for (const auto board : kSectorBoards) {
    if (!list.empty()) list += ',';
    list += board;
  }
  return list;
}

std::vector<Sector> parse_sectors(std::string_view text) {
  const json document = parse_json(text);
  std::vector<Sector> sectors;
  // The pointers refer into `document`, so it must outlive this loop. The names and codes are
  // copied out, which lets the sectors outlive it.
  for (const json* item : diff_items(document)) {
    const auto& name = field(*item, "f14");
    if (!is_nonempty_text(name)) continue;
    sectors.push_back(Sector{.name = name.get<std::string>(),
                             .code = text_field(field(*item, "f12")),
                             .change_pct = number_field(field(*item, "f3"))});
  }
  std::stable_sort(sectors.begin(), sectors.end(),
                   [](const Sector& a, const Sector& b) { return a.change_pct > b.change_pct; });
  return sectors;
}

std::vector<HotStock> parse_hot_stocks(std::string_view text) {
  const json document = parse_json(text);
  const auto& list = field(field(document, "data"), "stock_list");
  std::vector<HotStock> stocks;
  if (!list.is_array()) return stocks;
  for (const auto& element : list) {
    if (auto stock = read_hot_stock(element)) stocks.push_back(std::move(*stock));
    // Tested after each element but counting only accepted ones, so skipped entries don't shorten
    // the list while later ones can fill it.
    if (stocks.size() == kMaxHotStocks) break;
  }
  return stocks;
}

std::vector<NorthRow> parse_north_rows(std::string_view text) {
  std::vector<NorthRow> rows;
  const auto answer = read_datacenter(text);
  // An answer that reports failure isn't treated specially: if it has no rows, the loop just
  // doesn't run.
  if (!answer) return rows;
  for (const auto& row : answer->rows) {
    auto date = datacenter_date(field(row, "TRADE_DATE"));
    const auto& amount = field(row, "DEAL_AMT");
    // A row without a numeric amount is skipped rather than read as 0, since 0 would look like a
    // day without turnover.
    if (date.empty() || !amount.is_number()) continue;
    // 100 units of 10^6 yuan make one 亿元 (10^8), so 12345 becomes 123.45.
    rows.push_back(NorthRow{.date = std::move(date), .amount = amount.get<double>() / 100});
  }
  return rows;
}

std::vector<NorthDay> merge_north_days(const std::vector<NorthRow>& shanghai, const std::vector<NorthRow>& shenzhen) {
  // Descending key order puts the newest day first, because YYYY-MM-DD text sorts the same way as
  // the dates themselves.
  std::map<std::string, NorthDay, std::greater<>> by_date;
  // The first row for a date creates a day with both sides 0, and a row from the other channel
  // finds that same entry. With Shanghai 5 and Shenzhen 7 on one date, the result is a single day
  // with hu 5 and sz 7.
  auto day = [&](const std::string& date) -> NorthDay& {
    auto& entry = by_date[date];
    entry.date = date;
    return entry;
  };
  for (const auto& row : shanghai)
    day(row.date).hu = row.amount;
  for (const auto& row : shenzhen)
    day(row.date).sz = row.amount;
  std::vector<NorthDay> days;
  for (auto& [date, entry] : by_date) {
    // The two channels may cover different dates, so the map can hold more days than either list.
    // The cut drops the oldest.
    if (days.size() == kMaxNorthDays) break;
    days.push_back(std::move(entry));
  }
  return days;
}

// The list is an ordered_json, which keeps keys in insertion order, so the fields appear as
// written here.
OrderedJson to_json(const std::vector<Sector>& sectors) {
  auto list = OrderedJson::array();
  for (const auto& s : sectors)
    list.push_back(json_record("name", s.name, "code", s.code, "change_pct", s.change_pct));
  return list;
}

OrderedJson to_json(const std::vector<HotStock>& stocks) {
  auto list = OrderedJson::array();
  for (const auto& s : stocks) {
    list.push_back(json_record("rank", s.rank, "code", s.code, "name", s.name, "change_pct", s.change_pct, "hot", s.hot,
                               "tag", s.tag));
  }
  return list;
}

OrderedJson to_json(const std::vector<NorthDay>& days) {
  auto list = OrderedJson::array();
  for (const auto& d : days)
    list.push_back(json_record("date", d.date, "hu", d.hu, "sz", d.sz));
  return list;
}

}  // namespace kitefin::extra
