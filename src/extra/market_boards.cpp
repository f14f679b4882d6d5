/*
 * Fetches the market-wide boards and registers one async command for each. Each operation builds
 * its URL, awaits the body, lets the parser turn it into records and reports an empty result as an
 * error, so a success always carries at least one record. Sectors and hot stocks need a single
 * request; the northbound turnover joins two.
 */
#include "extra/market_boards.h"

#include <utility>

#include "lib/base/async.h"
#include "lib/command/command_answer.h"

namespace kitefin::extra {

namespace {

using boost::asio::awaitable;

constexpr const char* kShanghaiChannel = "001";
constexpr const char* kShenzhenChannel = "003";

// The parameters are taken by value because the coroutine is created first and awaited later.
// References to the caller's temporaries, such as the string made from the channel constant, would
// dangle by then.
awaitable<std::vector<NorthRow>> north_channel_rows(StockDataEndpoints endpoints, std::string channel) {
  // The filter is percent-encoded: for channel "001" it reads (MUTUAL_TYPE="001"). Five rows,
  // newest first, are requested per channel, as many as the merge keeps days.
  auto body = co_await net::HttpFetcher(endpoints.timing)
                  .get_text(endpoints.eastmoney_datacenter +
                                "/api/data/v1/get?sortColumns=TRADE_DATE&sortTypes=-1&pageSize=5&pageNumber=1"
                                "&reportName=RPT_MUTUAL_DEAL_HISTORY&columns=ALL&source=WEB&client=WEB"
                                "&filter=(MUTUAL_TYPE%3D%22" +
                                channel + "%22)",
                            endpoints.datacenter_referer);
  // The error is dropped here so that the other channel's rows can still be shown.
  if (!body) co_return std::vector<NorthRow>{};
  co_return parse_north_rows(*body);
}

}  // namespace

awaitable<Result<std::vector<Sector>>> fetch_sectors(StockDataEndpoints endpoints) {
  auto body = co_await net::HttpFetcher(endpoints.timing)
                  .get_text(endpoints.eastmoney_push + "/api/qt/ulist.np/get?fltt=2&invt=2&secids=" +
                                sector_board_list() + "&fields=f2,f3,f12,f14",
                            endpoints.quote_referer);
  if (!body) co_return Error{"板块请求失败: " + body.error()};
  auto sectors = parse_sectors(*body);
  // The parser returns an empty list both for text that isn't JSON and for JSON without a named
  // item, so both cases end in this message.
  if (sectors.empty()) co_return Error{"板块解析为空"};
  co_return sectors;
}

awaitable<Result<std::vector<HotStock>>> fetch_hot_stocks(StockDataEndpoints endpoints) {
  auto body = co_await net::HttpFetcher(endpoints.timing)
                  .get_text(endpoints.ths_hot +
                                "/fuyao/hot_list_data/out/hot_list/v1/stock?stock_type=a&type=hour&list_type=normal",
                            endpoints.ths_referer);
  if (!body) co_return Error{"人气榜请求失败: " + body.error()};
  auto stocks = parse_hot_stocks(*body);
  if (stocks.empty()) co_return Error{"人气榜解析为空"};
  co_return stocks;
}

awaitable<Result<std::vector<NorthDay>>> fetch_north_flow(StockDataEndpoints endpoints) {
  std::vector<awaitable<std::vector<NorthRow>>> channels;
  channels.push_back(north_channel_rows(endpoints, kShanghaiChannel));
  channels.push_back(north_channel_rows(endpoints, kShenzhenChannel));
  // The results are taken in push order: rows[0] is Shanghai and fills `hu`, rows[1] is Shenzhen
  // and fills `sz`. Swapping the pushes would swap the two columns.
  const auto rows = co_await task::all_of(std::move(channels));
  auto days = merge_north_days(rows[0], rows[1]);
  // Reached only when neither channel gave a usable row; one working channel is enough for a
  // result.
  if (days.empty()) co_return Error{kNorthFlowEmptyText};
  co_return days;
}

void register_market_board_commands(CommandRegistry& registry, const ProviderConfig& providers,
                                    net::HttpTiming timing) {
  // Resolved once at registration. The three lambdas each copy the result, so they don't refer
  // back to `providers` or to this local.
  const auto endpoints = StockDataEndpoints::from(providers, timing);
  registry.add_async("fetch_sectors", std::tuple{},
                     [endpoints](const CallContext&) { return as_command(fetch_sectors(endpoints)); });
  registry.add_async("fetch_hot_stocks", std::tuple{},
                     [endpoints](const CallContext&) { return as_command(fetch_hot_stocks(endpoints)); });
  registry.add_async("fetch_north_flow", std::tuple{},
                     [endpoints](const CallContext&) { return as_command(fetch_north_flow(endpoints)); });
}

}  // namespace kitefin::extra
