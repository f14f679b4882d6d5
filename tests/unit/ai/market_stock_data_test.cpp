// The AI's market data comes from the providers through the market-data operations.
#include "ai/stock_data.h"

#include <gtest/gtest.h>

#include "fixtures/fake_server.h"
#include "fixtures/run_task.h"

namespace kitefin::ai {
namespace {

using testing::FakeResponse;
using testing::FakeServer;
using testing::run_task;

// Starts from the default configuration and redirects four origins to the fake server; every other
// origin keeps its default value.
ProviderConfig providers_at(const FakeServer& server) {
  ProviderConfig providers = default_provider_config();
  for (const char* key : {"eastmoney_push", "eastmoney_fflow", "eastmoney_f10", "tencent_quote"}) {
    providers.origins[key] = server.origin();
  }
  return providers;
}

TEST(MarketStockData, ShareCapitalAndFlowHistoryComeFromTheProviders) {
  FakeServer server;
  // The numbers differ from each other so that a mixed-up field shows: f84 becomes total_shares,
  // f117 float_cap and f167 pb.
  server.route("/api/qt/stock/get",
               FakeResponse::json(R"({"data":{"f84":100,"f85":50,"f116":2000,"f117":1000,"f162":20,"f167":2}})"));
  // A row is one comma-separated string. The first field is read as the date, the second as the
  // main flow and the twelfth, 1688.5, as the close.
  server.route("/api/qt/stock/fflow/daykline/get",
               FakeResponse::json(R"({"data":{"klines":["2024-05-06,-1200,1,2,3,4,-3.5,1,1,1,1,1688.5,1.2"]}})"));
  auto data = market_stock_data(providers_at(server));

  auto share = run_task(data->share_info("sh600519"));
  ASSERT_TRUE(share.ok()) << share.error();
  EXPECT_EQ(share->total_shares, 100);
  EXPECT_EQ(share->float_cap, 1000);
  EXPECT_EQ(share->pb, 2);

  auto flows = run_task(data->flow_history("sh600519", 5));
  ASSERT_TRUE(flows.ok()) << flows.error();
  // Five days are requested but one row exists, so one entry comes back. The assertion also guards
  // the front() calls below.
  ASSERT_EQ(flows->size(), 1U);
  EXPECT_EQ(flows->front().date, "2024-05-06");
  EXPECT_EQ(flows->front().main, -1200);
  EXPECT_EQ(flows->front().close, 1688.5);
  EXPECT_EQ(server.requests_to("/api/qt/stock/get").size(), 1U);
}

TEST(MarketStockData, DataSetsWithoutTheirCommandsStillCountAsMissing) {
  FakeServer server;
  auto data = market_stock_data(providers_at(server));
  auto report = run_task(data->financials("sh600519"));
  ASSERT_FALSE(report.ok());
  EXPECT_EQ(report.error(), "财务指标请求失败: 数据源尚未接入");
  // The error must arise before anything is sent, so the server sees no request.
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace kitefin::ai
