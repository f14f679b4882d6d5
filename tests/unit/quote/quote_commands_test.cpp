// The quote commands over the assembled sources, and the stock search, against fake providers
// over loopback.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/quote_sources.h"
#include "fixtures/fake_server.h"
#include "fixtures/quote_providers.h"
#include "fixtures/quote_fixtures.h"
#include "fixtures/run_task.h"
#include "quote/quote_commands.h"
#include "quote/search.h"

namespace kitefin::quote {
namespace {

using namespace std::chrono_literals;
using testing::FakeResponse;
using testing::FakeServer;
using testing::header_names;
using testing::quote_providers_at;
using testing::run_task;
using Mode = FakeResponse::Mode;

// Runs a registered command whichever way it was registered: a sync handler is called directly, an
// async one is driven to completion by run_task. An unknown name becomes an ordinary command
// error, so a test sees a failed result and not a null dereference.
CommandResult call(const CommandRegistry& registry, const char* command, Json arguments) {
  const auto* entry = registry.find(command);
  if (!entry) return CommandError("no such command");
  if (entry->kind == CommandRegistry::Kind::sync) return entry->sync(arguments, CallContext{});
  return run_task(entry->async(arguments, CallContext{}));
}

TEST(SourceRegistry, ListsSinaFirstAndMatchesIdsExactly) {
  FakeServer server;
  CommandRegistry registry;
  register_quote_commands(registry, make_quote_sources(quote_providers_at(server)), quote_providers_at(server));
  auto listing = call(registry, "list_sources", Json::object());
  ASSERT_TRUE(listing);
  EXPECT_EQ(listing->dump(), R"([{"id":"sina","name":"新浪财经"},{"id":"eastmoney","name":"东方财富"}])");
  // Ids are matched without trimming or case folding, so near misses fail just like an unknown
  // source.
  for (const char* id : {"Sina", "SINA", " sina", "tencent", ""}) {
    auto result = call(registry, "fetch_quotes", Json{{"source", id}, {"codes", {"sh600519"}}});
    ASSERT_FALSE(result) << id;
    EXPECT_EQ(result.error(), std::string("未知数据源: ") + id);
  }
  // Neither listing the sources nor rejecting an unknown id may reach the network.
  EXPECT_TRUE(server.requests().empty());
}

// Calls the search directly, without the registry, using a fixed token that the expected queries
// repeat and a two-second timeout.
Result<std::vector<SearchHit>> search(const FakeServer& server, std::string keyword) {
  return run_task(search_stocks(server.origin(), "0123456789ABCDEF0123456789ABCDEF", std::move(keyword), 2000ms));
}

TEST(StockSearch, SendsTheFormEncodedQueryAndFilters) {
  FakeServer server;
  server.route("/api/suggest/get", FakeResponse::json(std::string(testing::kEastmoneySearchAnswer)));
  auto hits = search(server, "贵州 茅台");
  ASSERT_TRUE(hits) << hits.error();
  ASSERT_EQ(hits->size(), 3u);
  EXPECT_EQ((*hits)[0].code, "sh600519");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/api/suggest/get");
  // Form encoding turns the space between the two words into "+", not %20, and leaves the
  // parameters in a fixed order.
  EXPECT_EQ(requests[0].query,
            "input=%E8%B4%B5%E5%B7%9E+%E8%8C%85%E5%8F%B0&type=14&token=0123456789ABCDEF0123456789ABCDEF&count=10");
  // The request carries no header besides Host, so a default header added by the HTTP client would
  // fail here.
  EXPECT_EQ(header_names(requests[0]), (std::vector<std::string>{"Host"}));
}

// Three failures with three outcomes: a failed request gets the search prefix, a body cut short
// gives an error without it, and a complete answer that is not JSON counts as no hits.
TEST(StockSearch, FailureShapes) {
  FakeServer server;
  server.route("/api/suggest/get", FakeResponse::misbehave(Mode::drop));
  auto dropped = search(server, "gzmt");
  ASSERT_FALSE(dropped);
  EXPECT_TRUE(dropped.error().starts_with("搜索请求失败: ")) << dropped.error();
  // The prefix alone is not enough; some detail of the cause must follow it.
  EXPECT_GT(dropped.error().size(), std::string("搜索请求失败: ").size());

  auto cut = FakeResponse::json(std::string(testing::kEastmoneySearchAnswer));
  // Same valid body as in the success case, but the transfer ends early, so the error must come
  // from the transfer and not from the parser.
  cut.mode = Mode::truncated;
  server.route("/api/suggest/get", cut);
  auto truncated = search(server, "gzmt");
  ASSERT_FALSE(truncated);
  EXPECT_FALSE(truncated.error().starts_with("搜索请求失败")) << truncated.error();
  EXPECT_NE(truncated.error().find("transfer closed"), std::string::npos) << truncated.error();

  // The route is replaced again, this time by a complete HTML page with status 500. The status
  // does not turn the search into an error.
  server.route("/api/suggest/get", FakeResponse::status_page(500, "<html>busy</html>"));
  auto not_json = search(server, "");
  ASSERT_TRUE(not_json);
  EXPECT_TRUE(not_json->empty());
  // An empty keyword is still sent, with an empty input value.
  EXPECT_EQ(server.requests().back().query, "input=&type=14&token=0123456789ABCDEF0123456789ABCDEF&count=10");
}

TEST(QuoteCommands, AnswerAsJsonRecords) {
  FakeServer server;
  server.route("/list=*", FakeResponse::text(testing::to_gbk(testing::kSinaListAnswer), "text/plain"));
  server.route("/api/suggest/get", FakeResponse::json(std::string(testing::kEastmoneySearchAnswer)));
  CommandRegistry registry;
  // The sources and the search command each receive the provider settings, both pointing at the
  // same fake server.
  register_quote_commands(registry, make_quote_sources(quote_providers_at(server)), quote_providers_at(server));
  auto quotes = call(registry, "fetch_quotes", Json{{"source", "sina"}, {"codes", {"sh600519", "int_dji"}}});
  ASSERT_TRUE(quotes) << quotes.error();
  ASSERT_EQ(quotes->size(), 2u);
  // Only the start of the record is compared, which covers the key order and the decoded name
  // without pinning every figure.
  EXPECT_TRUE((*quotes)[0].dump().starts_with(R"({"code":"sh600519","name":"贵州茅台","price":1710.5,)"))
      << (*quotes)[0].dump();
  // An empty code list is an error for this source, not an empty success.
  auto empty = call(registry, "fetch_quotes", Json{{"source", "eastmoney"}, {"codes", Json::array()}});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "没有可识别的代码");
  auto hits = call(registry, "search_stocks", Json{{"keyword", "茅台"}});
  ASSERT_TRUE(hits);
  EXPECT_EQ((*hits)[0].dump(), R"({"code":"sh600519","name":"贵州茅台","market":"沪A"})");
}

}  // namespace
}  // namespace kitefin::quote
