// fetch_kline against fake providers: requests as sent, and the head-start race read from the
// arrival times in the request log.
#include "kline/kline_fetch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <memory>
#include <thread>
#include <optional>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "fixtures/fake_server.h"
#include "fixtures/run_task.h"

namespace kitefin::kline {
namespace {

using namespace std::chrono_literals;
using testing::FakeResponse;
using testing::FakeServer;
using testing::run_task;
using Mode = FakeResponse::Mode;

// The three paths differ, so one fake server can play the three providers and requests_to can
// still tell them apart.
constexpr const char* kEastmoneyPath = "/api/qt/stock/kline/get";
constexpr const char* kTencentPath = "/appstock/app/fqkline/get";
constexpr const char* kSinaPath = "/quotes_service/api/json_v2.php/CN_MarketData.getKLineData";

constexpr const char* kEastmoneyBars =
    R"({"rc":0,"data":{"code":"600519","klines":["2024-05-06,1710.00,1720.50,1725.00,1705.00,31234,5.36e9,0.25",)"
    R"("2024-05-07,1720.50,1699.00,1722.00,1690.10,28000,4.76e9,0.22"]}})";
// A well-formed reply without bars. It is not a transport failure, but it still has to hand the
// race over to the backups.
constexpr const char* kEastmoneyNull = R"({"rc":102,"data":null})";
// Sina's volume of 3123400 differs from the 31234 in the other two replies, so a test can tell
// from the volume that this provider's bar was used.
constexpr const char* kSinaBars =
    R"([{"day":"2024-05-06 15:00:00","open":"1710.000","high":"1725.000","low":"1705.000","close":"1720.500",)"
    R"("volume":"3123400"}])";
constexpr const char* kTencentNoBars = R"({"code":0,"msg":"","data":{}})";

// The symbol is a key inside the reply and the parser looks the series up by it, so it must match
// the code being fetched.
std::string tencent_bars(const std::string& symbol) {
  return R"({"code":0,"data":{")" + symbol + R"(":{"qfqday":[["2024-05-06","1710.00","1720.50","1725.00","1705.00","31234.000"]]}}})";
}

KlineEndpoints endpoints_at(const FakeServer& server) {
  net::HttpTiming timing;
  // Longer than the 2 s head start, so a stalled primary attempt is still open when the backup
  // branch begins.
  timing.attempt_timeout = 5000ms;
  // Each provider takes an origin followed by its Referer, in the order Eastmoney, Tencent, Sina.
  // The origins are the same server here; the Referers differ so that a mix-up would show.
  return KlineEndpoints{server.origin(), "https://quote.example.test/", server.origin(), "https://gu.example.test/",
                        server.origin(), "https://finance.example.test/", timing};
}

std::chrono::milliseconds since(testing::Clock::time_point start, testing::Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t - start);
}

TEST(FetchKline, UnrecognisedCodeFailsWithoutAnyRequest) {
  FakeServer server;
  // The wildcard would answer and log any request, so an empty log at the end means the code was
  // turned down before anything was sent.
  server.route("/*", FakeResponse::json(kEastmoneyBars));
  // Upper case, another prefix, an index name that is not accepted, one digit too few, one too
  // many, and empty.
  for (const char* code : {"SH600519", "bj830799", "int_hsi", "sh60051", "sh6005190", ""}) {
    SCOPED_TRACE(code);
    auto bars = run_task(fetch_kline(endpoints_at(server), code, "day", 100));
    ASSERT_FALSE(bars);
    EXPECT_EQ(bars.error(), std::string("无法识别的代码: ") + code);
  }
  EXPECT_TRUE(server.requests().empty());
}

// Every case runs in its own io_context task at the same time, so the 2 s head start is paid once.
TEST(FetchKline, RequestsCarryPeriodCodesEffectiveCountAndReferers) {
  // The queries are compared as whole strings, so the order of parameters counts as well as their
  // values.
  struct Case {
    const char* code;
    const char* period;
    std::uint32_t count;
    const char* eastmoney_query;
    const char* tencent_query;
    const char* sina_query;
  };
  // Counts are held to 20 through 300: 5 and 0 become 20, 1000 and 301 become 300, and 250 passes
  // unchanged. Periods match exactly, so "WEEK", "1d" and the empty string fall back to day, with
  // klt=101 and scale=240. An sh code gets secid prefix 1 and an sz code 0, while the int_ names
  // map to 100.DJIA and 100.NDX for Eastmoney and go to the other two as they are.
  const Case cases[] = {
      {"sh600519", "day", 250,
       "secid=1.600519&fields1=f1,f2,f3,f4,f5,f6&fields2=f51,f52,f53,f54,f55,f56,f57,f61&klt=101&fqt=1&end=20500101&lmt=250",
       "param=sh600519,day,,,250,qfq", "symbol=sh600519&scale=240&ma=no&datalen=250"},
      {"sz000001", "week", 5,
       "secid=0.000001&fields1=f1,f2,f3,f4,f5,f6&fields2=f51,f52,f53,f54,f55,f56,f57,f61&klt=102&fqt=1&end=20500101&lmt=20",
       "param=sz000001,week,,,20,qfq", "symbol=sz000001&scale=1680&ma=no&datalen=20"},
      {"sh600519", "month", 1000,
       "secid=1.600519&fields1=f1,f2,f3,f4,f5,f6&fields2=f51,f52,f53,f54,f55,f56,f57,f61&klt=103&fqt=1&end=20500101&lmt=300",
       "param=sh600519,month,,,300,qfq", "symbol=sh600519&scale=7200&ma=no&datalen=300"},
      {"sh600519", "WEEK", 20,
       "secid=1.600519&fields1=f1,f2,f3,f4,f5,f6&fields2=f51,f52,f53,f54,f55,f56,f57,f61&klt=101&fqt=1&end=20500101&lmt=20",
       "param=sh600519,day,,,20,qfq", "symbol=sh600519&scale=240&ma=no&datalen=20"},
      {"sz300750", "1d", 300,
       "secid=0.300750&fields1=f1,f2,f3,f4,f5,f6&fields2=f51,f52,f53,f54,f55,f56,f57,f61&klt=101&fqt=1&end=20500101&lmt=300",
       "param=sz300750,day,,,300,qfq", "symbol=sz300750&scale=240&ma=no&datalen=300"},
      {"int_dji", "day", 301,
       "secid=100.DJIA&fields1=f1,f2,f3,f4,f5,f6&fields2=f51,f52,f53,f54,f55,f56,f57,f61&klt=101&fqt=1&end=20500101&lmt=300",
       "param=int_dji,day,,,300,qfq", "symbol=int_dji&scale=240&ma=no&datalen=300"},
      {"int_nasdaq", "", 0,
       "secid=100.NDX&fields1=f1,f2,f3,f4,f5,f6&fields2=f51,f52,f53,f54,f55,f56,f57,f61&klt=101&fqt=1&end=20500101&lmt=20",
       "param=int_nasdaq,day,,,20,qfq", "symbol=int_nasdaq&scale=240&ma=no&datalen=20"},
  };
  constexpr std::size_t kCases = std::size(cases);
  // One server per case keeps the request logs apart. Holding them by pointer lets the vector grow
  // while earlier servers stay in place.
  std::vector<std::unique_ptr<FakeServer>> servers;
  // Sized before any task starts, because each task stores into its own slot and the slots must
  // not move.
  std::vector<std::optional<Result<KlineList>>> results(kCases);
  boost::asio::io_context io;
  for (std::size_t i = 0; i < kCases; ++i) {
    auto& server = *servers.emplace_back(std::make_unique<FakeServer>());
    // The first two providers answer without bars so that the fetch goes on to Sina, which lets
    // one run check the three queries.
    server.route(kEastmoneyPath, FakeResponse::json(kEastmoneyNull));
    server.route(kTencentPath, FakeResponse::json(kTencentNoBars));
    server.route(kSinaPath, FakeResponse::json(kSinaBars));
    // This only queues the task; nothing is fetched until io.run(). The handler receives a null
    // exception pointer when the coroutine ended without throwing.
    boost::asio::co_spawn(io,
                          testing::store_result(fetch_kline(endpoints_at(server), cases[i].code, cases[i].period,
                                                            cases[i].count),
                                                results[i]),
                          [](std::exception_ptr e) { EXPECT_FALSE(static_cast<bool>(e)); });
  }
  // Returns once no task has work left, so the slots can be read below without locking.
  io.run();

  for (std::size_t i = 0; i < kCases; ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(std::string(c.code) + " " + c.period + " " + std::to_string(c.count));
    // There are two layers to check: the slot was filled at all, and the result in it is a
    // success.
    ASSERT_TRUE(results[i] && *results[i]) << (results[i] ? results[i]->error() : "no result");
    ASSERT_EQ((*results[i])->size(), 1u);
    EXPECT_EQ((*results[i])->front().date, "2024-05-06");  // Sina's bar

    const auto eastmoney = servers[i]->requests_to(kEastmoneyPath);
    const auto tencent = servers[i]->requests_to(kTencentPath);
    const auto sina = servers[i]->requests_to(kSinaPath);
    ASSERT_EQ(eastmoney.size(), 1u);
    ASSERT_EQ(tencent.size(), 1u);
    ASSERT_EQ(sina.size(), 1u);
    EXPECT_EQ(eastmoney[0].query, c.eastmoney_query);
    EXPECT_EQ(tencent[0].query, c.tencent_query);
    EXPECT_EQ(sina[0].query, c.sina_query);
    EXPECT_EQ(eastmoney[0].header("Referer"), "https://quote.example.test/");
    EXPECT_EQ(tencent[0].header("Referer"), "https://gu.example.test/");
    EXPECT_EQ(sina[0].header("Referer"), "https://finance.example.test/");
    EXPECT_EQ(eastmoney[0].header("User-Agent"), net::kMobileUserAgent);
  }
}

TEST(FetchKline, EmptyPrimaryWaitsForHeadStartThenTencentThenSina) {
  FakeServer server;
  // The empty answer is in after 300 ms, yet Tencent is expected no sooner than 2000 ms. An early
  // empty reply does not shorten the head start.
  server.route(kEastmoneyPath, FakeResponse::json(kEastmoneyNull).after(300ms));
  server.route(kTencentPath, FakeResponse::json(kTencentNoBars));
  server.route(kSinaPath, FakeResponse::json(kSinaBars));
  const auto start = testing::Clock::now();
  auto bars = run_task(fetch_kline(endpoints_at(server), "sh600519", "day", 100));
  ASSERT_TRUE(bars) << bars.error();
  ASSERT_EQ(bars->size(), 1u);
  // This volume occurs only in Sina's reply, so the bar came from the last provider in the chain.
  EXPECT_DOUBLE_EQ(bars->front().volume, 3123400);

  const auto eastmoney = server.requests_to(kEastmoneyPath);
  const auto tencent = server.requests_to(kTencentPath);
  const auto sina = server.requests_to(kSinaPath);
  ASSERT_EQ(eastmoney.size(), 1u);
  ASSERT_EQ(tencent.size(), 1u);
  ASSERT_EQ(sina.size(), 1u);
  EXPECT_LT(since(start, eastmoney[0].arrived), 1000ms);
  EXPECT_GE(since(start, tencent[0].arrived), 2000ms);
  EXPECT_LT(since(start, tencent[0].arrived), 4000ms);  // guards against a runaway wait only
  // The backups run one after the other: Sina is asked once Tencent has come back without bars.
  EXPECT_GE(sina[0].arrived, tencent[0].arrived);
}

TEST(FetchKline, TencentBarsMeanSinaIsNeverAsked) {
  FakeServer server;
  server.route(kEastmoneyPath, FakeResponse::json(kEastmoneyNull).after(300ms));
  server.route(kTencentPath, FakeResponse::json(tencent_bars("sz000001")));
  // Sina is given usable bars on purpose, so that asking it by mistake would succeed and be seen
  // in the log instead of failing quietly.
  server.route(kSinaPath, FakeResponse::json(kSinaBars));
  auto bars = run_task(fetch_kline(endpoints_at(server), "sz000001", "day", 100));
  ASSERT_TRUE(bars) << bars.error();
  ASSERT_EQ(bars->size(), 1u);
  // The volume marks the bar as Tencent's. Its row carries no amount, which is then reported as 0.
  EXPECT_DOUBLE_EQ(bars->front().volume, 31234);
  EXPECT_DOUBLE_EQ(bars->front().amount, 0);
  EXPECT_EQ(server.requests_to(kTencentPath).size(), 1u);
  EXPECT_TRUE(server.requests_to(kSinaPath).empty());
}

TEST(FetchKline, PrimaryAnsweringWithinHeadStartIsTheOnlyProviderContacted) {
  FakeServer server;
  // One second is slow but still inside the 2 s head start, so the backups must not be contacted.
  server.route(kEastmoneyPath, FakeResponse::json(kEastmoneyBars).after(1000ms));
  server.route(kTencentPath, FakeResponse::json(tencent_bars("sh600519")));
  server.route(kSinaPath, FakeResponse::json(kSinaBars));
  const auto start = testing::Clock::now();
  auto bars = run_task(fetch_kline(endpoints_at(server), "sh600519", "week", 60));
  const auto answered = testing::Clock::now();
  ASSERT_TRUE(bars) << bars.error();
  // Two bars can only be Eastmoney's, since the other two replies hold one each.
  ASSERT_EQ(bars->size(), 2u);
  EXPECT_EQ(bars->back().date, "2024-05-07");
  EXPECT_DOUBLE_EQ(bars->back().turnover, 0.22);
  // The waiting backup branch is abandoned, not awaited: the answer comes before its start.
  EXPECT_LT(since(start, answered), 2000ms);
  // The answer took at least 1000 ms, so after this sleep at least 2500 ms have passed since the
  // start. A backup branch that was still alive would have sent its request at 2000 ms and would
  // be in the log.
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_TRUE(server.requests_to(kTencentPath).empty());
  EXPECT_TRUE(server.requests_to(kSinaPath).empty());
}

TEST(FetchKline, BackupWinningDropsTheUnfinishedPrimaryRequest) {
  FakeServer server;
  // The primary never completes its reply, so the fetch can only finish through Tencent. Sina
  // needs no route because Tencent has bars.
  server.route(kEastmoneyPath, FakeResponse::misbehave(Mode::stall));
  server.route(kTencentPath, FakeResponse::json(tencent_bars("sh600519")));
  auto bars = run_task(fetch_kline(endpoints_at(server), "sh600519", "day", 100));
  ASSERT_TRUE(bars) << bars.error();
  EXPECT_EQ(bars->front().date, "2024-05-06");
  EXPECT_EQ(server.requests_to(kEastmoneyPath).size(), 1u);
  // The connection check applies only where the client really closes a dropped connection. The
  // server notices the close some time later, hence a wait with a limit instead of an immediate
  // check.
  if (testing::client_closes_dropped_connections()) {
    EXPECT_TRUE(server.wait_for_no_connections(3000ms));
  }
}

TEST(FetchKline, NoBarsAnywhereIsTheThreeSourceFailure) {
  FakeServer server;
  // Three different ways of having no bars: a blank body, an HTTP error page and a JSON null. They
  // end in one shared message and not in the error of any single provider.
  server.route(kEastmoneyPath, FakeResponse::text(" "));
  server.route(kTencentPath, FakeResponse::status_page(500, "<html>error</html>"));
  server.route(kSinaPath, FakeResponse::json("null"));
  auto bars = run_task(fetch_kline(endpoints_at(server), "sh600519", "day", 100));
  ASSERT_FALSE(bars);
  EXPECT_EQ(bars.error(), kKlineFailedText);
  // The literal is checked next to the constant so that a change to the wording has to be made
  // here too.
  EXPECT_EQ(bars.error(), "K线获取失败（东财/腾讯/新浪三源均未取到，请稍后重试）");
  EXPECT_EQ(server.requests_to(kEastmoneyPath).size(), 3u);  // blank body: HttpFetcher retries
  // The error status is not retried, unlike the blank body above.
  EXPECT_EQ(server.requests_to(kTencentPath).size(), 1u);
  EXPECT_EQ(server.requests_to(kSinaPath).size(), 1u);
}

}  // namespace
}  // namespace kitefin::kline
