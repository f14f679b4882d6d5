#pragma once
// The per-stock market data the AI commands put in front of the model. A failure is data the
// AI commands could not get: they say so to the model and go on.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "extra/stock_data_parser.h"
#include "lib/app_config.h"
#include "lib/result.h"

namespace kitefin::ai {

// Share capital, boards and flow history are the market-data commands' own records.
using ShareInfo = extra::ShareInfo;
using StockBoard = extra::StockBoard;
using FlowDay = extra::FlowDay;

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
// Share capital, boards and flow history from the providers in `providers`, through the same
// operations as the market-data commands; the data sets whose commands are not built yet
// still count as missing.
std::shared_ptr<StockDataSource> market_stock_data(const ProviderConfig& providers);

}  // namespace kitefin::ai
