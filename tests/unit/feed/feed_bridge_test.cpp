// The news and sentiment commands are registered and answer through the browser-mode bridge.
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

// Runs the whole command path: one fake provider stands in for the news and quote origins, a
// config file in a temporary data home points the application at it, and a served process answers
// calls by command name. Each answer is a JSON string holding either "ok" or "err". The config
// must be on disk before the process starts, and the provider must outlive the calls.
TEST(FeedBridge, CommandsAnswerRecordsOrMessages) {
  FakeServer provider;
  provider.route("/api/cache", FakeResponse::json(R"({"errno":0,"data":{"roll_data":[{"title":"电报","ctime":1717646400,"id":5}]}})"));
  provider.route("/api/qt/ulist.np/get", FakeResponse::json(R"({"data":{"diff":[{"f12":"600519","f14":"贵州茅台","f2":150000,"f3":100},)"
                                                           R"({"f12":"000001","f14":"平安银行","f2":1100,"f3":100}]}})"));
  provider.route("/comm/web/getListInfo",
                 FakeResponse::json(R"({"data":{"list":[{"Art_Title":"年报","Art_ShowTime":"2024-06-06 09:30:00"}]}})"));
  testing::TempDir data_home;
  const auto dir = data_home.path() / "com.kitefin.orla";
  std::filesystem::create_directories(dir);
  nlohmann::json config{{"origins",
                         {{"cls_telegraph", provider.origin()},
                          {"cls_web", "https://cls.example.test"},
                          {"eastmoney_push", provider.origin()},
                          {"eastmoney_stocknews", provider.origin()}}}};
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // process below is started.
  std::ofstream(dir / "config.json") << config.dump();
  testing::ServeProcess serve(testing::kitefin_binary(), data_home.path());
  ASSERT_TRUE(serve.started());

  EXPECT_EQ(serve.call("fetch_news", "{}"),
            R"({"ok":[{"time":"12:00","txt":"电报","tag":"","stocks":[],"url":"https://cls.example.test/detail/5"}]})");
  EXPECT_EQ(serve.call("fetch_stock_news", R"({"codes":["sh600519"]})"),
            R"({"ok":[{"time":"2024-06-06 09:30:00","txt":"年报","tag":"贵州茅台","stocks":["1.600519"],"url":""}]})");
  EXPECT_EQ(serve.call("fetch_stock_news", R"({"codes":[]})"), R"({"ok":[]})");
  // Both moves are 100 ÷ 100 = 1.0, so the weighted mean is (0.35 + 0.25) ÷ 0.6 = 1 and the score
  // is 100·tanh(0.5) = 46.21.
  EXPECT_EQ(serve.call("fetch_sentiment", "{}"),
            R"({"ok":{"score":46.21,"label":"偏多乐观","components":[{"name":"贵州茅台","change_pct":1.0,"weight":0.35},)"
            R"({"name":"平安银行","change_pct":1.0,"weight":0.25}]}})");
  // A bare string where the code list belongs must come back as a message, not as an empty list.
  EXPECT_TRUE(nlohmann::json::parse(serve.call("fetch_stock_news", R"({"codes":"sh600519"})")).contains("err"));
}

}  // namespace
}  // namespace kitefin
