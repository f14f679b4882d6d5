// The report operations against a fake data center: requests as sent and the messages returned.
#include "extra/reports.h"

#include <gtest/gtest.h>

#include <functional>

#include "fixtures/fake_server.h"
#include "fixtures/outcome.h"
#include "fixtures/providers.h"
#include "fixtures/run_task.h"

namespace kitefin::extra {
namespace {

using namespace std::chrono_literals;
using testing::FakeResponse;
using testing::FakeServer;
using testing::outcome;
using testing::run_task;
using Mode = FakeResponse::Mode;

// Three of the four operations query this path; fetch_financials goes to kF10Path with a different
// referer.
constexpr const char* kReportPath = "/api/data/v1/get";
constexpr const char* kF10Path = "/securities/api/data/v1/get";

// The raw string needs the ~ delimiter because the plan text ends in a bracket followed by a
// quote, which would close a plain raw literal. The ratio 0.021 is expected back as yield_pct 2.1,
// the bracketed suffix is dropped from the plan, and the absent record date becomes an empty
// string.
constexpr const char* kDividendAnswer =
    R"~({"success":true,"code":0,"result":{"data":[{"IMPL_PLAN_PROFILE":"10派2.46元(含税)","DIVIDENT_RATIO":0.021,)~"
    R"("EX_DIVIDEND_DATE":"2025-06-12 00:00:00","ASSIGN_PROGRESS":"实施分配"}]}})";
// One amount is a JSON number and the other a quoted string; both must come out as numbers. The
// remaining measures are absent and are expected as null, not zero.
constexpr const char* kFinancialAnswer =
    R"({"success":true,"code":0,"result":{"data":[{"REPORT_DATE_NAME":"2025一季报",)"
    R"("REPORT_DATE":"2025-03-31 00:00:00","TOTALOPERATEREVE":33644000000,"PARENTNETPROFIT":"14096000000"}]}})";
constexpr const char* kMarginAnswer =
    R"({"success":true,"code":0,"result":{"data":[{"DATE":"2025-06-12 00:00:00","RZYE":4.9e9,"RQYE":3.1e7,)"
    R"("RZRQYE":4.931e9,"RZJME":-2.5e7}]}})";
constexpr const char* kBillboardAnswer =
    R"({"success":true,"code":0,"result":{"data":[{"TRADE_DATE":"2025-06-12 00:00:00","EXPLANATION":"日换手率达20%",)"
    R"("BILLBOARD_NET_AMT":1.5e7,"BILLBOARD_BUY_AMT":9.5e7,"BILLBOARD_SELL_AMT":8e7}]}})";
// Valid JSON with a null result and success false. Margin and billboard treat it as an empty list,
// while dividends and financials report an error.
constexpr const char* kNoData =
    R"({"version":null,"result":null,"success":false,"message":"返回数据为空","code":9201})";

// The overrides must follow from(), which builds the whole set from the server's origin. The two
// referers differ so that a request sent with the wrong one shows up in the comparison.
StockDataEndpoints report_endpoints(const FakeServer& server) {
  auto endpoints = StockDataEndpoints::from(testing::providers_at(server));
  endpoints.profile_referer = "https://f10.example.test/";
  endpoints.datacenter_referer = "https://data.example.test/";
  endpoints.timing = net::HttpTiming{2000ms, 1ms, 1ms, 2000ms};
  return endpoints;
}

// One operation, its answer turned into what the pages receive, or "error: " and the message.
using Operation = std::function<std::string(const StockDataEndpoints&, const std::string&)>;

// Pairs an operation with the name that failure output prints, so the tests can loop over
// operations whose result types differ.
struct Command {
  const char* name;
  Operation run;
};

// The task runs to its end inside the lambda, so the references to the endpoints and the code stay
// valid while it needs them, even when the caller passes temporaries.
const Command kDividends{"fetch_dividends", [](const StockDataEndpoints& e, const std::string& code) {
                           return outcome(run_task(fetch_dividends(e, code)));
                         }};
const Command kFinancials{"fetch_financials", [](const StockDataEndpoints& e, const std::string& code) {
                            return outcome(run_task(fetch_financials(e, code)));
                          }};
const Command kMargin{"fetch_margin", [](const StockDataEndpoints& e, const std::string& code) {
                        return outcome(run_task(fetch_margin(e, code)));
                      }};
const Command kBillboard{"fetch_lhb_detail", [](const StockDataEndpoints& e, const std::string& code) {
                           return outcome(run_task(fetch_lhb_detail(e, code)));
                         }};

// Answers each report by its name in the query, so one server serves all four.
FakeServer::Handler by_report(std::vector<std::pair<std::string, std::string>> answers) {
  // The handler outlives this function, so it takes ownership of the list instead of referring to
  // the parameter.
  return [answers = std::move(answers)](const testing::RecordedRequest& request) {
    for (const auto& [report, body] : answers) {
      // The trailing & makes the whole name match: a report whose name merely begins with a listed
      // one is not answered by it. It also means reportName must not be the last parameter of the
      // query.
      if (request.query.find("reportName=" + report + "&") != std::string::npos) return FakeResponse::json(body);
    }
    // An unlisted report gets an HTML page, which the operations cannot parse, so a misspelt
    // report name fails the test instead of passing quietly.
    return FakeResponse::status_page(404, "<html>no such report</html>");
  };
}

// Compares the query as one exact string, so parameter order and escaping are part of what is
// checked, along with the parsed result where a case gives one.
TEST(Reports, RequestsCarryTheFilterPathAndReferer) {
  FakeServer server;
  const auto reports = by_report({{"RPT_SHAREBONUS_DET", kDividendAnswer},
                                  {"RPT_F10_FINANCE_MAINFINADATA", kFinancialAnswer},
                                  {"RPTA_WEB_RZRQ_GGMX", kMarginAnswer},
                                  {"RPT_DAILYBILLBOARD_DETAILSNEW", kBillboardAnswer}});
  // Both paths give the same answers, so an operation using the wrong path would still succeed;
  // the comparison with c.path is what catches it.
  server.route(kReportPath, reports);
  server.route(kF10Path, reports);
  // A null result means that only the request is checked, not the parsed answer.
  struct Case {
    const Command* command;
    const char* code;
    const char* path;
    const char* query;
    const char* referer;
    const char* result;
  };
  // The escaped filters decode to expressions such as (SECUCODE="000001.SZ"). Dividends and
  // financials turn sz000001 into 000001.SZ, while margin and billboard send the bare digits
  // 000001. The SH600519 case shows that an upper-case prefix is accepted and gives 600519.SH.
  const Case cases[] = {
      {&kDividends, "sz000001", kReportPath,
       "reportName=RPT_SHAREBONUS_DET&columns=ALL&filter=(SECUCODE%3D%22000001.SZ%22)&pageNumber=1&pageSize=8"
       "&sortColumns=PLAN_NOTICE_DATE&sortTypes=-1&source=WEB&client=WEB",
       "https://data.example.test/",
       R"([{"plan":"10派2.46元","ex_date":"2025-06-12","record_date":"","progress":"实施分配","yield_pct":2.1,)"
       R"("report_date":""}])"},
      {&kDividends, "SH600519", kReportPath,
       "reportName=RPT_SHAREBONUS_DET&columns=ALL&filter=(SECUCODE%3D%22600519.SH%22)&pageNumber=1&pageSize=8"
       "&sortColumns=PLAN_NOTICE_DATE&sortTypes=-1&source=WEB&client=WEB",
       "https://data.example.test/", nullptr},
      {&kFinancials, "sz000001", kF10Path,
       "reportName=RPT_F10_FINANCE_MAINFINADATA&columns=ALL&filter=(SECUCODE%3D%22000001.SZ%22)&client=WEB"
       "&source=HSF10&pageSize=1&sortColumns=REPORT_DATE&sortTypes=-1",
       "https://f10.example.test/",
       R"({"report":"2025一季报","report_date":"2025-03-31","revenue":33644000000.0,"revenue_yoy":null,)"
       R"("net_profit":14096000000.0,"net_profit_yoy":null,"eps":null,"roe":null,"gross_margin":null,)"
       R"("debt_ratio":null})"},
      {&kMargin, "sz000001", kReportPath,
       "reportName=RPTA_WEB_RZRQ_GGMX&columns=ALL&filter=(scode%3D%22000001%22)&pageNumber=1&pageSize=2"
       "&sortColumns=date&sortTypes=-1&source=WEB&client=WEB",
       "https://data.example.test/",
       R"([{"date":"2025-06-12","rzye":4900000000.0,"rqye":31000000.0,"rzrqye":4931000000.0,"rzjme":-25000000.0}])"},
      {&kBillboard, "sz000001", kReportPath,
       "reportName=RPT_DAILYBILLBOARD_DETAILSNEW&columns=ALL&filter=(SECURITY_CODE%3D%22000001%22)&pageNumber=1"
       "&pageSize=5&sortColumns=TRADE_DATE&sortTypes=-1&source=WEB&client=WEB",
       "https://data.example.test/",
       R"([{"date":"2025-06-12","reason":"日换手率达20%","net":15000000.0,"buy":95000000.0,"sell":80000000.0}])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command->name) + " " + c.code);
    // The server keeps its request log across the loop, so each case is measured against the count
    // before it.
    const auto before = server.requests().size();
    const auto result = c.command->run(report_endpoints(server), c.code);
    if (c.result) {
      EXPECT_EQ(result, c.result);
    }
    const auto requests = server.requests();
    // Exactly one request per call. The assertion also guards back() below, which needs a
    // non-empty log, and it ends the test on a mismatch, so later cases do not run.
    ASSERT_EQ(requests.size(), before + 1);
    EXPECT_EQ(requests.back().method, "GET");
    EXPECT_EQ(requests.back().path, c.path);
    EXPECT_EQ(requests.back().query, c.query);
    EXPECT_EQ(requests.back().header("Referer"), c.referer);
  }
}

// The same body goes to all four operations, so the differing outcomes come from the operations
// themselves. Having no margin or billboard rows is a normal answer, [] to the pages, whereas
// missing dividends or financials are errors.
TEST(Reports, NoDataAnswerIsEmptyForMarginAndBillboardOnly) {
  FakeServer server;
  server.route(kReportPath, FakeResponse::json(kNoData));
  server.route(kF10Path, FakeResponse::json(kNoData));
  const std::pair<const Command*, const char*> cases[] = {
      {&kDividends, "error: 分红响应无效"},
      {&kFinancials, "error: 财务指标解析为空"},
      {&kMargin, "[]"},
      {&kBillboard, "[]"},
  };
  for (const auto& [command, expected] : cases)
    EXPECT_EQ(command->run(report_endpoints(server), "sh688981"), expected) << command->name;
}

// The rejected codes are one without a prefix, an index, one with the bj prefix, one with seven
// digits and an empty one. The message repeats the code as given.
TEST(Reports, UnrecognisedCodeFailsBeforeAnyRequest) {
  FakeServer server;
  for (const auto* command : {&kDividends, &kFinancials, &kMargin, &kBillboard}) {
    for (const char* code : {"600519", "int_dji", "bj830799", "sh6005190", ""}) {
      EXPECT_EQ(command->run(report_endpoints(server), code), std::string("error: 无法识别代码: ") + code) << command->name;
    }
  }
  // Checked once after all 20 calls, four operations by five codes; a single request from any of
  // them fails it.
  EXPECT_TRUE(server.requests().empty());
}

// The code has a known prefix and the usual length of eight, so it passes recognition and reaches
// the filter. There 0&a=b# must become 0%26a%3Db%23: a bare & would end the filter parameter and a
// bare # would cut off the rest of the query.
TEST(Reports, CodeCharactersCannotChangeTheQuery) {
  FakeServer server;
  server.route(kReportPath, FakeResponse::json(kNoData));
  EXPECT_EQ(kMargin.run(report_endpoints(server), "sz0&a=b#"), "[]");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].query,
            "reportName=RPTA_WEB_RZRQ_GGMX&columns=ALL&filter=(scode%3D%220%26a%3Db%23%22)&pageNumber=1&pageSize=2"
            "&sortColumns=date&sortTypes=-1&source=WEB&client=WEB");
}

TEST(Reports, TransportFailuresCarryTheFetcherCause) {
  const std::pair<const Command*, const char*> commands[] = {
      {&kDividends, "分红请求失败: "},
      {&kFinancials, "财务指标请求失败: "},
      {&kMargin, "两融请求失败: "},
      {&kBillboard, "龙虎榜请求失败: "},
  };
  FakeServer blank;
  // A body of nothing but whitespace counts as a failed request, not as an answer to parse.
  blank.route("*", FakeResponse::text(" \r\n"));
  FakeServer dropping;
  dropping.route("*", FakeResponse::misbehave(Mode::drop));
  for (const auto& [command, prefix] : commands) {
    SCOPED_TRACE(command->name);
    EXPECT_EQ(command->run(report_endpoints(blank), "sz000001"), std::string("error: ") + prefix + "响应为空");
    const auto dropped = command->run(report_endpoints(dropping), "sz000001");
    EXPECT_TRUE(dropped.starts_with(std::string("error: ") + prefix)) << dropped;
    // The cause of a dropped connection is not pinned to a wording; the message only has to be
    // longer than its two prefixes, so that some cause follows.
    EXPECT_GT(dropped.size(), std::string("error: ").size() + std::string(prefix).size()) << dropped;
  }
  // Each server is called once by each of the four operations, so these totals show that blank
  // bodies are retried up to the attempt limit just as dropped connections are.
  EXPECT_EQ(blank.requests().size(), 4u * net::HttpFetcher::kAttempts);
  EXPECT_EQ(dropping.requests().size(), 4u * net::HttpFetcher::kAttempts);
}

// A 502 page still has a body, so it reaches the parser and gives the invalid-answer message, not
// the request-failed one. Margin and billboard must report an error here, unlike for the no-data
// answer, or an outage would look like a stock without records.
TEST(Reports, ErrorPagesAreInvalidAnswers) {
  FakeServer server;
  server.route("*", FakeResponse::status_page(502, "<html>502 Bad Gateway</html>"));
  const std::pair<const Command*, const char*> cases[] = {
      {&kDividends, "error: 分红响应无效"},
      {&kFinancials, "error: 财务指标解析为空"},
      {&kMargin, "error: 两融响应无效"},
      {&kBillboard, "error: 龙虎榜响应无效"},
  };
  for (const auto& [command, expected] : cases)
    EXPECT_EQ(command->run(report_endpoints(server), "sz000001"), expected) << command->name;
}

}  // namespace
}  // namespace kitefin::extra
