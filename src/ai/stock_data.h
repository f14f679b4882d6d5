#pragma once
// The per-stock market data the AI commands put in front of the model. The market-data
// subsystem implements it; until it does, `unavailable_stock_data()` answers every question
// with a failure, which the AI commands treat as data they could not get.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "lib/result.h"

namespace kitefin::ai {

struct Candidate {
  std::string code;  // unified code
  std::string name;
  double price = 0;
  double change_pct = 0;
  double turnover = 0;   // percent
  double main_flow = 0;  // yuan
  bool on_lhb = false;
};

struct FinancialReport {
  std::string report;       // period name, e.g. 2024三季报; may be empty
  std::string report_date;  // YYYY-MM-DD; may be empty
  std::optional<double> revenue, revenue_yoy, net_profit, net_profit_yoy, eps, roe, gross_margin, debt_ratio;
};

struct ShareInfo {
  double total_shares = 0;
  double float_shares = 0;
  double total_cap = 0;
  double float_cap = 0;
  double pe = 0;
  double pb = 0;
};

struct StockBoard {
  std::string name;
  std::string code;
  std::string kind;  // 行业 for an industry
};

struct FlowDay {
  std::string date;  // YYYY-MM-DD
  double main = 0;
  double main_pct = 0;
  double close = 0;
  double change_pct = 0;
};

struct BillboardEntry {
  std::string date;  // YYYY-MM-DD
  std::string reason;
  double net = 0;
  double buy = 0;
  double sell = 0;
};

class StockDataSource {
 public:
  virtual ~StockDataSource() = default;
  virtual boost::asio::awaitable<Result<std::vector<Candidate>>> candidate_pool() = 0;
  virtual boost::asio::awaitable<Result<FinancialReport>> financials(std::string code) = 0;
  virtual boost::asio::awaitable<Result<ShareInfo>> share_info(std::string code) = 0;
  virtual boost::asio::awaitable<Result<std::vector<StockBoard>>> boards(std::string code) = 0;
  // Oldest first.
  virtual boost::asio::awaitable<Result<std::vector<FlowDay>>> flow_history(std::string code, unsigned days) = 0;
  // Newest first; empty when the stock was never listed.
  virtual boost::asio::awaitable<Result<std::vector<BillboardEntry>>> billboard(std::string code) = 0;
};

std::shared_ptr<StockDataSource> unavailable_stock_data();

}  // namespace kitefin::ai
