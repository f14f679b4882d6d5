/*
 * Converts provider texts for fund flow, flow history, share capital and boards into records, and
 * the records into JSON. Eastmoney answers are parsed as JSON and read by field name, while
 * Tencent's quote line and the history lines are split on a separator and read by position.
 * Unusable input yields none or an empty list instead of an error, leaving the message to the
 * caller. Single unreadable numbers become 0, so a zero in a record can mean either a real zero or
 * a missing figure. Boards are additionally filtered, deduplicated, ordered and capped.
 */
#include "extra/stock_data_parser.h"

#include <algorithm>
#include <array>
#include <set>

#include <nlohmann/json.hpp>

#include "extra/eastmoney_json.h"
#include "net/json_fields.h"

namespace kitefin::extra {

namespace {

using nlohmann::json;
using OrderedJson = nlohmann::ordered_json;
using net::field;
using net::number_field;
using net::text_field;

// Empty parts are kept, since callers address fields by position: "a,,b" gives three parts and an
// empty text gives one empty part. The parts are views into the input, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto at = text.find(separator);
    parts.push_back(text.substr(0, at));
    // When no separator is left, at is npos, so the substr above has already taken the whole
    // remainder as the last part.
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

double decimal_or_zero(std::string_view text) {
  double value = 0;
  return net::parse_decimal(text, value) ? value : 0;
}

// Index memberships, trading channels and style buckets say nothing about what the company does.
constexpr std::array<std::string_view, 47> kExcludedBoardWords = {
    "标准普尔", "富时罗素", "MSCI",     "沪股通",   "深股通",     "融资融券", "转融券",   "上证50",
    "上证180",  "上证380",  "央视50",   "HS300",    "中证500",    "深成500",  "百元股",   "高价股",
    "低价股",   "大盘股",   "中盘股",   "小盘股",   "微盘股",     "权重股",   "机构重仓", "基金重仓",
    "社保重仓", "QFII",     "证金持股", "保险重仓", "信托重仓",   "茅指数",   "宁组合",   "超级品牌",
    "东方财富热股", "行业龙头", "昨日", "次新股", "AB股",       "AH股",     "B股",      "GDR",
    "破净股",   "风格",     "样本股",   "成份",     "标的",       "创业板综", "深证100"};

// Matches a word anywhere in the name, so 昨日 excludes 昨日涨停 as well. A short new word can therefore
// remove more boards than intended.
bool excluded_board(std::string_view name) {
  return std::any_of(kExcludedBoardWords.begin(), kExcludedBoardWords.end(),
                     [&](std::string_view word) { return name.find(word) != std::string_view::npos; });
}

// Second- and third-level industry duplicates of the first-level board.
bool sub_level_board(std::string_view name) { return name.ends_with("Ⅱ") || name.ends_with("Ⅲ"); }

}  // namespace

std::optional<FundFlow> parse_eastmoney_fund_flow(std::string_view text) {
  // Kept in a named variable because the item read below is reached through a pointer, not a copy.
  const json root = parse_json(text);
  const auto items = diff_items(root);
  const json* item = items.empty() ? nullptr : items.front();
  if (!item) return std::nullopt;
  const json& i = *item;
  // Positional, in the declaration order of FundFlow. After name and code come amount and
  // percentage in pairs, from main down to small, and f8 fills turnover at the end.
  return FundFlow{text_field(field(i, "f14")),   text_field(field(i, "f12")),   number_field(field(i, "f62")),
                  number_field(field(i, "f184")), number_field(field(i, "f66")), number_field(field(i, "f69")),
                  number_field(field(i, "f72")),  number_field(field(i, "f75")), number_field(field(i, "f78")),
                  number_field(field(i, "f81")),  number_field(field(i, "f84")), number_field(field(i, "f87")),
                  number_field(field(i, "f8"))};
}

std::optional<FundFlow> parse_tencent_fund_flow(std::string_view text, const std::string& code) {
  // The payload lies between the first two double quotes; whatever stands before them, such as the
  // variable name, is ignored.
  const auto open = text.find('"');
  if (open == std::string_view::npos) return std::nullopt;
  const auto close = text.find('"', open + 1);
  if (close == std::string_view::npos) return std::nullopt;
  const auto fields = split(text.substr(open + 1, close - open - 1), '~');
  // Index 38 is the highest one read, so at least 39 fields are needed.
  if (fields.size() <= 38) return std::nullopt;
  FundFlow flow;
  flow.name = std::string(fields[1]);
  // Taken from the caller and not from the line, so the result carries the code in the form that
  // was asked for.
  flow.code = code;
  // Turnover is the one figure this source supplies; the flow members keep their default of 0.
  flow.turnover = decimal_or_zero(fields[38]);
  return flow;
}

std::vector<FlowDay> parse_flow_history(std::string_view text) {
  const json root = parse_json(text);
  // Anything other than an array at data.klines gives an empty history.
  const json& lines = field(field(root, "data"), "klines");
  std::vector<FlowDay> days;
  if (!lines.is_array()) return days;
  for (const auto& line : lines) {
    if (!line.is_string()) continue;
    const auto parts = split(line.get_ref<const std::string&>(), ',');
    // Index 12 is the highest one read, hence 13 parts, and a date written as YYYY-MM-DD has 10
    // characters. A line failing either test is skipped without affecting the others.
    if (parts.size() < 13 || parts[0].size() != 10) continue;
    // The request lists f51 to f65 in order, so part 0 stands for f51, part 1 for f52, part 6 for
    // f57, part 11 for f62 and part 12 for f63. Changing that list shifts these indexes.
    days.push_back({std::string(parts[0]), decimal_or_zero(parts[1]), decimal_or_zero(parts[6]),
                    decimal_or_zero(parts[11]), decimal_or_zero(parts[12])});
  }
  return days;
}

std::optional<ShareInfo> parse_share_info(std::string_view text) {
  const json root = parse_json(text);
  const json& data = field(root, "data");
  if (!data.is_object()) return std::nullopt;
  ShareInfo info{number_field(field(data, "f84")),  number_field(field(data, "f85")),
                 number_field(field(data, "f116")), number_field(field(data, "f117")),
                 number_field(field(data, "f162")), number_field(field(data, "f167"))};
  // One positive total is enough. Since missing numbers read as 0, this rejects an object that is
  // present but holds no real data; float shares or ratios alone do not save it.
  if (!(info.total_shares > 0 || info.total_cap > 0)) return std::nullopt;
  return info;
}

std::vector<StockBoard> parse_stock_boards(std::string_view text) {
  const json root = parse_json(text);
  const json& rows = field(field(root, "result"), "data");
  // Two lists keep the provider's order within each group while still putting industries first.
  std::vector<StockBoard> industries;
  std::vector<StockBoard> others;
  if (!rows.is_array()) return industries;
  // Holds names already kept, across both groups.
  std::set<std::string, std::less<>> taken;
  for (const auto& row : rows) {
    std::string name = text_field(field(row, "BOARD_NAME"));
    if (name.empty() || excluded_board(name) || sub_level_board(name)) continue;
    while (name.ends_with('_')) name.pop_back();
    // Compared after trailing underscores are removed, so 芯片_ and 芯片 count as one board and the
    // first to arrive wins. The set stores its own copy, which leaves name free to be moved into
    // the board below.
    if (!taken.insert(name).second) continue;
    StockBoard board{std::move(name), text_field(field(row, "BOARD_CODE")), text_field(field(row, "BOARD_TYPE"))};
    (board.kind == "行业" ? industries : others).push_back(std::move(board));
  }
  // Joined before the cut, so the cap removes other boards first: 7 industries and 6 others leave
  // 7 and 3.
  industries.insert(industries.end(), std::make_move_iterator(others.begin()), std::make_move_iterator(others.end()));
  if (industries.size() > kMaxStockBoards) industries.resize(kMaxStockBoards);
  return industries;
}

nlohmann::ordered_json to_json(const FundFlow& f) {
  // The keys appear in this order in the output, because ordered_json preserves insertion order.
  return OrderedJson{{"name", f.name},         {"code", f.code},
                     {"main", f.main},         {"main_pct", f.main_pct},
                     {"super_big", f.super_big}, {"super_big_pct", f.super_big_pct},
                     {"big", f.big},           {"big_pct", f.big_pct},
                     {"mid", f.mid},           {"mid_pct", f.mid_pct},
                     {"small", f.small},       {"small_pct", f.small_pct},
                     {"turnover", f.turnover}};
}

nlohmann::ordered_json to_json(const std::vector<FlowDay>& days) {
  // Starting from an explicit array makes an empty history [] instead of null.
  OrderedJson list = OrderedJson::array();
  for (const auto& d : days) {
    list.push_back(OrderedJson{{"date", d.date}, {"main", d.main}, {"main_pct", d.main_pct}, {"close", d.close},
                               {"change_pct", d.change_pct}});
  }
  return list;
}

nlohmann::ordered_json to_json(const ShareInfo& s) {
  // Figures are written as stored, so a ratio the provider left out appears as 0 and not as null.
  return OrderedJson{{"total_shares", s.total_shares}, {"float_shares", s.float_shares}, {"total_cap", s.total_cap},
                     {"float_cap", s.float_cap},       {"pe", s.pe},                     {"pb", s.pb}};
}

nlohmann::ordered_json to_json(const std::vector<StockBoard>& boards) {
  OrderedJson list = OrderedJson::array();
  // List order carries meaning here: parse_stock_boards has put the industries first, and
  // consumers see that same order.
  for (const auto& b : boards) list.push_back(OrderedJson{{"name", b.name}, {"code", b.code}, {"kind", b.kind}});
  return list;
}

}  // namespace kitefin::extra
