// The per-stock operations against fake providers: requests as sent, messages, the fund-flow race.
#include "extra/stock_data.h"

#include <gtest/gtest.h>

#include "fixtures/fake_server.h"
#include "fixtures/providers.h"
#include "fixtures/run_task.h"

namespace kitefin::extra {
namespace {

using namespace std::chrono_literals;
using testing::FakeResponse;
using testing::FakeServer;
using testing::run_task;
using Mode = FakeResponse::Mode;

constexpr const char* kUlistPath = "/api/qt/ulist.np/get";
constexpr const char* kFflowPath = "/api/qt/stock/fflow/daykline/get";
constexpr const char* kStockGetPath = "/api/qt/stock/get";
constexpr const char* kF10DataPath = "/securities/api/data/v1/get";

// The turnover of 0.31 differs from the 0.27 in the Tencent line, so the value tells which source
// answered.
constexpr const char* kEastmoneyFlow =
    R"({"data":{"total":1,"diff":[{"f8":0.31,"f12":"600519","f14":"贵州茅台","f62":-120000000.0,"f184":-3.1,)"
    R"("f66":-8e7,"f69":-2.0,"f72":-4e7,"f75":-1.1,"f78":3e7,"f81":0.8,"f84":9e7,"f87":2.3}]}})";

// The opening text already holds fields 0 to 2, so the loop starts at 3 and the result has the
// requested number of fields for 3 or more. The turnover at index 38 exists only from 39 fields
// on.
std::string tencent_quote(std::size_t fields) {
  std::string text = "v_sh600519=\"1~贵州茅台~600519";
  for (std::size_t i = 3; i < fields; ++i) text += "~" + std::string(i == 38 ? "0.27" : "1");
  return text + "\";";
}

// Three different referers, so that each request shows which one its operation chose.
StockDataEndpoints stock_data_endpoints(const FakeServer& server) {
  auto endpoints = StockDataEndpoints::from(testing::providers_at(server));
  endpoints.quote_referer = "https://quote.example.test/";
  endpoints.profile_referer = "https://f10.example.test/";
  endpoints.tencent_referer = "https://gu.example.test/";
  return endpoints;
}

// The 500ms delay falls within Eastmoney's head start. The Tencent route is set up although it
// must stay unused: the single logged request proves that the second source was never asked.
TEST(FetchFundFlow, EastmoneyWithinHeadStartMeansNoTencentRequest) {
  FakeServer server;
  server.route(kUlistPath, FakeResponse::json(kEastmoneyFlow).after(500ms));
  server.route("/q=*", FakeResponse::text(tencent_quote(50)));
  auto flow = run_task(fetch_fund_flow(stock_data_endpoints(server), "sh600519"));
  ASSERT_TRUE(flow) << flow.error();
  EXPECT_EQ(flow->code, "600519");
  EXPECT_DOUBLE_EQ(flow->main, -1.2e8);
  EXPECT_DOUBLE_EQ(flow->turnover, 0.31);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, kUlistPath);
  EXPECT_EQ(requests[0].query,
            "fltt=2&invt=2&secids=1.600519&fields=f8,f12,f14,f62,f184,f66,f69,f72,f75,f78,f81,f84,f87");
  EXPECT_EQ(requests[0].header("Referer"), "https://quote.example.test/");
}

// Eastmoney drops the connection, yet Tencent must not be asked before the 2000ms head start is
// over. The record that comes back has zero money flows and keeps the prefixed code sh600519,
// where Eastmoney's own has 600519.
TEST(FetchFundFlow, UnreachableEastmoneyFallsBackToTencentAfterHeadStart) {
  FakeServer server;
  server.route(kUlistPath, FakeResponse::misbehave(Mode::drop));
  server.route("/q=*", FakeResponse::text(tencent_quote(50)));
  // Taken before the operation starts, so the measured gap can only be longer than the operation's
  // own wait, and the lower bound below holds.
  const auto start = testing::Clock::now();
  auto flow = run_task(fetch_fund_flow(stock_data_endpoints(server), "sh600519"));
  ASSERT_TRUE(flow) << flow.error();
  EXPECT_EQ(to_json(*flow).dump(),
            R"({"name":"贵州茅台","code":"sh600519","main":0.0,"main_pct":0.0,"super_big":0.0,"super_big_pct":0.0,)"
            R"("big":0.0,"big_pct":0.0,"mid":0.0,"mid_pct":0.0,"small":0.0,"small_pct":0.0,"turnover":0.27})");
  const auto tencent = server.requests_to("/q=*");
  ASSERT_EQ(tencent.size(), 1u);
  EXPECT_EQ(tencent[0].path, "/q=sh600519");
  EXPECT_EQ(tencent[0].header("Referer"), "https://gu.example.test/");
  EXPECT_GE(tencent[0].arrived - start, 2000ms);
}

// Both sources answer, but neither gives a record: one has null data and the other is a single
// field short of the turnover. The message is then the joint one, not the error of either source.
TEST(FetchFundFlow, ShortTencentLineAndFailedEastmoneyIsTheTwoSourceFailure) {
  FakeServer server;
  server.route(kUlistPath, FakeResponse::json(R"({"data":null})"));
  server.route("/q=*", FakeResponse::text(tencent_quote(38)));
  auto flow = run_task(fetch_fund_flow(stock_data_endpoints(server), "sh600519"));
  ASSERT_FALSE(flow);
  EXPECT_EQ(flow.error(), "资金流/换手率获取失败（东财与腾讯均未取到）");
}

// Recognition differs by operation. Fund flow refuses the upper-case SH600519, which the boards
// operation accepts in the last test, and boards refuses an index code, although share info
// accepts int_nasdaq there.
TEST(StockData, UnrecognisedCodesFailWithoutRequest) {
  FakeServer server;
  EXPECT_EQ(run_task(fetch_fund_flow(stock_data_endpoints(server), "SH600519")).error(), "无法识别代码: SH600519");
  EXPECT_EQ(run_task(fetch_flow_history(stock_data_endpoints(server), "bj830799", 5)).error(), "无法识别代码: bj830799");
  EXPECT_EQ(run_task(fetch_share_info(stock_data_endpoints(server), "600519")).error(), "无法识别代码: 600519");
  EXPECT_EQ(run_task(fetch_stock_boards(stock_data_endpoints(server), "600519")).error(), "无法识别代码: 600519");
  EXPECT_EQ(run_task(fetch_stock_boards(stock_data_endpoints(server), "int_dji")).error(), "无法识别代码: int_dji");
  EXPECT_TRUE(server.requests().empty());
}

// Out-of-range counts are adjusted, not refused: 0 is sent as 1 and 100 as 60, while 5 and 60 pass
// unchanged. The canned answer holds one line whatever the count, so the limit is checked in the
// query alone. The sz prefix becomes market 0 in secid.
TEST(FetchFlowHistory, LineCountIsClampedIntoOneToSixty) {
  FakeServer server;
  server.route(kFflowPath, FakeResponse::json(R"({"data":{"klines":["2024-05-06,1,2,3,4,5,6,7,8,9,10,11,12"]}})"));
  struct Case {
    std::uint32_t days;
    const char* lmt;
  };
  for (const Case& c : {Case{0, "1"}, Case{5, "5"}, Case{60, "60"}, Case{100, "60"}}) {
    const auto* lmt = c.lmt;
    auto history = run_task(fetch_flow_history(stock_data_endpoints(server), "sz000001", c.days));
    ASSERT_TRUE(history) << history.error();
    EXPECT_EQ(server.requests().back().query,
              std::string("lmt=") + lmt +
                  "&klt=101&fields1=f1,f2,f3,f7&fields2=f51,f52,f53,f54,f55,f56,f57,f58,f59,f60,f61,f62,f63,f64,f65"
                  "&secid=0.000001");
  }
  EXPECT_EQ(server.requests().back().header("Referer"), "https://quote.example.test/");
}

// Separates two kinds of failure: a request that yields no body carries the fetcher's cause, while
// a body without usable records gives a fixed message.
TEST(StockData, RequestFailureAndEmptyParseMessages) {
  FakeServer server;
  server.route(kFflowPath, FakeResponse::text(" "));
  server.route(kStockGetPath, FakeResponse::json(R"({"data":{"f84":"-","f116":0}})"));
  // The only board is on the parser's exclusion list, so the list ends up empty, and the operation
  // reports that as an error instead of returning it.
  server.route(kF10DataPath, FakeResponse::json(R"({"result":{"data":[{"BOARD_NAME":"沪股通"}]}})"));
  EXPECT_EQ(run_task(fetch_flow_history(stock_data_endpoints(server), "sh600519", 5)).error(), "历史资金流请求失败: 响应为空");
  EXPECT_EQ(run_task(fetch_share_info(stock_data_endpoints(server), "sh600519")).error(), "股本市值解析为空");
  EXPECT_EQ(run_task(fetch_stock_boards(stock_data_endpoints(server), "sh600519")).error(), "所属板块解析为空");

  // The same paths are routed again with other answers, and the expectations below rely on the new
  // ones taking over. This line has 12 fields, one too few, so the history goes from a request
  // failure to an empty parse.
  server.route(kFflowPath, FakeResponse::json(R"({"data":{"klines":["2024-05-06,1,2,3,4,5,6,7,8,9,10,11"]}})"));
  server.route(kStockGetPath, FakeResponse::misbehave(Mode::drop));
  EXPECT_EQ(run_task(fetch_flow_history(stock_data_endpoints(server), "sh600519", 5)).error(), "历史资金流解析为空");
  const auto info = run_task(fetch_share_info(stock_data_endpoints(server), "sh600519"));
  // Stops the test here if a record came back, since error() below is meaningful only for a failed
  // result.
  ASSERT_FALSE(info);
  EXPECT_TRUE(info.error().starts_with("股本市值请求失败: ")) << info.error();
}

// The index int_nasdaq maps to secid 100.NDX, unlike the numeric market prefixes used for stocks.
// In the boards query the filter is escaped but the commas between column names are sent as they
// are.
TEST(FetchShareInfoAndBoards, RequestShapes) {
  FakeServer server;
  server.route(kStockGetPath, FakeResponse::json(R"({"data":{"f84":100,"f85":50,"f116":2000,"f117":1000,"f162":20,"f167":2}})"));
  server.route(kF10DataPath, FakeResponse::json(R"({"result":{"data":[{"BOARD_NAME":"白酒","BOARD_CODE":"BK0896","BOARD_TYPE":"行业"}]}})"));
  auto info = run_task(fetch_share_info(stock_data_endpoints(server), "int_nasdaq"));
  ASSERT_TRUE(info) << info.error();
  EXPECT_DOUBLE_EQ(info->float_cap, 1000);
  auto boards = run_task(fetch_stock_boards(stock_data_endpoints(server), "SH600519"));
  ASSERT_TRUE(boards) << boards.error();
  ASSERT_EQ(boards->size(), 1u);
  EXPECT_EQ(boards->front().code, "BK0896");

  // Both operations use the same server, so the log is split by path before each is checked for
  // exactly one request.
  const auto share = server.requests_to(kStockGetPath);
  ASSERT_EQ(share.size(), 1u);
  EXPECT_EQ(share[0].query, "secid=100.NDX&fields=f84,f85,f116,f117,f162,f167&fltt=2&invt=2");
  EXPECT_EQ(share[0].header("Referer"), "https://quote.example.test/");
  const auto f10 = server.requests_to(kF10DataPath);
  ASSERT_EQ(f10.size(), 1u);
  EXPECT_EQ(f10[0].query,
            "reportName=RPT_F10_CORETHEME_BOARDTYPE&columns=SECUCODE,SECURITY_CODE,BOARD_NAME,BOARD_CODE,BOARD_TYPE"
            "&filter=(SECUCODE%3D%22600519.SH%22)&client=WEB&source=HSF10&pageSize=60");
  EXPECT_EQ(f10[0].header("Referer"), "https://f10.example.test/");
}

}  // namespace
}  // namespace kitefin::extra
