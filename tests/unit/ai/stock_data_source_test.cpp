// The AI's market data comes from the providers through the market-data operations.
#include "ai/stock_data_source.h"

#include <gtest/gtest.h>

#include "fixtures/fake_server.h"
#include "fixtures/providers.h"
#include "fixtures/run_task.h"

namespace kitefin::ai {
namespace {

using testing::FakeResponse;
using testing::FakeServer;
using testing::run_task;

using testing::providers_at;

// Both calls ask for the same stock but read different paths. The numbers in the canned quote all
// differ, so a value taken from the wrong field would show up in the comparisons.
TEST(MarketStockData, ShareCapitalAndFlowHistoryComeFromTheProviders) {
  FakeServer server;
  server.route("/api/qt/stock/get",
               FakeResponse::json(R"({"data":{"f84":100,"f85":50,"f116":2000,"f117":1000,"f162":20,"f167":2}})"));
  // A row is one comma-separated string read by position: the date is column 1, the main flow of
  // -1200 column 2 and the close of 1688.5 column 12.
  server.route("/api/qt/stock/fflow/daykline/get",
               FakeResponse::json(R"({"data":{"klines":["2024-05-06,-1200,1,2,3,4,-3.5,1,1,1,1,1688.5,1.2"]}})"));
  auto data = market_stock_data(providers_at(server));

  auto share = run_task(data->share_info("sh600519"));
  ASSERT_TRUE(share.ok()) << share.error();
  EXPECT_EQ(share->total_shares, 100);
  EXPECT_EQ(share->float_cap, 1000);
  EXPECT_EQ(share->pb, 2);

  // Five entries are asked for but the provider has one; the result is that one row, without
  // padding or an error.
  auto flows = run_task(data->flow_history("sh600519", 5));
  ASSERT_TRUE(flows.ok()) << flows.error();
  ASSERT_EQ(flows->size(), 1U);
  EXPECT_EQ(flows->front().date, "2024-05-06");
  EXPECT_EQ(flows->front().main, -1200);
  EXPECT_EQ(flows->front().close, 1688.5);
  // The flow history must not fetch the quote again, so the single request is the one made by
  // share_info.
  EXPECT_EQ(server.requests_to("/api/qt/stock/get").size(), 1U);
}

TEST(MarketStockData, CandidatesFinancialsAndBillboardComeFromTheProviders) {
  FakeServer server;
  // The listing gives the bare code 600519 and a separate f13; the pool must turn them into the
  // prefixed form sh600519 used by the other calls.
  server.route("/api/qt/clist/get",
               FakeResponse::json(R"({"data":{"diff":[{"f2":1688.5,"f3":2.1,"f8":0.3,"f12":"600519","f13":1,)"
                                  R"("f14":"贵州茅台","f62":1.5e8}]}})"));
  // One billboard answer serves both the pool's code set and the stock's own listings.
  server.route("/api/data/v1/get",
               FakeResponse::json(R"({"success":true,"code":0,"result":{"data":[{"SECURITY_CODE":"600519",)"
                                  R"("TRADE_DATE":"2025-06-12 00:00:00","EXPLANATION":"日涨幅偏离值达7%",)"
                                  R"("BILLBOARD_NET_AMT":1.2e7,"BILLBOARD_BUY_AMT":5e7,"BILLBOARD_SELL_AMT":3.8e7}]}})"));
  server.route("/securities/api/data/v1/get",
               FakeResponse::json(R"({"success":true,"result":{"data":[{"REPORT_DATE_NAME":"2024三季报",)"
                                  R"("REPORT_DATE":"2024-09-30 00:00:00","TOTALOPERATEREVE":1.1e11,)"
                                  R"("PARENTNETPROFIT":6.0e10}]}})"));
  auto data = market_stock_data(providers_at(server));

  auto pool = run_task(data->candidate_pool());
  ASSERT_TRUE(pool.ok()) << pool.error();
  ASSERT_EQ(pool->size(), 1U);
  EXPECT_EQ(pool->front().code, "sh600519");
  // True because the billboard answer names the same SECURITY_CODE, so the pool has joined two
  // provider answers.
  EXPECT_TRUE(pool->front().on_lhb);

  auto report = run_task(data->financials("sh600519"));
  ASSERT_TRUE(report.ok()) << report.error();
  EXPECT_EQ(report->report, "2024三季报");
  EXPECT_EQ(report->net_profit, 6.0e10);
  // The canned report has no such figure. It must stay empty, since a zero would read as a real
  // result.
  EXPECT_FALSE(report->eps.has_value());

  auto billboard = run_task(data->billboard("sh600519"));
  ASSERT_TRUE(billboard.ok()) << billboard.error();
  ASSERT_EQ(billboard->size(), 1U);
  // The provider sends a time of day after the date, and only the first ten characters remain.
  EXPECT_EQ(billboard->front().date, "2025-06-12");
  EXPECT_EQ(billboard->front().net, 1.2e7);
}

}  // namespace
}  // namespace kitefin::ai
