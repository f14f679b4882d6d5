#pragma once
// Per-stock reports from Eastmoney's data center, fetched on demand. Plain operations so the AI
// analysis gets the same records and messages as the commands.

#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "extra/endpoints.h"
#include "extra/reports_parser.h"
#include "lib/base/result.h"
#include "lib/command/command_registry.h"

namespace kitefin::extra {

boost::asio::awaitable<Result<std::vector<Dividend>>> fetch_dividends(StockDataEndpoints endpoints, std::string code);
boost::asio::awaitable<Result<FinancialReport>> fetch_financials(StockDataEndpoints endpoints, std::string code);
boost::asio::awaitable<Result<std::vector<MarginBalance>>> fetch_margin(StockDataEndpoints endpoints, std::string code);
boost::asio::awaitable<Result<std::vector<BillboardEntry>>> fetch_lhb_detail(StockDataEndpoints endpoints,
                                                                             std::string code);

// `fetch_dividends`, `fetch_financials`, `fetch_margin`, `fetch_lhb_detail`.
void register_report_commands(CommandRegistry& registry, const ProviderConfig& providers, net::HttpTiming timing = {});

}  // namespace kitefin::extra
