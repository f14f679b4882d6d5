/*
 * Turns data center answers into typed records and those records into JSON. Each parser starts
 * with read_datacenter and reports a fixed message for its data set when the envelope is unusable.
 * Margin and billboard go through one template that also accepts the no-data answer as an empty
 * list, while dividends and financials require success. Rows keep the provider's order, so "newest
 * first" depends on the sort requested by the caller. Financial figures keep the difference
 * between undisclosed and zero all the way into the JSON; the other records hold plain doubles.
 */
#include "extra/reports_parser.h"

#include <utility>

#include "extra/eastmoney_json.h"
#include "lib/base/json_record.h"
#include "lib/base/text.h"
#include "net/json_fields.h"

namespace kitefin::extra {

namespace {

using nlohmann::json;
using OrderedJson = nlohmann::ordered_json;
using net::field;
using net::number_field;
using net::text_field;

// A disclosed figure: a JSON number or a text that is wholly a number. "-" and null are not.
std::optional<double> disclosed_number(const json& value) {
  // Numbers are taken directly; a text such as "12.5" goes through the decimal parser, and
  // whatever fails both tests stays none instead of turning into 0.
  if (value.is_number()) return value.get<double>();
  double parsed = 0;
  if (value.is_string() && net::parse_decimal(value.get_ref<const std::string&>(), parsed)) return parsed;
  return std::nullopt;
}

OrderedJson number_or_null(const std::optional<double>& value) {
  // A default-constructed JSON value is null, so an undisclosed figure is written as null and a
  // disclosed zero as 0.
  return value ? OrderedJson(*value) : OrderedJson();
}

// The plan as shown: the provider's remark in half-width brackets, e.g. (含税), is dropped.
std::optional<std::string> distribution_plan(const json& row) {
  // Returns none for a missing plan and for one that contains 不分配 anywhere, which makes
  // parse_dividends skip the row.
  const auto& profile = field(row, "IMPL_PLAN_PROFILE");
  if (!profile.is_string()) return std::nullopt;
  const std::string_view text = profile.get_ref<const std::string&>();
  if (text.empty() || text.find("不分配") != std::string_view::npos) return std::nullopt;
  // Without a bracket, find gives npos and substr keeps the whole text. With 10派25元(含税) the cut
  // leaves 10派25元. The result is copied into a string because the view points into the JSON row.
  return std::string(trim(text.substr(0, text.find('('))));
}

// The date is the only required field, as a balance that cannot be placed on a day is of no use to
// the caller.
std::optional<MarginBalance> margin_row(const json& row) {
  auto date = datacenter_date(field(row, "DATE"));
  if (date.empty()) return std::nullopt;
  return MarginBalance{std::move(date), number_field(field(row, "RZYE")), number_field(field(row, "RQYE")),
                       number_field(field(row, "RZRQYE")), number_field(field(row, "RZJME"))};
}

// Same rule as margin_row: no date, no entry. The initialiser is positional, so its order must
// follow the fields of BillboardEntry: net, buy, sell.
std::optional<BillboardEntry> billboard_row(const json& row) {
  auto date = datacenter_date(field(row, "TRADE_DATE"));
  if (date.empty()) return std::nullopt;
  return BillboardEntry{std::move(date), text_field(field(row, "EXPLANATION")),
                        number_field(field(row, "BILLBOARD_NET_AMT")), number_field(field(row, "BILLBOARD_BUY_AMT")),
                        number_field(field(row, "BILLBOARD_SELL_AMT"))};
}

// Margin and billboard share one envelope rule: rows when `success`, none on the no-data
// code, the data set's 响应无效 message otherwise.
template <class Row, class ReadRow>
Result<std::vector<Row>> dated_rows(std::string_view text, const char* invalid_text, std::size_t limit,
                                    ReadRow read_row) {
  // The row reader decides what a usable row is, and the template decides what the whole answer
  // means.
  const auto answer = read_datacenter(text);
  if (!answer) return Error{invalid_text};
  std::vector<Row> rows;
  if (answer->success) {
    for (const auto& row : answer->rows) {
      // The limit counts accepted rows, not rows seen. With a limit of 2 and rows bad, good, good,
      // good, the two first good ones are returned.
      if (rows.size() == limit) break;
      if (auto read = read_row(row)) rows.push_back(std::move(*read));
    }
    return rows;
  }
  // No data is a successful empty result, so callers can tell a stock without records from a
  // broken answer.
  if (answer->no_data()) return rows;
  return Error{invalid_text};
}

}  // namespace

Result<std::vector<Dividend>> parse_dividends(std::string_view text) {
  const auto answer = read_datacenter(text);
  // Stricter than dated_rows: an unsuccessful answer is an error here even when it carries the
  // no-data code. An empty list arises only from a successful answer without usable plans.
  if (!answer || !answer->success) return Error{"分红响应无效"};
  std::vector<Dividend> dividends;
  for (const auto& row : answer->rows) {
    // Checked before reading the row, and skipped rows do not count towards the limit.
    if (dividends.size() == kMaxDividends) break;
    auto plan = distribution_plan(row);
    if (!plan) continue;
    // The ratio arrives as a fraction and is stored as a percentage: 0.025 becomes 2.5. Dates may
    // be empty here, for instance while no ex-dividend date is set, and do not disqualify the row.
    dividends.push_back(
        Dividend{std::move(*plan), datacenter_date(field(row, "EX_DIVIDEND_DATE")),
                 datacenter_date(field(row, "EQUITY_RECORD_DATE")), text_field(field(row, "ASSIGN_PROGRESS")),
                 number_field(field(row, "DIVIDENT_RATIO")) * 100, datacenter_date(field(row, "REPORT_DATE"))});
  }
  return dividends;
}

Result<FinancialReport> parse_financials(std::string_view text) {
  // One message serves every way to fail, from an unreadable envelope to a row without content.
  const Error empty{"财务指标解析为空"};
  const auto answer = read_datacenter(text);
  if (!answer || !answer->success || answer->rows.empty()) return empty;
  const json& row = answer->rows.front();
  FinancialReport report{text_field(field(row, "REPORT_DATE_NAME")),
                         datacenter_date(field(row, "REPORT_DATE")),
                         disclosed_number(field(row, "TOTALOPERATEREVE")),
                         disclosed_number(field(row, "TOTALOPERATEREVETZ")),
                         disclosed_number(field(row, "PARENTNETPROFIT")),
                         disclosed_number(field(row, "PARENTNETPROFITTZ")),
                         disclosed_number(field(row, "EPSJB")),
                         disclosed_number(field(row, "ROEJQ")),
                         disclosed_number(field(row, "XSMLL")),
                         disclosed_number(field(row, "ZCFZL"))};
  // Either a period name or a date is enough to identify the report.
  if (report.report.empty() && report.report_date.empty()) return empty;
  // This tests presence, not value: a revenue of 0 passes, and only a row lacking both revenue and
  // net profit is refused.
  if (!report.revenue && !report.net_profit) return empty;
  return report;
}

Result<std::vector<MarginBalance>> parse_margin(std::string_view text) {
  return dated_rows<MarginBalance>(text, "两融响应无效", kMaxMarginDays, margin_row);
}

Result<std::vector<BillboardEntry>> parse_billboard(std::string_view text) {
  return dated_rows<BillboardEntry>(text, "龙虎榜响应无效", kMaxBillboardEntries, billboard_row);
}

nlohmann::ordered_json to_json(const std::vector<Dividend>& dividends) {
  // Created explicitly as an array so that no dividends serialise as [] and not as null.
  OrderedJson list = OrderedJson::array();
  for (const auto& d : dividends) {
    list.push_back(json_record("plan", d.plan, "ex_date", d.ex_date, "record_date", d.record_date, "progress",
                               d.progress, "yield_pct", d.yield_pct, "report_date", d.report_date));
  }
  return list;
}

nlohmann::ordered_json to_json(const FinancialReport& r) {
  // All ten keys are written whatever was disclosed, in this order, since ordered_json keeps
  // insertion order.
  return OrderedJson{{"report", r.report},
                     {"report_date", r.report_date},
                     {"revenue", number_or_null(r.revenue)},
                     {"revenue_yoy", number_or_null(r.revenue_yoy)},
                     {"net_profit", number_or_null(r.net_profit)},
                     {"net_profit_yoy", number_or_null(r.net_profit_yoy)},
                     {"eps", number_or_null(r.eps)},
                     {"roe", number_or_null(r.roe)},
                     {"gross_margin", number_or_null(r.gross_margin)},
                     {"debt_ratio", number_or_null(r.debt_ratio)}};
}

nlohmann::ordered_json to_json(const std::vector<MarginBalance>& days) {
  OrderedJson list = OrderedJson::array();
  for (const auto& d : days) {
    // The arguments alternate between key and value, so a new field has to be added as a pair.
    list.push_back(json_record("date", d.date, "rzye", d.rzye, "rqye", d.rqye, "rzrqye", d.rzrqye, "rzjme", d.rzjme));
  }
  return list;
}

nlohmann::ordered_json to_json(const std::vector<BillboardEntry>& entries) {
  OrderedJson list = OrderedJson::array();
  for (const auto& e : entries) {
    list.push_back(json_record("date", e.date, "reason", e.reason, "net", e.net, "buy", e.buy, "sell", e.sell));
  }
  return list;
}

}  // namespace kitefin::extra
