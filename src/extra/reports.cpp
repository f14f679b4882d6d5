/*
 * Fetches four kinds of per-stock record over HTTP and registers a command for each. Every fetch
 * follows the same path: split the code into market parts, build a filtered and sorted query,
 * await the body, then hand the text to the matching parser. A code that cannot be split ends the
 * operation before a request is sent, and a transport failure gets a prefix naming the data set.
 * Sorting is left to the provider because the parsers keep rows in the order they arrive. The
 * commands share one set of endpoints, copied into each handler.
 */
#include "extra/reports.h"

#include <utility>

#include "lib/command/command_answer.h"
#include "quote/codes.h"
#include "quote/search_parser.h"

namespace kitefin::extra {

namespace {

using boost::asio::awaitable;

constexpr const char* kReportPath = "/api/data/v1/get";
// Same path as above behind a prefix; it is joined to the eastmoney_f10 origin, the shorter one to
// eastmoney_datacenter.
constexpr const char* kF10ReportPath = "/securities/api/data/v1/get";

// Filter values travel in URL-encoded double quotes: (KEY%3D%22value%22). The six characters of
// a code are not checked to be digits, so they are encoded too rather than trusted into the URL.
std::string filter_on(const char* key, const std::string& value) {
  // Only the value is encoded; key goes in as it stands and so must be a literal fit for a URL.
  // For scode and 600519 the result is filter=(scode%3D%22600519%22).
  return std::string("filter=(") + key + "%3D%22" + quote::form_encode(value) + "%22)";
}

// The dotted form is what the SECUCODE filters compare against; the margin and billboard queries
// filter on the bare code instead.
std::string qualified(const quote::MarketCode& market) {
  return market.code + "." + market.suffix;
}

}  // namespace

// The parameters are taken by value so that they live in the coroutine frame across the co_await;
// references could dangle once the caller has moved on. The page size of 8 equals kMaxDividends,
// so rows the parser drops are not replaced and the list may be shorter.
awaitable<Result<std::vector<Dividend>>> fetch_dividends(StockDataEndpoints endpoints, std::string code) {
  const auto market = quote::split_market_code(code);
  if (!market) co_return Error{market.error()};
  auto body =
      co_await net::HttpFetcher(endpoints.timing)
          .get_text(endpoints.eastmoney_datacenter + kReportPath + "?reportName=RPT_SHAREBONUS_DET&columns=ALL&" +
                        filter_on("SECUCODE", qualified(*market)) +
                        "&pageNumber=1&pageSize=8&sortColumns=PLAN_NOTICE_DATE&sortTypes=-1&source=WEB&client=WEB",
                    endpoints.datacenter_referer);
  if (!body) co_return Error{"分红请求失败: " + body.error()};
  co_return parse_dividends(*body);
}

// With pageSize=1 and a descending REPORT_DATE, the single row returned is the latest period,
// which is the row parse_financials reads.
awaitable<Result<FinancialReport>> fetch_financials(StockDataEndpoints endpoints, std::string code) {
  const auto market = quote::split_market_code(code);
  if (!market) co_return Error{market.error()};
  auto body =
      co_await net::HttpFetcher(endpoints.timing)
          .get_text(endpoints.eastmoney_f10 + kF10ReportPath + "?reportName=RPT_F10_FINANCE_MAINFINADATA&columns=ALL&" +
                        filter_on("SECUCODE", qualified(*market)) +
                        "&client=WEB&source=HSF10&pageSize=1&sortColumns=REPORT_DATE&sortTypes=-1",
                    endpoints.profile_referer);
  if (!body) co_return Error{"财务指标请求失败: " + body.error()};
  co_return parse_financials(*body);
}

// Two rows sorted by descending date match kMaxMarginDays; change the page size and that limit
// together.
awaitable<Result<std::vector<MarginBalance>>> fetch_margin(StockDataEndpoints endpoints, std::string code) {
  const auto market = quote::split_market_code(code);
  if (!market) co_return Error{market.error()};
  auto body = co_await net::HttpFetcher(endpoints.timing)
                  .get_text(endpoints.eastmoney_datacenter + kReportPath +
                                "?reportName=RPTA_WEB_RZRQ_GGMX&columns=ALL&" + filter_on("scode", market->code) +
                                "&pageNumber=1&pageSize=2&sortColumns=date&sortTypes=-1&source=WEB&client=WEB",
                            endpoints.datacenter_referer);
  if (!body) co_return Error{"两融请求失败: " + body.error()};
  co_return parse_margin(*body);
}

// The page size of 5 pairs with kMaxBillboardEntries, and a stock without appearances can still
// succeed with an empty list.
awaitable<Result<std::vector<BillboardEntry>>> fetch_lhb_detail(StockDataEndpoints endpoints, std::string code) {
  const auto market = quote::split_market_code(code);
  if (!market) co_return Error{market.error()};
  auto body = co_await net::HttpFetcher(endpoints.timing)
                  .get_text(endpoints.eastmoney_datacenter + kReportPath +
                                "?reportName=RPT_DAILYBILLBOARD_DETAILSNEW&columns=ALL&" +
                                filter_on("SECURITY_CODE", market->code) +
                                "&pageNumber=1&pageSize=5&sortColumns=TRADE_DATE&sortTypes=-1&source=WEB&client=WEB",
                            endpoints.datacenter_referer);
  if (!body) co_return Error{"龙虎榜请求失败: " + body.error()};
  co_return parse_billboard(*body);
}

void register_report_commands(CommandRegistry& registry, const ProviderConfig& providers, net::HttpTiming timing) {
  // Built once and captured by value in each handler, so the handlers do not refer to providers
  // after registration.
  const auto endpoints = StockDataEndpoints::from(providers, timing);
  registry.add_async("fetch_dividends", std::tuple{args::text("code")},
                     [endpoints](const CallContext&, std::string code) {
                       return as_command(fetch_dividends(endpoints, std::move(code)));
                     });
  registry.add_async("fetch_financials", std::tuple{args::text("code")},
                     [endpoints](const CallContext&, std::string code) {
                       return as_command(fetch_financials(endpoints, std::move(code)));
                     });
  registry.add_async("fetch_margin", std::tuple{args::text("code")}, [endpoints](const CallContext&, std::string code) {
    return as_command(fetch_margin(endpoints, std::move(code)));
  });
  registry.add_async("fetch_lhb_detail", std::tuple{args::text("code")},
                     [endpoints](const CallContext&, std::string code) {
                       return as_command(fetch_lhb_detail(endpoints, std::move(code)));
                     });
}

}  // namespace kitefin::extra
