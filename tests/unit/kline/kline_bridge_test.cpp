// fetch_kline end to end: the real program in browser mode, pointed at a fake Eastmoney.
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

// Runs one good call and four bad ones against the same server process, then uses the provider's
// request count to show that the bad ones stopped before the network.
TEST(KlineBridge, FetchKlineIsRegisteredAndAnswersBarsInKeyOrder) {
  FakeServer provider;
  // The row's fields are date, open, close, high, low, volume, amount and turnover, so 11 must
  // come out as close and 12 as high.
  provider.route("/api/qt/stock/kline/get",
                 FakeResponse::json(R"({"data":{"klines":["2024-05-06,10.5,11,12,9,500,7000.5,1.25"]}})"));
  testing::TempDir data_home;
  const auto dir = data_home.path() / "com.kitefin.orla";
  std::filesystem::create_directories(dir);
  // The three K-line origins share one fake server, so a request meant for any of them lands in
  // the same log and would raise the count. The quote origin gets no request; it comes back as the
  // Referer with a slash added.
  nlohmann::json config{{"origins",
                         {{"eastmoney_kline", provider.origin()},
                          {"tencent_kline", provider.origin()},
                          {"sina_kline", provider.origin()},
                          {"eastmoney_quote_web", "https://quote.example.test"}}}};
  // The temporary stream closes at the end of this statement, so the config is fully written
  // before the program starts and reads it.
  std::ofstream(dir / "config.json") << config.dump();
  testing::ServeProcess serve(testing::kitefin_binary(), data_home.path());
  ASSERT_TRUE(serve.started());

  // The answer is compared as raw text, since parsing it would hide the key order and the form of
  // whole numbers such as 11.0.
  EXPECT_EQ(serve.call("fetch_kline", R"({"code":"sh600519","period":"day","count":5})"),
            R"({"ok":[{"date":"2024-05-06","open":10.5,"close":11.0,"high":12.0,"low":9.0,"volume":500.0,)"
            R"("amount":7000.5,"turnover":1.25}]})");
  const auto requests = provider.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("Referer"), "https://quote.example.test/");
  // The call asked for 5 bars, but the provider is asked for 20, the smallest count sent.
  EXPECT_NE(requests[0].query.find("&lmt=20"), std::string::npos) << requests[0].query;

  const auto unknown = nlohmann::json::parse(serve.call("fetch_kline", R"({"code":"SH600519","period":"day","count":5})"));
  EXPECT_EQ(unknown, (nlohmann::json{{"err", "无法识别的代码: SH600519"}}));
  // In turn: no count, a negative count and no period.
  for (const char* arguments : {R"({"code":"sh600519","period":"day"})", R"({"code":"sh600519","period":"day","count":-1})",
                                R"({"code":"sh600519","count":5})"}) {
    SCOPED_TRACE(arguments);
    const auto answer = nlohmann::json::parse(serve.call("fetch_kline", arguments));
    EXPECT_TRUE(answer.contains("err")) << answer.dump();
  }
  EXPECT_EQ(provider.requests().size(), 1u);
}

}  // namespace
}  // namespace kitefin
