// The per-stock commands are registered and answer through the browser-mode bridge.
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "fixtures/build_paths.h"
#include "fixtures/fake_server.h"
#include "fixtures/serve_process.h"

namespace kitefin {
namespace {

using testing::FakeResponse;
using testing::FakeServer;

// Runs the real binary against a fake provider and checks the envelope: results under ok, messages
// under err.
TEST(StockDataBridge, CommandsAnswerRecordsOrMessages) {
  FakeServer provider;
  provider.route("/api/qt/stock/get",
                 FakeResponse::json(R"({"data":{"f84":100,"f85":50,"f116":2000,"f117":1000,"f162":20,"f167":2}})"));
  provider.route("/api/qt/ulist.np/get", FakeResponse::json(R"({"data":{"diff":[{"f12":"600519","f14":"贵州茅台"}]}})"));
  // Declared before the process, as is the provider, so both are destroyed after it and stay
  // available while it runs.
  testing::TempDir data_home;
  const auto dir = data_home.path() / "com.kitefin.orla";
  std::filesystem::create_directories(dir);
  nlohmann::json config{{"origins",
                         {{"eastmoney_push", provider.origin()},
                          {"eastmoney_fflow", provider.origin()},
                          {"eastmoney_f10", provider.origin()},
                          {"tencent_quote", provider.origin()}}}};
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the process below is started.
  std::ofstream(dir / "config.json") << config.dump();
  testing::ServeProcess serve(testing::kitefin_binary(), data_home.path());
  ASSERT_TRUE(serve.started());

  // Compared as text, so key order and the .0 on whole numbers count here; the err replies below
  // are parsed first.
  EXPECT_EQ(serve.call("fetch_share_info", R"({"code":"sh600519"})"),
            R"({"ok":{"total_shares":100.0,"float_shares":50.0,"total_cap":2000.0,"float_cap":1000.0,"pe":20.0,"pb":2.0}})");
  const auto flow = nlohmann::json::parse(serve.call("fetch_fund_flow", R"({"code":"sh600519"})"));
  EXPECT_EQ(flow["ok"]["name"], "贵州茅台") << flow.dump();
  EXPECT_EQ(nlohmann::json::parse(serve.call("fetch_stock_boards", R"({"code":"600519"})")),
            (nlohmann::json{{"err", "无法识别代码: 600519"}}));
  // No route is set up for flow history, so the expected outcome is the empty-parse message.
  EXPECT_EQ(nlohmann::json::parse(serve.call("fetch_flow_history", R"({"code":"sh600519","days":5})")),
            (nlohmann::json{{"err", "历史资金流解析为空"}}));
  // Leaving out days must give an error reply; its wording is left open.
  EXPECT_TRUE(nlohmann::json::parse(serve.call("fetch_flow_history", R"({"code":"sh600519"})")).contains("err"));
}

}  // namespace
}  // namespace kitefin
