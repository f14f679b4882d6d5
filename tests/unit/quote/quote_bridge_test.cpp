// The quote commands end to end: the real program in browser mode, pointed at fake providers.
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "fixtures/build_paths.h"
#include "fixtures/fake_server.h"
#include "fixtures/quote_fixtures.h"
#include "fixtures/serve_process.h"

namespace kitefin {
namespace {

using testing::FakeResponse;
using testing::FakeServer;

// Starts a fresh program for each test, with its own data directory and a fake provider that
// records the requests it receives.
class QuoteBridge : public ::testing::Test {
 protected:
  // The configuration has to be on disk before the process starts, and the provider must already
  // have an origin to write into it.
  void SetUp() override {
    const auto dir = data_home_.path() / "com.kitefin.orla";
    std::filesystem::create_directories(dir);
    nlohmann::json config{{"origins",
                           {{"sina_quote", provider_.origin()},
                            {"eastmoney_push", provider_.origin()},
                            {"eastmoney_search", provider_.origin()},
                            {"sina_web", "https://finance.sina.com.cn"}}},
                          {"tokens", {{"search", "FEDCBA9876543210FEDCBA9876543210"}}}};
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the program is launched on the next line.
    std::ofstream(dir / "config.json") << config.dump();
    serve_ = std::make_unique<testing::ServeProcess>(testing::kitefin_binary(), data_home_.path());
    ASSERT_TRUE(serve_->started());
  }

  // Parsing is told not to throw. A malformed answer becomes a discarded value, so the checks on
  // "ok" fail and print it instead of ending the test with an exception.
  nlohmann::json call(const std::string& command, const nlohmann::json& arguments) {
    const std::string body = serve_->call(command, arguments.dump());
    return nlohmann::json::parse(body, nullptr, false);
  }

  // Members are destroyed in reverse order, so the process goes first, then the provider it talks
  // to, and last the directory it stores its data in.
  testing::TempDir data_home_;
  FakeServer provider_;
  std::unique_ptr<testing::ServeProcess> serve_;
};

TEST_F(QuoteBridge, FetchQuotesFromBothSources) {
  // The Sina answer is served in GBK, so the Chinese name checked below also proves the conversion
  // to UTF-8.
  provider_.route("/list=*", FakeResponse::text(testing::to_gbk(testing::kSinaListAnswer), "text/javascript"));
  provider_.route("/api/qt/ulist.np/get", FakeResponse::json(std::string(testing::kEastmoneyUlistAnswer)));

  const auto sina = call("fetch_quotes", {{"source", "sina"}, {"codes", {"sh600519", "sz000001", "int_dji"}}});
  ASSERT_TRUE(sina.contains("ok")) << sina.dump();
  // Three codes were asked for and two records come back, so a code can drop out without failing
  // the whole call.
  ASSERT_EQ(sina["ok"].size(), 2u);
  EXPECT_EQ(sina["ok"][0]["code"], "sh600519");
  EXPECT_EQ(sina["ok"][0]["name"], "贵州茅台");
  EXPECT_EQ(sina["ok"][0]["source"], "sina");

  // nlohmann::json sorts object keys when it parses, so the key order can only be checked on the
  // raw text.
  const std::string raw = serve_->call("fetch_quotes", R"({"source":"sina","codes":["sh600519"]})");
  EXPECT_TRUE(raw.starts_with(R"({"ok":[{"code":"sh600519","name":"贵州茅台","price":1710.5,"prev_close":1690.0,)"
                              R"("change":20.5,"change_pct":)")) << raw;

  const auto east = call("fetch_quotes", {{"source", "eastmoney"}, {"codes", {"sh600519"}}});
  ASSERT_TRUE(east.contains("ok")) << east.dump();
  // Records from this source carry the bare six digits, without the sh prefix used in the request.
  EXPECT_EQ(east["ok"][0]["code"], "600519");
  EXPECT_EQ(east["ok"][0]["price"], 1710.5);

  const auto requests = provider_.requests();
  // One request per fetch_quotes call: the parsed Sina call, the raw Sina call and then the
  // Eastmoney call, which is why its query is at index 2.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].target, "/list=sh600519,sz000001,int_dji");
  EXPECT_EQ(requests[0].header("Referer"), "https://finance.sina.com.cn");
  EXPECT_EQ(requests[2].query, "fields=f2,f3,f4,f5,f6,f12,f14,f15,f16,f17,f18&secids=1.600519");
}

TEST_F(QuoteBridge, ErrorsListingAndSearch) {
  provider_.route("/api/suggest/get", FakeResponse::json(std::string(testing::kEastmoneySearchAnswer)));
  // Source ids are case-sensitive, and the message repeats the id as it was given.
  EXPECT_EQ(call("fetch_quotes", {{"source", "Sina"}, {"codes", {"sh600519"}}}).dump(), R"({"err":"未知数据源: Sina"})");
  EXPECT_EQ(call("fetch_quotes", {{"source", "eastmoney"}, {"codes", nlohmann::json::array()}}).dump(),
            R"({"err":"没有可识别的代码"})");
  EXPECT_EQ(call("list_sources", nlohmann::json::object()).dump(),
            R"({"ok":[{"id":"sina","name":"新浪财经"},{"id":"eastmoney","name":"东方财富"}]})");
  // Raw answer: the record keeps its key order on the wire.
  const std::string hits = serve_->call("search_stocks", R"({"keyword":"茅台"})");
  EXPECT_TRUE(hits.starts_with(R"({"ok":[{"code":"sh600519","name":"贵州茅台","market":"沪A"},)")) << hits;
  // The keyword is sent as percent-encoded UTF-8, three bytes for each of its two characters, and
  // the token is the one SetUp wrote to config.json.
  EXPECT_EQ(provider_.requests().back().query,
            "input=%E8%8C%85%E5%8F%B0&type=14&token=FEDCBA9876543210FEDCBA9876543210&count=10");
}

}  // namespace
}  // namespace kitefin
