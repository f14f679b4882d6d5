#pragma once
// The per-stock market data the AI commands put in front of the model. A failure is data the
// AI commands could not get: they say so to the model and go on.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "extra/candidates_parser.h"
#include "extra/reports_parser.h"
#include "extra/stock_data_parser.h"
#include "lib/base/result.h"
#include "lib/startup/provider_config.h"

namespace kitefin::ai {

// The market-data operations' own records.
using ShareInfo = extra::ShareInfo;
using StockBoard = extra::StockBoard;
using FlowDay = extra::FlowDay;
using Candidate = extra::Candidate;
using FinancialReport = extra::FinancialReport;
using BillboardEntry = extra::BillboardEntry;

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
// Every data set from the providers in `providers`, through the same operations as the
// market-data commands.
std::shared_ptr<StockDataSource> market_stock_data(const ProviderConfig& providers);

}  // namespace kitefin::ai
