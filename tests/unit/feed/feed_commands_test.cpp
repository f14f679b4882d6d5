// News and sentiment operations against fake providers: requests as sent, fallbacks, messages.
#include "feed/feed_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <set>

#include "app/quote_sources.h"
#include "fixtures/fake_server.h"
#include "fixtures/providers.h"
#include "fixtures/run_task.h"

namespace kitefin::feed {
namespace {

using namespace std::chrono_literals;
using testing::FakeResponse;
using testing::FakeServer;
using testing::RecordedRequest;
using testing::run_task;
using Mode = FakeResponse::Mode;

// Drives the three feed operations over HTTP against a local fake server, checking both the result
// and the exact requests that reached it. General news asks the telegraph first and turns to fast
// news when that gives nothing usable. Stock news asks per security, takes tags from one quote
// request and merges the articles. Sentiment scores a quote request for four indices. Helpers
// build endpoints and a quote source from the same server, so a test has to create its server and
// routes before running an operation.
constexpr const char* kTelegraphPath = "/api/cache";
constexpr const char* kFastNewsPath = "/comm/web/getFastNewsList";
constexpr const char* kStockNewsPath = "/comm/web/getListInfo";
constexpr const char* kUlistPath = "/api/qt/ulist.np/get";
// Queries are compared as whole strings, so the field order here matters as much as the set of
// fields.
constexpr const char* kUlistFields = "fields=f2,f3,f4,f5,f6,f12,f14,f15,f16,f17,f18&secids=";

// Five elements, three usable. A title that is present but blank, including one made of an
// ideographic space, drops its element even when a brief or content exists. An empty or absent
// title lets the brief, then the content, supply the text. The last element also shows that a zero
// ctime gives no time and a zero id gives no link.
constexpr const char* kUsableTelegraph =
    R"({"errno":0,"data":{"roll_data":[)"
    R"({"title":"【央行】开展逆回购操作","ctime":1717646400,"subjects":[{"subject_name":"央行"}],"id":123,)"
    R"("stock_list":[{"StockID":"sh600519"}]},)"
    R"({"title":"  ","brief":"空白标题不取简讯","ctime":1717646460},)"
    R"({"title":"","brief":"沪指午后拉升","ctime":1717650000,"shareurl":"https://share.example.test/7","id":7},)"
    R"({"title":"\u3000","content":"也不取正文"},)"
    R"({"content":"只有正文","ctime":0,"id":0}]}})";

// The first item has no column, so its tag comes from titleColor 3; the second takes its tag from
// the column name and, having no code, gets no link.
constexpr const char* kFastNews =
    R"({"data":{"fastNewsList":[)"
    R"({"title":"东财快讯一","showTime":"2024-06-06 09:30:05","titleColor":3,"stockList":["1.600519"],"code":"202406061"},)"
    R"({"title":"东财快讯二","showTime":"2024-06-06 09:31:00","column":{"name":"公司"}}]}})";

// Uses the wall clock because req_trace is compared with it as milliseconds since the epoch; a
// steady clock would have an unrelated starting point.
std::int64_t unix_millis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Pauses of 1 ms keep retried requests from slowing the tests, while the 3 s limits leave a local
// server ample time to answer.
net::HttpTiming quick_timing() {
  return net::HttpTiming{.attempt_timeout = 3000ms, .first_pause = 1ms, .pause_step = 1ms, .one_shot_timeout = 3000ms};
}

// The web origins differ from the server's own origin and from one another, so an expected Referer
// or link shows which configured origin it was built from. The tests only compare them as text.
ProviderConfig feed_providers_at(const FakeServer& server) {
  auto providers = testing::providers_at(server);
  providers.origins["cls_web"] = "https://cls.example.test";
  providers.origins["eastmoney_724_web"] = "https://kuaixun.example.test";
  providers.origins["eastmoney_finance_web"] = "https://finance.example.test";
  providers.origins["eastmoney_quote_web"] = "https://quote.example.test";
  return providers;
}

// The timing can be replaced by a test that needs a shorter limit, as the stalled telegraph does.
FeedEndpoints endpoints_at(const FakeServer& server, net::HttpTiming timing = quick_timing()) {
  return FeedEndpoints::from(feed_providers_at(server), timing);
}

// Built from the same providers as the endpoints, so quote requests land on the same server and
// are counted beside the news requests.
SourceHandle eastmoney_at(const FakeServer& server) {
  return eastmoney_source(make_quote_sources(feed_providers_at(server), quick_timing()));
}

// Sorting makes the comparison independent of the order in which headers arrive. Comparing the
// full list of names also catches a header that was added, which looking up single headers would
// miss.
std::vector<std::string> sorted_header_names(const RecordedRequest& request) {
  std::vector<std::string> names;
  for (const auto& [name, value] : request.headers) names.push_back(name);
  std::sort(names.begin(), names.end());
  return names;
}

// "<fixed part>&req_trace=<ms>": the fixed part, and a trace taken while the test ran.
void expect_query_with_trace(const RecordedRequest& request, const std::string& fixed, std::int64_t from,
                             std::int64_t to) {
  // The trace has to be the last parameter: everything after the marker must be digits, so another
  // parameter behind it would fail the check below.
  const std::string marker = "&req_trace=";
  const auto at = request.query.rfind(marker);
  ASSERT_NE(at, std::string::npos) << request.query;
  EXPECT_EQ(request.query.substr(0, at), fixed);
  const std::string trace = request.query.substr(at + marker.size());
  ASSERT_FALSE(trace.empty());
  // Checked before std::stoll, which would otherwise accept a leading sign or trailing text and
  // throw on a value with no number. A fatal assertion here leaves only this helper; the calling
  // test goes on.
  ASSERT_TRUE(std::all_of(trace.begin(), trace.end(), [](char c) { return c >= '0' && c <= '9'; })) << trace;
  const auto millis = std::stoll(trace);
  EXPECT_GE(millis, from);
  EXPECT_LE(millis, to);
}

// Reads the value up to the next '&', so "client=web&mTypeAndCode=1.600519&type=1" gives
// "1.600519". With no '&' after it, the length passed to substr is huge and the rest of the query
// is taken. A query without the key gives an empty string.
std::string secid_of(const RecordedRequest& request) {
  const std::string key = "mTypeAndCode=";
  const auto at = request.query.find(key);
  if (at == std::string::npos) return "";
  const auto begin = at + key.size();
  return request.query.substr(begin, request.query.find('&', begin) - begin);
}

// Fast news is routed as well, so the empty request list at the end proves it was not needed
// rather than not available.
TEST(FetchNews, UsableTelegraphIsTheAnswerAndEastmoneyIsNotAsked) {
  FakeServer server;
  server.route(kTelegraphPath, FakeResponse::json(kUsableTelegraph));
  server.route(kFastNewsPath, FakeResponse::json(kFastNews));
  auto news = run_task(fetch_news(endpoints_at(server)));
  ASSERT_TRUE(news) << news.error();
  // 1717646400 is 04:00 UTC, shown as 12:00 in China, and 1717650000 is one hour later. The first
  // link is built from the id because there is no shareurl; the second keeps its shareurl although
  // it also has an id.
  EXPECT_EQ(to_json(*news).dump(),
            R"([{"time":"12:00","txt":"【央行】开展逆回购操作","tag":"央行","stocks":["sh600519"],)"
            R"("url":"https://cls.example.test/detail/123"},)"
            R"({"time":"13:00","txt":"沪指午后拉升","tag":"","stocks":[],"url":"https://share.example.test/7"},)"
            R"({"time":"","txt":"只有正文","tag":"","stocks":[],"url":""}])");

  const auto telegraph = server.requests_to(kTelegraphPath);
  ASSERT_EQ(telegraph.size(), 1u);
  EXPECT_EQ(telegraph[0].method, "GET");
  EXPECT_EQ(telegraph[0].query, "app=CailianpressWeb&name=telegraph&os=web&sv=8.7.9");
  // The exact list of names means that no other header, such as Accept, may be sent with the
  // telegraph request.
  EXPECT_EQ(sorted_header_names(telegraph[0]), (std::vector<std::string>{"Host", "Referer", "User-Agent"}));
  EXPECT_EQ(telegraph[0].header("Referer"), "https://cls.example.test/");
  EXPECT_EQ(telegraph[0].header("User-Agent"),
            "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36");
  EXPECT_TRUE(server.requests_to(kFastNewsPath).empty());
}

// Whatever makes the telegraph unusable, a wrong errno, no usable element, an error page or a
// broken connection, the caller sees the same fast news and no trace of the first failure.
TEST(FetchNews, UnusableTelegraphFallsBackToEastmoneyFastNews) {
  struct Case {
    const char* name;
    FakeResponse telegraph;
  };
  // The first three bodies carry a good title, so errno alone rejects them: it must be the JSON
  // integer 0, not "0" or 0.0.
  const std::vector<Case> cases{
      {"errno 1", FakeResponse::json(R"({"errno":1,"data":{"roll_data":[{"title":"t"}]}})")},
      {"errno string 0", FakeResponse::json(R"({"errno":"0","data":{"roll_data":[{"title":"t"}]}})")},
      {"errno float 0.0", FakeResponse::json(R"({"errno":0.0,"data":{"roll_data":[{"title":"t"}]}})")},
      {"no usable element", FakeResponse::json(R"({"errno":0,"data":{"roll_data":[{"title":" "}]}})")},
      {"error page", FakeResponse::status_page(502, "<html>Bad Gateway</html>")},
      {"connection dropped", FakeResponse::misbehave(Mode::drop)},
  };
  for (const Case& c : cases) {
    // A new server for each case starts the request lists empty, so the counts below belong to
    // this case alone.
    FakeServer server;
    server.route(kTelegraphPath, c.telegraph);
    server.route(kFastNewsPath, FakeResponse::json(kFastNews));
    // The two clock readings enclose the call, which gives the range the trace must fall in.
    const auto before = unix_millis();
    auto news = run_task(fetch_news(endpoints_at(server)));
    const auto after = unix_millis();
    ASSERT_TRUE(news) << c.name << ": " << news.error();
    EXPECT_EQ(to_json(*news).dump(),
              R"([{"time":"09:30","txt":"东财快讯一","tag":"要闻","stocks":["1.600519"],)"
              R"("url":"https://finance.example.test/a/202406061.html"},)"
              R"({"time":"09:31","txt":"东财快讯二","tag":"公司","stocks":[],"url":""}])")
        << c.name;
    // Even a dropped connection is not tried again here, unlike the stock news requests, because a
    // second provider is waiting.
    EXPECT_EQ(server.requests_to(kTelegraphPath).size(), 1u) << c.name << ": one attempt, no retry";
    const auto fast = server.requests_to(kFastNewsPath);
    ASSERT_EQ(fast.size(), 1u) << c.name;
    expect_query_with_trace(fast[0], "client=web&biz=web_724&fastColumn=102&sortEnd=0&pageSize=20", before, after);
    EXPECT_EQ(fast[0].header("Referer"), "https://kuaixun.example.test/") << c.name;
    EXPECT_EQ(fast[0].header("User-Agent"), net::kMobileUserAgent) << c.name;
  }
}

// A provider that accepts the request and never finishes must cost no more than the one-shot limit
// before the fallback is asked.
TEST(FetchNews, StalledTelegraphIsGivenUpAtItsTimeLimit) {
  FakeServer server;
  server.route(kTelegraphPath, FakeResponse::misbehave(Mode::stall));
  server.route(kFastNewsPath, FakeResponse::json(kFastNews));
  auto timing = quick_timing();
  // Only the one-shot limit is shortened; fast news keeps the normal attempt limit, so its own
  // request is not at risk of timing out.
  timing.one_shot_timeout = 300ms;
  const auto start = testing::Clock::now();
  auto news = run_task(fetch_news(endpoints_at(server, timing)));
  ASSERT_TRUE(news) << news.error();
  EXPECT_EQ(news->size(), 2u);
  const auto fast = server.requests_to(kFastNewsPath);
  ASSERT_EQ(fast.size(), 1u);
  // The arrival of the fast news request marks the moment the telegraph was given up. Arriving
  // before 300 ms would mean the limit was not waited out; the loose upper bound tolerates a slow
  // machine.
  EXPECT_GE(fast[0].arrived - start, 300ms);
  EXPECT_LT(fast[0].arrived - start, 10s);
  EXPECT_EQ(server.requests_to(kTelegraphPath).size(), 1u);
}

// With the telegraph refused, the fast news outcome decides the message. A blank body is reported
// as a failed request, while a body that was received but yields no items gets the parse message.
TEST(FetchNews, EastmoneyFailureMessages) {
  struct Case {
    const char* name;
    FakeResponse fast_news;
    const char* error;
  };
  const char* empty = "快讯解析为空（接口字段可能变了，把原始返回打出来对一下）";
  // The 404 page belongs to the second kind: its body is not blank, so it is parsed and found to
  // hold no items. A blank title is not rescued by its summary, which leaves that list empty too.
  const std::vector<Case> cases{
      {"blank body", FakeResponse::text(" \n"), "快讯请求失败: 响应为空"},
      {"no data", FakeResponse::json(R"({"rc":0})"), empty},
      {"list not an array", FakeResponse::json(R"({"data":{"fastNewsList":null}})"), empty},
      {"only blank titles", FakeResponse::json(R"({"data":{"fastNewsList":[{"title":" ","summary":"x"},{"summary":""}]}})"), empty},
      {"error page", FakeResponse::status_page(404, "<html>Not Found</html>"), empty},
  };
  for (const Case& c : cases) {
    FakeServer server;
    // Forces the fallback in each case, so the error can only come from fast news.
    server.route(kTelegraphPath, FakeResponse::json(R"({"errno":1})"));
    server.route(kFastNewsPath, c.fast_news);
    auto news = run_task(fetch_news(endpoints_at(server)));
    ASSERT_FALSE(news) << c.name;
    EXPECT_EQ(news.error(), c.error) << c.name;
  }
}

TEST(FetchNews, BothProvidersUnreachableReportsTheFetcherFailure) {
  std::string closed_origin;
  std::string closed_port;
  {
    // The server lives only inside this block. Its origin and port are copied out first, and once
    // it is gone, connecting to that port is refused.
    FakeServer gone;
    closed_origin = gone.origin();
    closed_port = std::to_string(gone.port());
  }
  // Set by hand instead of through endpoints_at, which needs a live server. Only the two origins
  // that fetch_news contacts are filled in.
  FeedEndpoints endpoints;
  endpoints.cls_telegraph = closed_origin;
  endpoints.eastmoney_fastnews = closed_origin;
  endpoints.timing = quick_timing();
  auto news = run_task(fetch_news(endpoints));
  ASSERT_FALSE(news);
  const std::string prefix = "快讯请求失败: ";
  // Asserted before the substr below, which would otherwise cut an unrelated message at an
  // arbitrary place.
  ASSERT_TRUE(news.error().starts_with(prefix)) << news.error();
  const std::string cause = news.error().substr(prefix.size());
  // The client's own description of the refused connection, not a placeholder.
  EXPECT_NE(cause.find(closed_port), std::string::npos) << cause;
}

// Names just four securities, so tests can tell a matched name from an empty tag.
FakeResponse ulist_with_names() {
  return FakeResponse::json(R"({"data":{"diff":[{"f12":"600519","f14":"贵州茅台"},{"f12":"000001","f14":"平安银行"},)"
                            R"({"f12":"DJIA","f14":"道琼斯"},{"f12":"300750","f14":"宁德时代"}]}})");
}

// One article per security, titled and timed after its id so the merge order is predictable.
FakeResponse one_article_each(const RecordedRequest& request) {
  // The answer depends only on the security asked for: 1.600519 is dated 15:00 and the others
  // 09:00, so it must come first after the merge however the requests finish.
  const std::string secid = secid_of(request);
  return FakeResponse::json(R"({"data":{"list":[{"Art_Title":")" + secid + R"( 新闻","Art_ShowTime":"2024-06-06 )" +
                            (secid == "1.600519" ? "15" : "09") + R"(:00:00","Art_Url":"https://finance.example.test/)" +
                            secid + R"("}]}})");
}

// The limit of ten applies to news requests, not to names: the quote request carries each code
// that can be turned into a security id, including the eleventh and twelfth.
TEST(FetchStockNews, FirstTenCodesAskedTogetherAndNamedByOneQuoteRequestForAll) {
  FakeServer server;
  server.route(kUlistPath, ulist_with_names());
  server.route(kStockNewsPath, one_article_each);
  // Twelve codes. bj830799, third in the list, appears in neither kind of request yet still counts
  // towards the ten, so nine news requests go out and the last two codes get none.
  const std::vector<std::string> codes{"sz000001", "int_dji", "bj830799", "sh600519", "sh600000", "sh600036",
                                       "sz000002", "sh601318", "sz000858", "sh600030", "sz300750", "sh688981"};
  const auto before = unix_millis();
  const auto news = run_task(fetch_stock_news(endpoints_at(server), eastmoney_at(server), codes));
  const auto after = unix_millis();

  const auto names = server.requests_to(kUlistPath);
  ASSERT_EQ(names.size(), 1u);
  // Eleven ids in watchlist order, which are the twelve codes without bj830799.
  EXPECT_EQ(names[0].query, std::string(kUlistFields) +
                                "0.000001,100.DJIA,1.600519,1.600000,1.600036,0.000002,1.601318,0.000858,1.600030,"
                                "0.300750,1.688981");

  const auto asked = server.requests_to(kStockNewsPath);
  // Sets make the check independent of arrival order. The separate count of nine requests rules
  // out repeats that a set would hide.
  std::set<std::string> secids;
  std::set<std::string> traces;
  for (const auto& request : asked) {
    const std::string secid = secid_of(request);
    secids.insert(secid);
    expect_query_with_trace(request, "client=web&mTypeAndCode=" + secid + "&type=1&pageSize=6", before, after);
    // The trace follows the last '=' of the query, since it is the final parameter.
    traces.insert(request.query.substr(request.query.rfind('=') + 1));
    EXPECT_EQ(request.header("Referer"), "https://quote.example.test/");
  }
  EXPECT_EQ(asked.size(), 9u) << "bj830799 uses one of the ten places";
  EXPECT_EQ(secids, (std::set<std::string>{"0.000001", "100.DJIA", "1.600519", "1.600000", "1.600036", "0.000002",
                                           "1.601318", "0.000858", "1.600030"}));
  EXPECT_EQ(traces.size(), 1u) << "one trace for the whole call";

  ASSERT_EQ(news.size(), 9u);
  EXPECT_EQ(to_json(news.front()).dump(),
            R"({"time":"2024-06-06 15:00:00","txt":"1.600519 新闻","tag":"贵州茅台","stocks":["1.600519"],)"
            R"("url":"https://finance.example.test/1.600519"})");
  // The rest share one time and so keep the watchlist order; DJIA names no unified code.
  EXPECT_EQ(news[1].txt, "0.000001 新闻");
  EXPECT_EQ(news[1].tag, "平安银行");
  EXPECT_EQ(news[2].txt, "100.DJIA 新闻");
  EXPECT_EQ(news[2].tag, "");
  // This is 1.600000, for which the quote answer has no entry; a missing name leaves the tag empty
  // but keeps the article.
  EXPECT_EQ(news[3].tag, "");
}

// Ten securities with six articles each give minutes 0 to 59 once. Taking the newest from each
// security, or cutting before sorting, would not give the expected run from 59 down to 40.
TEST(FetchStockNews, SixtyArticlesLeaveTheNewestTwenty) {
  FakeServer server;
  server.route(kUlistPath, ulist_with_names());
  // Security k (0…9) has articles at minutes k, k+10, …, k+50: they interleave across securities.
  const std::vector<std::string> codes{"sh600000", "sh600001", "sh600002", "sh600003", "sh600004",
                                       "sh600005", "sh600006", "sh600007", "sh600008", "sh600009"};
  server.route(kStockNewsPath, [](const RecordedRequest& request) {
    // The last digit of the id is k, so 1.600003 answers with minutes 3, 13, 23, 33, 43 and 53.
    const int k = secid_of(request).back() - '0';
    std::string list;
    for (int j = 0; j < 6; ++j) {
      char time[32];
      // Zero padding keeps the times in order when compared as text; "10:9" would sort after
      // "10:10".
      std::snprintf(time, sizeof time, "2024-06-06 10:%02d:00", k + 10 * j);
      list += std::string(j ? "," : "") + R"({"Art_Title":"第)" + std::to_string(k + 10 * j) + R"(分","Art_ShowTime":")" +
              time + R"("})";
    }
    return FakeResponse::json(R"({"data":{"list":[)" + list + "]}}");
  });
  const auto news = run_task(fetch_stock_news(endpoints_at(server), eastmoney_at(server), codes));
  ASSERT_EQ(news.size(), 20u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(news[i].txt, "第" + std::to_string(59 - i) + "分");
  // Minute 59 is 9 + 10·5, so the newest article belongs to security 9.
  EXPECT_EQ(news[0].stocks, (std::vector<std::string>{"1.600009"}));
}

// Each security fails in its own way: no connection, a body that is not JSON, a list of the wrong
// type. None of these may reach the caller as an error or remove another security's articles.
TEST(FetchStockNews, TroubleRemovesOnlyTheSecurityItHits) {
  FakeServer server;
  // The name request fails as well, which leaves only the tag empty.
  server.route(kUlistPath, FakeResponse::misbehave(Mode::drop));
  server.route(kStockNewsPath, [](const RecordedRequest& request) {
    const std::string secid = secid_of(request);
    if (secid == "1.600519") return FakeResponse::misbehave(Mode::drop);
    if (secid == "0.000001") return FakeResponse::text("<html>not json</html>");
    if (secid == "0.300750") return FakeResponse::json(R"({"data":{"list":{"Art_Title":"不是数组"}}})");
    return FakeResponse::json(R"({"data":{"list":[{"Art_Title":"浦发银行公告","Art_ShowTime":""}]}})");
  });
  const std::vector<std::string> codes{"sh600519", "sz000001", "sz300750", "sh600000"};
  const auto news = run_task(fetch_stock_news(endpoints_at(server), eastmoney_at(server), codes));
  EXPECT_EQ(to_json(news).dump(), R"([{"time":"","txt":"浦发银行公告","tag":"","stocks":["1.600000"],"url":""}])");
  // One request for each of the four securities, plus two retries for the dropped one. The
  // unusable bodies count as answers and are not asked for again.
  EXPECT_EQ(server.requests_to(kStockNewsPath).size(), 4u + 2u) << "the dropped security was tried three times";
}

// A null source is accepted: the articles still arrive, and no quote request is made even though
// the server has names to give.
TEST(FetchStockNews, WithoutTheEastmoneySourceTagsAreEmpty) {
  FakeServer server;
  server.route(kUlistPath, ulist_with_names());
  server.route(kStockNewsPath, one_article_each);
  const auto news = run_task(fetch_stock_news(endpoints_at(server), nullptr, {"sh600519", "sz000001"}));
  ASSERT_EQ(news.size(), 2u);
  EXPECT_EQ(news[0].tag, "");
  EXPECT_EQ(news[1].tag, "");
  EXPECT_TRUE(server.requests_to(kUlistPath).empty());
}

// Checks the full request list, so neither a news request nor a quote request with an empty id
// list may go out.
TEST(FetchStockNews, EmptyWatchlistAsksNothing) {
  FakeServer server;
  EXPECT_TRUE(run_task(fetch_stock_news(endpoints_at(server), eastmoney_at(server), {})).empty());
  EXPECT_TRUE(server.requests().empty());
}

TEST(FetchSentiment, AsksTheFourIndicesOnceAndScoresTheirMoves) {
  // No news route is needed: sentiment depends on the quote source alone.
  FakeServer server;
  // f2 (price) and f3 (change in percent) are scaled by 100.
  server.route(kUlistPath, FakeResponse::json(R"({"data":{"diff":[{"f12":"000001","f14":"上证指数","f2":300000,"f3":-300},)"
                                              R"({"f12":"399001","f14":"深证成指","f2":1000000,"f3":-200},)"
                                              R"({"f12":"399006","f14":"创业板指","f2":200000,"f3":-100},)"
                                              R"({"f12":"000300","f14":"沪深300","f2":400000,"f3":0}]}})"));
  auto reading = run_task(fetch_sentiment(eastmoney_at(server)));
  ASSERT_TRUE(reading) << reading.error();
  // The mean move is −3·0.35 − 2·0.25 − 1·0.2 + 0·0.2 = −1.75, and 100·tanh(−0.875) = −70.39,
  // which falls in the lowest band.
  EXPECT_EQ(to_json(*reading).dump(),
            R"({"score":-70.39,"label":"极度恐慌","components":[{"name":"上证指数","change_pct":-3.0,"weight":0.35},)"
            R"({"name":"深证成指","change_pct":-2.0,"weight":0.25},{"name":"创业板指","change_pct":-1.0,"weight":0.2},)"
            R"({"name":"沪深300","change_pct":0.0,"weight":0.2}]})");
  const auto asked = server.requests();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].path, kUlistPath);
  // The order of the ids matters because weights are given by position: the first index counts
  // 0.35, the second 0.25 and the last two 0.2 each.
  EXPECT_EQ(asked[0].query, std::string(kUlistFields) + "1.000001,0.399001,0.399006,1.000300");
}

// Separates three kinds of failure: no source at all, a source that answers without quotes, and a
// source whose request fails.
TEST(FetchSentiment, FailureMessages) {
  EXPECT_EQ(run_task(fetch_sentiment(nullptr)).error(), "eastmoney 数据源未注册");

  FakeServer server;
  for (const char* body : {R"({"data":{"diff":[]}})", R"({"data":null})", "<html>502</html>"}) {
    // Routing the same path again replaces the previous answer, so one server serves the whole
    // test.
    server.route(kUlistPath, FakeResponse::json(body));
    EXPECT_EQ(run_task(fetch_sentiment(eastmoney_at(server))).error(), "情绪计算失败：指数行情为空") << body;
  }

  server.route(kUlistPath, FakeResponse::misbehave(Mode::drop));
  const auto source = eastmoney_at(server);
  // The source is asked directly first, and its message is then expected unchanged from
  // fetch_sentiment. This ties the test to the message being passed on, not to its wording.
  const auto own_failure = run_task(source->fetch(kSentimentIndexCodes));
  ASSERT_FALSE(own_failure);
  EXPECT_EQ(run_task(fetch_sentiment(source)).error(), own_failure.error());
}

}  // namespace
}  // namespace kitefin::feed
