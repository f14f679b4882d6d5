// The market-board and candidate commands are registered and answer through the browser-mode bridge.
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

TEST(MarketBoardsBridge, CommandsAnswerRecordsOrMessages) {
  FakeServer provider;
  provider.route("/api/qt/ulist.np/get", FakeResponse::json(R"({"data":{"diff":[{"f3":1.5,"f12":"BK0475","f14":"银行"}]}})"));
  provider.route("/fuyao/hot_list_data/out/hot_list/v1/stock", FakeResponse::json(R"({"data":{"stock_list":[]}})"));
  provider.route("/api/data/v1/get", [](const testing::RecordedRequest& request) {
    return request.query.find("RPT_DAILYBILLBOARD_DETAILSNEW") != std::string::npos
               ? FakeResponse::json(R"({"result":{"data":[{"SECURITY_CODE":"600000"}]}})")
               : FakeResponse::json(R"({"result":{"data":[{"TRADE_DATE":"2025-06-12","DEAL_AMT":100}]}})");
  });
  provider.route("/api/qt/clist/get",
                 FakeResponse::json(R"({"data":{"diff":[{"f2":5,"f3":1,"f8":2,"f12":"600000","f13":1,"f14":"浦发银行","f62":3}]}})"));
  testing::TempDir data_home;
  const auto dir = data_home.path() / "com.kitefin.orla";
  std::filesystem::create_directories(dir);
  nlohmann::json config{{"origins",
                         {{"eastmoney_push", provider.origin()},
                          {"eastmoney_datacenter", provider.origin()},
                          {"ths_hot", provider.origin()},
                          {"tencent_rank", provider.origin()}}},
                        {"tokens", {{"list", "00000000000000000000000000000000"}}}};
  std::ofstream(dir / "config.json") << config.dump();
  testing::ServeProcess serve(testing::kitefin_binary(), data_home.path());
  ASSERT_TRUE(serve.started());

  EXPECT_EQ(serve.call("fetch_sectors", "{}"), R"({"ok":[{"name":"银行","code":"BK0475","change_pct":1.5}]})");
  EXPECT_EQ(serve.call("fetch_hot_stocks", "{}"), R"({"err":"人气榜解析为空"})");
  EXPECT_EQ(serve.call("fetch_north_flow", "{}"), R"({"ok":[{"date":"2025-06-12","hu":1.0,"sz":1.0}]})");
  EXPECT_EQ(serve.call("fetch_candidates", "{}"),
            R"({"ok":[{"code":"sh600000","name":"浦发银行","price":5.0,"change_pct":1.0,"turnover":2.0,"main_flow":3.0,"on_lhb":true}]})");
  const auto rankings = provider.requests_to("/api/qt/clist/get");
  ASSERT_FALSE(rankings.empty());
  EXPECT_TRUE(rankings[0].query.ends_with("&ut=00000000000000000000000000000000")) << rankings[0].query;
}

}  // namespace
}  // namespace kitefin
