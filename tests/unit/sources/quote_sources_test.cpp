// The quote sources as the program assembles them, against fake providers over loopback.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/quote_sources.h"
#include "fixtures/fake_server.h"
#include "fixtures/quote_providers.h"
#include "fixtures/quote_fixtures.h"
#include "fixtures/run_task.h"

namespace kitefin::sources {
namespace {

using testing::FakeResponse;
using testing::FakeServer;
using testing::header_names;
using testing::kSinaWeb;
using testing::quote_providers_at;
using testing::run_task;
using Mode = FakeResponse::Mode;

// Looks a source up by id and runs its fetch task to the end. The result of find is dereferenced
// at once, so the id must be a registered one.
quote::QuoteList fetch(const quote::SourceRegistry& sources, const char* id, std::vector<std::string> codes) {
  return run_task(sources.find(id)->fetch(std::move(codes)));
}

TEST(SinaSource, OneRequestShapedAsTheServiceExpects) {
  FakeServer server;
  // The body is sent as real GBK bytes, so the Chinese name below comes out right only if the
  // source decodes before it parses.
  server.route("/list=*", FakeResponse::text(testing::to_gbk(testing::kSinaListAnswer), "text/javascript; charset=GBK"));
  const auto sources = make_quote_sources(quote_providers_at(server));
  auto quotes = fetch(*sources, "sina", {"sh600519", "sz000001", "int_dji"});
  ASSERT_TRUE(quotes) << quotes.error();
  ASSERT_EQ(quotes->size(), 2u);  // the overseas line is too short
  EXPECT_EQ((*quotes)[0].code, "sh600519");
  EXPECT_EQ((*quotes)[0].name, "贵州茅台");
  EXPECT_EQ((*quotes)[0].source, "sina");
  const auto requests = server.requests();
  // Three codes share one request; a source that asked once per code would show three here.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/list=sh600519,sz000001,int_dji");
  EXPECT_EQ(requests[0].header("Referer"), kSinaWeb);
  // Comparing the whole list also pins what is absent: a default User-Agent or Accept header would
  // fail the test.
  EXPECT_EQ(header_names(requests[0]), (std::vector<std::string>{"Host", "Referer"}));
}

TEST(SinaSource, DecodesByItsOwnRule) {
  // Each case sets the bytes of the body against what Content-Type claims about them. The label
  // has no say: a byte order mark means UTF-8 even under a gbk label, and without a mark the bytes
  // are read as GBK even under a utf-8 label.
  struct Case {
    const char* what;
    std::string body;
    std::string content_type;
  };
  // Six fields are the fewest that give a quote, so the line is just long enough for its name to
  // be checked.
  const std::string line = "var hq_str_sh600519=\"贵州茅台,1,2,3,4,5\";\n";
  const Case cases[] = {
      {"GBK labelled as UTF-8", testing::to_gbk(line), "text/plain; charset=utf-8"},
      {"GBK without a label", testing::to_gbk(line), "application/javascript"},
      {"UTF-8 with its mark", "\xEF\xBB\xBF" + line, "text/plain; charset=gbk"},
  };
  for (const auto& c : cases) {
    FakeServer server;
    server.route("/list=*", FakeResponse::text(c.body, c.content_type));
    auto quotes = fetch(*make_quote_sources(quote_providers_at(server)), "sina", {"sh600519"});
    ASSERT_TRUE(quotes && quotes->size() == 1) << c.what;
    EXPECT_EQ((*quotes)[0].name, "贵州茅台") << c.what;
  }
}

TEST(SinaSource, EmptyCodeListStillAsks) {
  // An empty list is not an error for this source, unlike the Eastmoney one, which fails before it
  // sends anything.
  FakeServer server;
  server.route("/list=*", FakeResponse::text(""));
  auto quotes = fetch(*make_quote_sources(quote_providers_at(server)), "sina", {});
  ASSERT_TRUE(quotes);
  EXPECT_TRUE(quotes->empty());
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].target, "/list=");
}

TEST(SinaSource, TransportFailureIsNotRetriedAndNotPrefixed) {
  FakeServer server;
  // The server takes the request but gives no answer, which surfaces as libcurl's "Empty reply"
  // text.
  server.route("/list=*", FakeResponse::misbehave(Mode::drop));
  auto quotes = fetch(*make_quote_sources(quote_providers_at(server)), "sina", {"sh600519"});
  ASSERT_FALSE(quotes);
  EXPECT_NE(quotes.error().find("Empty reply"), std::string::npos) << quotes.error();
  // The request reached the server, so a retry would be counted here as a second one.
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(SinaSource, GarbageAnswersGiveNoQuotes) {
  // None of these bodies holds a usable line. The last one has the marker and a quoted value, but
  // at most five fields, one short of the minimum.
  for (std::string body : {std::string("<html>500 Internal Server Error</html>"), std::string("\xFF\xFE\x00"),
                           std::string(100000, '"'), std::string("var hq_str_sh600519=\"\xA1\xFF\x81,1,2,3,4\";")}) {
    FakeServer server;
    // Status 500 does not turn into an error: the body is parsed all the same and simply yields no
    // quotes.
    server.route("/list=*", FakeResponse::status_page(500, body));
    auto quotes = fetch(*make_quote_sources(quote_providers_at(server)), "sina", {"sh600519"});
    ASSERT_TRUE(quotes);
    EXPECT_TRUE(quotes->empty());
  }
}

TEST(EastmoneySource, OneRequestWithTheExactQueryAndNoHeaders) {
  FakeServer server;
  server.route("/api/qt/ulist.np/get", FakeResponse::json(std::string(testing::kEastmoneyUlistAnswer)));
  // Five codes go in and three secids come out: sh600519 becomes 1.600519, sz000001 becomes
  // 0.000001 and int_dji becomes 100.DJIA. The upper-case and the bare form are dropped without
  // failing the rest.
  auto quotes = fetch(*make_quote_sources(quote_providers_at(server)), "eastmoney",
                      {"sh600519", "SH600519", "sz000001", "600519", "int_dji"});
  ASSERT_TRUE(quotes) << quotes.error();
  ASSERT_EQ(quotes->size(), 3u);
  EXPECT_EQ((*quotes)[0].code, "600519");
  EXPECT_EQ((*quotes)[0].source, "eastmoney");
  EXPECT_DOUBLE_EQ((*quotes)[0].price, 1710.5);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/api/qt/ulist.np/get");
  EXPECT_EQ(requests[0].query, "fields=f2,f3,f4,f5,f6,f12,f14,f15,f16,f17,f18&secids=1.600519,0.000001,100.DJIA");
  // No Referer goes to this provider, in contrast to the Sina request.
  EXPECT_EQ(header_names(requests[0]), (std::vector<std::string>{"Host"}));
}

TEST(EastmoneySource, NothingConvertibleFailsWithoutARequest) {
  FakeServer server;
  const auto sources = make_quote_sources(quote_providers_at(server));
  // An empty list and a list in which no code converts must end the same way, since both leave no
  // secids to ask for.
  for (const std::vector<std::string>& codes : {std::vector<std::string>{}, std::vector<std::string>{"SH600519", "600519"}}) {
    auto quotes = fetch(*sources, "eastmoney", codes);
    ASSERT_FALSE(quotes);
    EXPECT_EQ(quotes.error(), "没有可识别的代码");
  }
  // One server serves both rounds, so this covers them together: the error comes before any
  // connection.
  EXPECT_TRUE(server.requests().empty());
}

TEST(EastmoneySource, UnexpectedAnswersGiveAnEmptyList) {
  const FakeResponse answers[] = {
      FakeResponse::json(R"({"rc":0,"data":null})"),
      FakeResponse::status_page(404, "<html>not found</html>"),
      FakeResponse::json(R"({"data":{"diff":"none"}})"),
  };
  // An HTTP error page and JSON of the wrong shape both count as an answer without quotes; callers
  // see an empty list, not an error.
  for (const auto& answer : answers) {
    FakeServer server;
    server.route("/api/qt/ulist.np/get", answer);
    auto quotes = fetch(*make_quote_sources(quote_providers_at(server)), "eastmoney", {"sh600519"});
    ASSERT_TRUE(quotes) << answer.body;
    EXPECT_TRUE(quotes->empty()) << answer.body;
  }
}

TEST(EastmoneySource, OversizedAnswerIsAFailure) {
  FakeServer server;
  // Text that is not JSON would give an empty list, so a body of blanks can fail only because of
  // its size: 20 MiB against the limit of 8.
  server.route("/api/qt/ulist.np/get", FakeResponse::json(std::string(20 * 1024 * 1024, ' ')));
  auto quotes = fetch(*make_quote_sources(quote_providers_at(server)), "eastmoney", {"sh600519"});
  ASSERT_FALSE(quotes);
  EXPECT_EQ(quotes.error(), "响应过大（超过 8 MiB）");
}

}  // namespace
}  // namespace kitefin::sources
