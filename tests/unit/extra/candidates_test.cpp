// The candidate pool against fake providers: the three requests asked together, the Tencent
// fallback only after them and only when both rankings are empty.
#include "extra/candidates.h"

#include <gtest/gtest.h>

#include <algorithm>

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

constexpr const char* kClistPath = "/api/qt/clist/get";
constexpr const char* kDataCenterPath = "/api/data/v1/get";
constexpr const char* kRankPath = "/cgi/cgi-bin/rank/hs/getBoardRankList";
constexpr const char* kToken = "0123456789abcdef0123456789abcdef";

// The whole query is compared as text, so parameter order counts too. The two rankings differ in
// fid alone: f3 for change, f62 for flow.
std::string ranking_query(const char* sort_field) {
  return std::string("pn=1&pz=35&po=1&np=1&fltt=2&invt=2&fid=") + sort_field +
         "&fs=m:0+t:6,m:0+t:80,m:1+t:2,m:1+t:23,m:0+t:7,m:1+t:3&fields=f2,f3,f8,f12,f13,f14,f62&ut=" + kToken;
}

// The closing ampersand matters: without it the search would also match a longer field name that
// starts with f3.
bool by_change(const RecordedRequest& request) { return request.query.find("&fid=f3&") != std::string::npos; }

constexpr const char* kGainers =
    R"({"data":{"total":3,"diff":[)"
    R"({"f2":13.2,"f3":20.01,"f8":30.5,"f12":"300750","f13":0,"f14":"宁德时代","f62":5e8},)"
    R"({"f2":5.1,"f3":10.02,"f8":8.1,"f12":"600000","f13":1,"f14":"浦发银行","f62":1e7},)"
    R"({"f2":2.0,"f3":5.0,"f8":1.0,"f12":"600001","f13":1,"f14":"*ST退市","f62":1}]}})";
// diff is an object here. 300750 repeats with other figures, a price of 13.3 against 13.2, so a
// merged record shows which list it came from. 830799 has market 2 and is dropped.
constexpr const char* kInflows =
    R"({"data":{"total":2,"diff":{"0":{"f2":13.3,"f3":19.0,"f8":31,"f12":"300750","f13":0,"f14":"宁德时代","f62":6e8},)"
    R"("1":{"f2":11.0,"f3":1.0,"f8":0.5,"f12":"000001","f13":0,"f14":"平安银行","f62":3e8},)"
    R"("2":{"f2":9.0,"f3":1.0,"f8":0.5,"f12":"830799","f13":2,"f14":"北交所","f62":4e8}}}})";
constexpr const char* kBillboard =
    R"({"result":{"data":[{"SECURITY_CODE":"300750"},{"SECURITY_CODE":"000001"}]},"success":true,"code":0})";
constexpr const char* kTencentRank =
    R"({"code":0,"data":{"rank_list":[)"
    R"({"code":"sz002594","name":"比亚迪","zxj":"250.1","zdf":"3.5","hsl":"2.1","zljlr":"1234.5"},)"
    R"({"code":"SH601012","name":"隆基绿能","zxj":"20","zdf":"-1","hsl":"9.9","zljlr":"-50"}]}})";

// The endpoints are built from the fake server's addresses. Each referer is different, so a
// request sent with the wrong one shows up, and the 10 ms pauses keep tests with failing requests
// short.
StockDataEndpoints candidate_endpoints(const FakeServer& server) {
  auto endpoints = StockDataEndpoints::from(testing::providers_at(server));
  endpoints.quote_referer = "https://quote.example.test/";
  endpoints.datacenter_referer = "https://data.example.test/";
  endpoints.tencent_referer = "https://gu.example.test/";
  endpoints.list_token = kToken;
  endpoints.timing.first_pause = 10ms;
  endpoints.timing.pause_step = 10ms;
  return endpoints;
}

// Both rankings arrive at the same path, so the handler picks the answer by the query. It captures
// copies because the server calls it after this function has returned.
void route_rankings(FakeServer& server, FakeResponse gainers, FakeResponse inflows) {
  server.route(kClistPath, [gainers, inflows](const RecordedRequest& request) { return by_change(request) ? gainers : inflows; });
}

TEST(FetchCandidates, MergedPoolFromTheThreeRequests) {
  FakeServer server;
  route_rankings(server, FakeResponse::json(kGainers), FakeResponse::json(kInflows));
  server.route(kDataCenterPath, FakeResponse::json(kBillboard));
  server.route(kRankPath, FakeResponse::json(kTencentRank));
  auto pool = run_task(fetch_candidates(candidate_endpoints(server)));
  ASSERT_TRUE(pool) << pool.error();
  // sz300750 keeps the gainer's 13.2, 20.01 and 5e8, not the inflow figures. sh600000 is the one
  // candidate missing from the billboard, and the order is by prefixed code, so sh comes before
  // sz.
  EXPECT_EQ(to_json(*pool).dump(),
            R"([{"code":"sh600000","name":"浦发银行","price":5.1,"change_pct":10.02,"turnover":8.1,"main_flow":10000000.0,"on_lhb":false},)"
            R"({"code":"sz000001","name":"平安银行","price":11.0,"change_pct":1.0,"turnover":0.5,"main_flow":300000000.0,"on_lhb":true},)"
            R"({"code":"sz300750","name":"宁德时代","price":13.2,"change_pct":20.01,"turnover":30.5,"main_flow":500000000.0,"on_lhb":true}])");

  // The Tencent route has a usable answer, yet it must stay unasked while a ranking has entries.
  EXPECT_TRUE(server.requests_to(kRankPath).empty());
  auto rankings = server.requests_to(kClistPath);
  ASSERT_EQ(rankings.size(), 2u);
  // The two requests run together and may be logged in either order; sorting puts the f3 one first
  // so that the indexes below are fixed.
  std::sort(rankings.begin(), rankings.end(),
            [](const RecordedRequest& a, const RecordedRequest& b) { return by_change(a) && !by_change(b); });
  EXPECT_EQ(rankings[0].query, ranking_query("f3"));
  EXPECT_EQ(rankings[1].query, ranking_query("f62"));
  for (const auto& request : rankings) EXPECT_EQ(request.header("Referer"), "https://quote.example.test/");
  const auto billboard = server.requests_to(kDataCenterPath);
  ASSERT_EQ(billboard.size(), 1u);
  EXPECT_EQ(billboard[0].query,
            "sortColumns=TRADE_DATE&sortTypes=-1&pageSize=200&pageNumber=1&reportName=RPT_DAILYBILLBOARD_DETAILSNEW"
            "&columns=SECURITY_CODE&source=WEB&client=WEB");
  EXPECT_EQ(billboard[0].header("Referer"), "https://data.example.test/");
}

TEST(FetchCandidates, ThreeRequestsTogetherAndTencentOnlyAfterAllAnswered) {
  FakeServer server;
  // Two different answers, an empty diff and no data at all, both count as an empty ranking.
  route_rankings(server, FakeResponse::json(R"({"data":{"diff":[]}})").after(300ms),
                 FakeResponse::json("{}").after(300ms));
  // The billboard answers last, so a fallback that waited just for the rankings would leave at
  // about 300 ms and miss the 600 ms bound below. Its code 002594 must also mark the candidate
  // that Tencent supplies.
  server.route(kDataCenterPath, FakeResponse::json(R"({"result":{"data":[{"SECURITY_CODE":"002594"}]}})").after(600ms));
  server.route(kRankPath, FakeResponse::json(kTencentRank));
  auto pool = run_task(fetch_candidates(candidate_endpoints(server)));
  ASSERT_TRUE(pool) << pool.error();
  EXPECT_EQ(to_json(*pool).dump(),
            R"([{"code":"sh601012","name":"隆基绿能","price":20.0,"change_pct":-1.0,"turnover":9.9,"main_flow":-500000.0,"on_lhb":false},)"
            R"({"code":"sz002594","name":"比亚迪","price":250.1,"change_pct":3.5,"turnover":2.1,"main_flow":12345000.0,"on_lhb":true}])");

  const auto requests = server.requests();
  // Two rankings, one billboard and one fallback: an empty ranking is not asked for again.
  ASSERT_EQ(requests.size(), 4u);
  const auto tencent = server.requests_to(kRankPath);
  ASSERT_EQ(tencent.size(), 1u);
  EXPECT_EQ(tencent[0].query, "board_code=aStock&sort_type=turnover&direct=down&offset=0&count=80");
  EXPECT_EQ(tencent[0].header("Referer"), "https://gu.example.test/");
  auto first = requests[0].arrived;
  for (const auto& request : requests) {
    if (request.path == kRankPath) continue;
    first = std::min(first, request.arrived);
  }
  for (const auto& request : requests) {
    if (request.path == kRankPath) continue;
    // Sent before the earliest answer (300 ms after the first request) ...
    EXPECT_LT(request.arrived - first, 300ms) << request.target;
    // ... and the fallback only once each has answered (rankings after 300 ms, billboard after 600 ms).
    const auto answer_delay = request.path == kDataCenterPath ? 600ms : 300ms;
    EXPECT_GE(tencent[0].arrived - request.arrived, answer_delay) << request.target;
  }
}

TEST(FetchCandidates, FailingBillboardLeavesEveryMarkFalse) {
  FakeServer server;
  // One ranking is enough: the gainers give 600000 and 300750, so neither the dropped inflows nor
  // the dropped billboard leads to an error or to the fallback.
  route_rankings(server, FakeResponse::json(kGainers), FakeResponse::misbehave(Mode::drop));
  server.route(kDataCenterPath, FakeResponse::misbehave(Mode::drop));
  auto pool = run_task(fetch_candidates(candidate_endpoints(server)));
  ASSERT_TRUE(pool) << pool.error();
  ASSERT_EQ(pool->size(), 2u);
  for (const auto& candidate : *pool) EXPECT_FALSE(candidate.on_lhb) << candidate.code;
  EXPECT_TRUE(server.requests_to(kRankPath).empty());
}

TEST(FetchCandidates, EmptyPoolMessage) {
  struct Case {
    const char* what;
    FakeResponse tencent;
  };
  // The fallback fails in one case and has its whole list filtered out in the other; both must end
  // in the same message.
  const std::vector<Case> cases = {
      {"Tencent unreachable", FakeResponse::misbehave(Mode::drop)},
      {"Tencent only ST and Beijing",
       FakeResponse::json(R"({"data":{"rank_list":[{"code":"sz000004","name":"*ST国华"},{"code":"bj830799","name":"北交"}]}})")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeServer server;
    // An error page and a null data both leave the rankings empty. The billboard still answers
    // with codes, but these mark candidates and do not create them, so the pool stays empty.
    route_rankings(server, FakeResponse::status_page(500, "<html></html>"), FakeResponse::json(R"({"rc":102,"data":null})"));
    server.route(kDataCenterPath, FakeResponse::json(kBillboard));
    server.route(kRankPath, c.tencent);
    auto pool = run_task(fetch_candidates(candidate_endpoints(server)));
    ASSERT_FALSE(pool);
    EXPECT_EQ(pool.error(), "候选池为空（榜单接口可能变了或非交易时段）");
    // The message alone does not show that the fallback was tried, so the request log is checked
    // too.
    EXPECT_FALSE(server.requests_to(kRankPath).empty());
  }
}

}  // namespace
}  // namespace kitefin::extra
