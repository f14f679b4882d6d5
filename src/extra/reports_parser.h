#pragma once
// Per-stock reports from Eastmoney's data center: dividend plans, the latest financial
// indicators, margin balances and billboard appearances. Pure: answer text in, records or the
// data set's message out. Dividends, margin and billboard may legitimately be empty.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/base/result.h"

namespace kitefin::extra {

struct Dividend {
  std::string plan;         // e.g. 10派25元
  std::string ex_date;      // YYYY-MM-DD or ""
  std::string record_date;  // YYYY-MM-DD or ""
  std::string progress;
  double yield_pct = 0;
  std::string report_date;  // YYYY-MM-DD or ""
};

// Every number is none when the provider does not disclose it; nothing is rescaled.
struct FinancialReport {
  std::string report;       // period name, e.g. 2024三季报; may be empty
  std::string report_date;  // YYYY-MM-DD; may be empty
  std::optional<double> revenue, revenue_yoy, net_profit, net_profit_yoy, eps, roe, gross_margin, debt_ratio;
};

struct MarginBalance {
  std::string date;  // YYYY-MM-DD
  double rzye = 0;
  double rqye = 0;
  double rzrqye = 0;
  double rzjme = 0;
};

struct BillboardEntry {
  std::string date;  // YYYY-MM-DD
  std::string reason;
  double net = 0;
  double buy = 0;
  double sell = 0;
};

// As many rows as each request asks the provider for; a longer answer is cut.
inline constexpr std::size_t kMaxDividends = 8;
inline constexpr std::size_t kMaxMarginDays = 2;
inline constexpr std::size_t kMaxBillboardEntries = 5;

// Newest plan first; rows without a plan or with 不分配 are left out. Needs `success` true.
Result<std::vector<Dividend>> parse_dividends(std::string_view text);
// The first row; fails unless it names its period and discloses revenue or net profit.
Result<FinancialReport> parse_financials(std::string_view text);
// Newest first; rows without a usable date are left out; code 9201 means none.
Result<std::vector<MarginBalance>> parse_margin(std::string_view text);
Result<std::vector<BillboardEntry>> parse_billboard(std::string_view text);

nlohmann::ordered_json to_json(const std::vector<Dividend>& dividends);
nlohmann::ordered_json to_json(const FinancialReport& report);
nlohmann::ordered_json to_json(const std::vector<MarginBalance>& days);
nlohmann::ordered_json to_json(const std::vector<BillboardEntry>& entries);

}  // namespace kitefin::extra
