// The market-board operations against fake providers: requests as sent, messages, the two
// northbound channels asked together.
#include "extra/market_boards.h"

#include <gtest/gtest.h>

#include "fixtures/fake_server.h"
#include "fixtures/providers.h"
#include "fixtures/run_task.h"

namespace kitefin::extra {
namespace {

using namespace std::chrono_literals;
using testing::FakeResponse;
using testing::FakeServer;
using testing::RecordedRequest;
using testing::run_task;
using Mode = FakeResponse::Mode;

constexpr const char* kUlistPath = "/api/qt/ulist.np/get";
constexpr const char* kHotPath = "/fuyao/hot_list_data/out/hot_list/v1/stock";
constexpr const char* kBoardsDataCenterPath = "/api/data/v1/get";

std::string north_query(const char* channel) {
  return std::string("sortColumns=TRADE_DATE&sortTypes=-1&pageSize=5&pageNumber=1&reportName=RPT_MUTUAL_DEAL_HISTORY"
                     "&columns=ALL&source=WEB&client=WEB&filter=(MUTUAL_TYPE%3D%22") +
         channel + "%22)";
}

std::string north_answer(const std::vector<std::pair<std::string, double>>& rows) {
  std::string data;
  for (const auto& [date, amount] : rows) {
    if (!data.empty()) data += ",";
    data += R"({"TRADE_DATE":")" + date + R"( 00:00:00","DEAL_AMT":)" + std::to_string(amount) + "}";
  }
  return R"({"result":{"pages":1,"data":[)" + data + R"(]},"success":true,"code":0})";
}

bool shanghai(const RecordedRequest& request) { return request.query.find("%22001%22") != std::string::npos; }

StockDataEndpoints board_endpoints(const FakeServer& server) {
  auto endpoints = StockDataEndpoints::from(testing::providers_at(server));
  endpoints.quote_referer = "https://quote.example.test/";
  endpoints.datacenter_referer = "https://data.example.test/";
  endpoints.ths_referer = "https://hot.example.test/";
  endpoints.timing.first_pause = 10ms;
  endpoints.timing.pause_step = 10ms;
  return endpoints;
}

TEST(FetchSectors, RequestAndSortedRecords) {
  FakeServer server;
  server.route(kUlistPath, FakeResponse::json(R"({"data":{"diff":[{"f2":1,"f3":-1.5,"f12":"BK0475","f14":"银行"},)"
                                              R"({"f2":2,"f3":2.5,"f12":"BK0464","f14":"石油行业"}]}})"));
  auto sectors = run_task(fetch_sectors(board_endpoints(server)));
  ASSERT_TRUE(sectors) << sectors.error();
  EXPECT_EQ(to_json(*sectors).dump(),
            R"([{"name":"石油行业","code":"BK0464","change_pct":2.5},{"name":"银行","code":"BK0475","change_pct":-1.5}])");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, kUlistPath);
  EXPECT_EQ(requests[0].query,
            "fltt=2&invt=2&secids=90.BK0475,90.BK0464,90.BK0727,90.BK0473,90.BK0438,90.BK0447,90.BK0448,90.BK0428,"
            "90.BK0737,90.BK0421,90.BK0477,90.BK0459,90.BK0729,90.BK0910&fields=f2,f3,f12,f14");
  EXPECT_EQ(requests[0].header("Referer"), "https://quote.example.test/");
}

TEST(FetchHotStocks, RequestAndRecords) {
  FakeServer server;
  server.route(kHotPath, FakeResponse::json(
                             R"({"data":{"stock_list":[{"order":1,"market":17,"code":"600519","name":"贵州茅台",)"
                             R"("rise_and_fall":1.1,"rate":99.5,"tag":{"concept_tag":["白酒"]}}]}})"));
  auto stocks = run_task(fetch_hot_stocks(board_endpoints(server)));
  ASSERT_TRUE(stocks) << stocks.error();
  EXPECT_EQ(to_json(*stocks).dump(),
            R"([{"rank":1,"code":"sh600519","name":"贵州茅台","change_pct":1.1,"hot":99.5,"tag":"白酒"}])");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, kHotPath);
  EXPECT_EQ(requests[0].query, "stock_type=a&type=hour&list_type=normal");
  EXPECT_EQ(requests[0].header("Referer"), "https://hot.example.test/");
}

TEST(MarketBoards, RequestFailureAndEmptyParseMessages) {
  struct Case {
    const char* what;
    FakeResponse answer;
    const char* sectors;
    const char* hot;
  };
  const std::vector<Case> cases = {
      {"blank body", FakeResponse::text(" \n"), "板块请求失败: 响应为空", "人气榜请求失败: 响应为空"},
      {"error page", FakeResponse::status_page(502, "<html>bad gateway</html>"), "板块解析为空", "人气榜解析为空"},
      {"nothing usable", FakeResponse::json(R"({"data":{"diff":[{"f14":""}],"stock_list":[{"market":151}]}})"),
       "板块解析为空", "人气榜解析为空"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeServer server;
    server.route("/*", c.answer);
    auto sectors = run_task(fetch_sectors(board_endpoints(server)));
    auto hot = run_task(fetch_hot_stocks(board_endpoints(server)));
    ASSERT_FALSE(sectors);
    ASSERT_FALSE(hot);
    EXPECT_EQ(sectors.error(), c.sectors);
    EXPECT_EQ(hot.error(), c.hot);
  }
  FakeServer server;
  server.route("/*", FakeResponse::misbehave(Mode::drop));
  const auto sectors = run_task(fetch_sectors(board_endpoints(server)));
  ASSERT_FALSE(sectors);
  EXPECT_TRUE(sectors.error().starts_with("板块请求失败: ")) << sectors.error();
  EXPECT_GT(sectors.error().size(), std::string("板块请求失败: ").size());
  EXPECT_EQ(server.requests().size(), 3u);
}

TEST(FetchNorthFlow, BothChannelsAskedTogetherAndMergedByDate) {
  FakeServer server;
  server.route(kBoardsDataCenterPath, [](const RecordedRequest& request) {
    auto answer = shanghai(request) ? north_answer({{"2025-06-12", 65432.1}, {"2025-06-11", 60000}})
                                    : north_answer({{"2025-06-12", 70000}, {"2025-06-10", 50000}});
    return FakeResponse::json(answer).after(300ms);
  });
  auto days = run_task(fetch_north_flow(board_endpoints(server)));
  ASSERT_TRUE(days) << days.error();
  EXPECT_EQ(to_json(*days).dump(),
            R"([{"date":"2025-06-12","hu":654.321,"sz":700.0},{"date":"2025-06-11","hu":600.0,"sz":0.0},)"
            R"({"date":"2025-06-10","hu":0.0,"sz":500.0}])");

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  std::sort(requests.begin(), requests.end(),
            [](const RecordedRequest& a, const RecordedRequest& b) { return shanghai(a) && !shanghai(b); });
  EXPECT_EQ(requests[0].query, north_query("001"));
  EXPECT_EQ(requests[1].query, north_query("003"));
  for (const auto& request : requests) {
    EXPECT_EQ(request.path, kBoardsDataCenterPath);
    EXPECT_EQ(request.header("Referer"), "https://data.example.test/");
  }
  // Each answer waits 300 ms, so a second request sent after the first answer arrives 300 ms later.
  const auto gap = requests[0].arrived > requests[1].arrived ? requests[0].arrived - requests[1].arrived
                                                             : requests[1].arrived - requests[0].arrived;
  EXPECT_LT(gap, 300ms);
}

TEST(FetchNorthFlow, AFailingChannelLeavesItsSideZero) {
  struct Case {
    const char* what;
    FakeResponse shenzhen;
  };
  const std::vector<Case> cases = {
      {"unreachable", FakeResponse::misbehave(Mode::drop)},
      {"not JSON", FakeResponse::status_page(500, "<html>oops</html>")},
      {"no data", FakeResponse::json(R"({"result":null,"success":false,"code":9201})")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeServer server;
    const auto five_days = north_answer(
        {{"2025-06-12", 1}, {"2025-06-11", 2}, {"2025-06-10", 3}, {"2025-06-09", 4}, {"2025-06-06", 5}});
    const auto shenzhen = c.shenzhen;
    server.route(kBoardsDataCenterPath, [five_days, shenzhen](const RecordedRequest& request) {
      return shanghai(request) ? FakeResponse::json(five_days) : shenzhen;
    });
    auto days = run_task(fetch_north_flow(board_endpoints(server)));
    ASSERT_TRUE(days) << days.error();
    ASSERT_EQ(days->size(), 5u);
    for (const auto& day : *days) EXPECT_EQ(day.sz, 0) << day.date;
    EXPECT_DOUBLE_EQ(days->front().hu, 0.01);
  }
}

TEST(FetchNorthFlow, NothingFromEitherChannelIsTheEmptyHistory) {
  FakeServer server;
  server.route(kBoardsDataCenterPath, [](const RecordedRequest& request) {
    return shanghai(request) ? FakeResponse::misbehave(Mode::drop)
                             : FakeResponse::json(R"({"result":{"data":[{"TRADE_DATE":"2025-06-12","DEAL_AMT":"1"}]}})");
  });
  auto days = run_task(fetch_north_flow(board_endpoints(server)));
  ASSERT_FALSE(days);
  EXPECT_EQ(days.error(), "沪深港通历史成交为空");
}

}  // namespace
}  // namespace kitefin::extra
