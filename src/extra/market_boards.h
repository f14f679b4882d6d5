#pragma once
// Market-wide boards for the market page: sector changes, the popularity list and the
// northbound turnover of the last trading days, fetched on demand.

#include <vector>

#include <boost/asio/awaitable.hpp>

#include "extra/endpoints.h"
#include "extra/market_boards_parser.h"
#include "lib/base/result.h"
#include "lib/command/command_registry.h"

namespace kitefin::extra {

inline constexpr const char* kNorthFlowEmptyText = "沪深港通历史成交为空";

boost::asio::awaitable<Result<std::vector<Sector>>> fetch_sectors(StockDataEndpoints endpoints);
boost::asio::awaitable<Result<std::vector<HotStock>>> fetch_hot_stocks(StockDataEndpoints endpoints);
// Both channels are asked together; a channel that fails counts as no rows.
boost::asio::awaitable<Result<std::vector<NorthDay>>> fetch_north_flow(StockDataEndpoints endpoints);

// `fetch_sectors`, `fetch_hot_stocks`, `fetch_north_flow`.
void register_market_board_commands(CommandRegistry& registry, const ProviderConfig& providers,
                                    net::HttpTiming timing = {});

}  // namespace kitefin::extra
