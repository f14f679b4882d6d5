/*
 * Fetches fund flow, flow history, share capital and board membership for one stock, and registers
 * the commands for them. Each fetch first converts the code into the form its provider needs and
 * stops with an error if that fails. History, share capital and boards then make one request and
 * distinguish a failed request from an answer that parsed to nothing. Fund flow instead has two
 * sources, Eastmoney and Tencent, and reports one common message if neither is usable. The
 * endpoints are resolved once from the configuration and then passed by value.
 */
#include "extra/stock_data.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <utility>

#include "lib/base/async.h"
#include "lib/command/command_answer.h"
#include "quote/codes.h"

namespace kitefin::extra {

namespace {

using boost::asio::awaitable;

// Shared by all four fetches, so an unusable code reads the same whichever data set was asked for.
std::string unrecognised_code_text(const std::string& code) { return "无法识别代码: " + code; }

std::string lower_case(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// A failed request and an unusable answer both become none; the request's error text is dropped,
// since the caller only needs to know whether this source produced a flow.
awaitable<std::optional<FundFlow>> eastmoney_fund_flow(StockDataEndpoints endpoints, std::string secid) {
  auto body = co_await net::HttpFetcher(endpoints.timing)
                  .get_text(endpoints.eastmoney_push + "/api/qt/ulist.np/get?fltt=2&invt=2&secids=" + secid +
                                "&fields=f8,f12,f14,f62,f184,f66,f69,f72,f75,f78,f81,f84,f87",
                            endpoints.quote_referer);
  if (!body) co_return std::nullopt;
  co_return parse_eastmoney_fund_flow(*body);
}

// Only the request uses the lower-case code. For SH600519 the query asks for sh600519, while the
// parser gets SH600519 and puts that spelling into the result.
awaitable<std::optional<FundFlow>> tencent_fund_flow(StockDataEndpoints endpoints, std::string code) {
  auto body = co_await net::HttpFetcher(endpoints.timing)
                  .get_text(endpoints.tencent_quote + "/q=" + lower_case(code), endpoints.tencent_referer);
  if (!body) co_return std::nullopt;
  co_return parse_tencent_fund_flow(*body, code);
}

}  // namespace

// Origins for requests are kept without a trailing slash because the paths appended to them begin
// with one; the referers are complete values and get theirs here. Designated initialisers must
// follow the declaration order of StockDataEndpoints.
StockDataEndpoints StockDataEndpoints::from(const ProviderConfig& providers, net::HttpTiming timing) {
  return StockDataEndpoints{.eastmoney_push = providers.origin("eastmoney_push"),
                            .eastmoney_fflow = providers.origin("eastmoney_fflow"),
                            .eastmoney_f10 = providers.origin("eastmoney_f10"),
                            .eastmoney_datacenter = providers.origin("eastmoney_datacenter"),
                            .tencent_quote = providers.origin("tencent_quote"),
                            .tencent_rank = providers.origin("tencent_rank"),
                            .ths_hot = providers.origin("ths_hot"),
                            .quote_referer = providers.origin("eastmoney_quote_web") + "/",
                            .profile_referer = providers.origin("eastmoney_profile_web") + "/",
                            .datacenter_referer = providers.origin("eastmoney_datacenter_web") + "/",
                            .tencent_referer = providers.origin("tencent_web") + "/",
                            .ths_referer = providers.origin("ths_web") + "/",
                            .list_token = providers.list_token,
                            .timing = timing};
}

// The template argument is spelled out because the bounds are int literals, and deduction would
// find conflicting types. For example, 30 stays 30 and 90 becomes 60.
std::uint32_t flow_history_lines(std::uint32_t days) { return std::clamp<std::uint32_t>(days, 1, 60); }

awaitable<Result<FundFlow>> fetch_fund_flow(StockDataEndpoints endpoints, std::string code) {
  // Needed only by the Eastmoney source, but checked before either source starts, so a code
  // without a secid is never sent to Tencent.
  const auto secid = quote::eastmoney_secid(code);
  if (!secid) co_return Error{unrecognised_code_text(code)};
  // Named, not temporaries: g++ 12 destroys temporary class arguments of a coroutine call twice.
  auto eastmoney = [=]() { return eastmoney_fund_flow(endpoints, *secid); };
  auto tencent = [=]() { return tencent_fund_flow(endpoints, code); };
  // Judges presence only. A Tencent record counts as usable although its flow amounts are all 0.
  auto usable = [](const std::optional<FundFlow>& f) { return f.has_value(); };
  // Eastmoney is passed first as the source with the full breakdown; the head start is two
  // seconds.
  auto flow = co_await task::first_usable<std::optional<FundFlow>>(eastmoney, tencent, kTencentFlowHeadStart, usable);
  if (!flow) co_return Error{kFundFlowFailedText};
  // Two levels are unwrapped: the outer one was tested just above, and the inner one holds a value
  // because usable accepts nothing else.
  co_return std::move(**flow);
}

// The day count is clamped before it goes into the URL, so a caller's 0 or very large number still
// gives a request within 1 to 60.
awaitable<Result<std::vector<FlowDay>>> fetch_flow_history(StockDataEndpoints endpoints, std::string code,
                                                           std::uint32_t days) {
  const auto secid = quote::eastmoney_secid(code);
  if (!secid) co_return Error{unrecognised_code_text(code)};
  auto body = co_await net::HttpFetcher(endpoints.timing)
                  .get_text(endpoints.eastmoney_fflow + "/api/qt/stock/fflow/daykline/get?lmt=" +
                                std::to_string(flow_history_lines(days)) +
                                "&klt=101&fields1=f1,f2,f3,f7&fields2=f51,f52,f53,f54,f55,f56,f57,f58,f59,f60,f61,f62,"
                                "f63,f64,f65&secid=" +
                                *secid,
                            endpoints.quote_referer);
  if (!body) co_return Error{"历史资金流请求失败: " + body.error()};
  auto history = parse_flow_history(*body);
  // The parser returns an empty list both for unreadable text and for no usable lines, so the two
  // cases share this message.
  if (history.empty()) co_return Error{"历史资金流解析为空"};
  co_return history;
}

// Values are requested by field number; the list in the URL and the lookups in parse_share_info
// must be changed together.
awaitable<Result<ShareInfo>> fetch_share_info(StockDataEndpoints endpoints, std::string code) {
  const auto secid = quote::eastmoney_secid(code);
  if (!secid) co_return Error{unrecognised_code_text(code)};
  auto body = co_await net::HttpFetcher(endpoints.timing)
                  .get_text(endpoints.eastmoney_push + "/api/qt/stock/get?secid=" + *secid +
                                "&fields=f84,f85,f116,f117,f162,f167&fltt=2&invt=2",
                            endpoints.quote_referer);
  if (!body) co_return Error{"股本市值请求失败: " + body.error()};
  auto info = parse_share_info(*body);
  // Also reached when the answer is readable but has neither a positive share count nor a positive
  // market value.
  if (!info) co_return Error{"股本市值解析为空"};
  co_return *info;
}

awaitable<Result<std::vector<StockBoard>>> fetch_stock_boards(StockDataEndpoints endpoints, std::string code) {
  // Uses the split form, not a secid, because the filter compares SECUCODE, which is the code and
  // suffix joined by a dot.
  const auto market = quote::split_market_code(code);
  if (!market) co_return Error{unrecognised_code_text(code)};
  // Asks for up to 60 rows although at most ten boards are kept: the parser discards many kinds of
  // board, and a page of ten could leave too few.
  auto body = co_await net::HttpFetcher(endpoints.timing)
                  .get_text(endpoints.eastmoney_f10 +
                                "/securities/api/data/v1/get?reportName=RPT_F10_CORETHEME_BOARDTYPE&columns=SECUCODE,"
                                "SECURITY_CODE,BOARD_NAME,BOARD_CODE,BOARD_TYPE&filter=(SECUCODE%3D%22" +
                                market->code + "." + market->suffix + "%22)&client=WEB&source=HSF10&pageSize=60",
                            endpoints.profile_referer);
  if (!body) co_return Error{"所属板块请求失败: " + body.error()};
  auto boards = parse_stock_boards(*body);
  // A stock whose boards are all filtered out ends here too, not just one with an unreadable
  // answer.
  if (boards.empty()) co_return Error{"所属板块解析为空"};
  co_return boards;
}

void register_stock_data_commands(CommandRegistry& registry, const ProviderConfig& providers, net::HttpTiming timing) {
  // Each handler holds its own copy, so neither providers nor this local has to outlive the
  // registration.
  const auto endpoints = StockDataEndpoints::from(providers, timing);
  registry.add_async("fetch_fund_flow", std::tuple{args::text("code")},
                     [endpoints](const CallContext&, std::string code) {
                       return as_command(fetch_fund_flow(endpoints, std::move(code)));
                     });
  // The only command here with a second argument; days is passed on unchanged and limited inside
  // fetch_flow_history.
  registry.add_async("fetch_flow_history", std::tuple{args::text("code"), args::whole("days")},
                     [endpoints](const CallContext&, std::string code, std::uint32_t days) {
                       return as_command(fetch_flow_history(endpoints, std::move(code), days));
                     });
  registry.add_async("fetch_share_info", std::tuple{args::text("code")},
                     [endpoints](const CallContext&, std::string code) {
                       return as_command(fetch_share_info(endpoints, std::move(code)));
                     });
  registry.add_async("fetch_stock_boards", std::tuple{args::text("code")},
                     [endpoints](const CallContext&, std::string code) {
                       return as_command(fetch_stock_boards(endpoints, std::move(code)));
                     });
}

}  // namespace kitefin::extra
