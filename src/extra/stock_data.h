#pragma once
// Per-stock fund flow, flow history, share capital and boards, fetched on demand. Plain
// operations so the AI analysis gets the same results and messages as the commands.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "extra/endpoints.h"
#include "extra/stock_data_parser.h"
#include "lib/base/result.h"
#include "lib/command/command_registry.h"

namespace kitefin::extra {

inline constexpr const char* kFundFlowFailedText = "资金流/换手率获取失败（东财与腾讯均未取到）";
inline constexpr std::chrono::seconds kTencentFlowHeadStart{2};


// The day count sent for `days`: 0 means 1, more than 60 means 60.
std::uint32_t flow_history_lines(std::uint32_t days);

boost::asio::awaitable<Result<FundFlow>> fetch_fund_flow(StockDataEndpoints endpoints, std::string code);
boost::asio::awaitable<Result<std::vector<FlowDay>>> fetch_flow_history(StockDataEndpoints endpoints,
                                                                        std::string code, std::uint32_t days);
boost::asio::awaitable<Result<ShareInfo>> fetch_share_info(StockDataEndpoints endpoints, std::string code);
boost::asio::awaitable<Result<std::vector<StockBoard>>> fetch_stock_boards(StockDataEndpoints endpoints,
                                                                           std::string code);

// `fetch_fund_flow`, `fetch_flow_history`, `fetch_share_info`, `fetch_stock_boards`.
void register_stock_data_commands(CommandRegistry& registry, const ProviderConfig& providers,
                                  net::HttpTiming timing = {});

}  // namespace kitefin::extra
