// Data-center reports: which rows are kept and how, the envelope rule of each data set, limits.
#include "extra/reports_parser.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fixtures/outcome.h"

namespace kitefin::extra {
namespace {

using testing::outcome;

// A successful answer holding `rows` (JSON texts).
std::string answer_with(const std::vector<std::string>& rows) {
  std::string data;
  for (const auto& row : rows)
    data += (data.empty() ? "" : ",") + row;
  return R"({"version":"x","result":{"pages":1,"data":[)" + data +
         R"(],"count":1},"success":true,"message":"ok","code":0})";
}

using Parse = std::function<std::string(std::string_view)>;
const Parse dividends = [](std::string_view text) { return outcome(parse_dividends(text)); };
const Parse financials = [](std::string_view text) { return outcome(parse_financials(text)); };
const Parse margin = [](std::string_view text) { return outcome(parse_margin(text)); };
const Parse billboard = [](std::string_view text) { return outcome(parse_billboard(text)); };

TEST(DividendParser, PlanCutAtHalfWidthBracketAndRowsWithoutDistributionLeftOut) {
  const auto text = answer_with({
      R"~({"IMPL_PLAN_PROFILE":"10派25元(含税)","EX_DIVIDEND_DATE":"2025-06-12 00:00:00",)~"
      R"("EQUITY_RECORD_DATE":"2025-06-11 00:00:00","ASSIGN_PROGRESS":"实施分配","DIVIDENT_RATIO":0.0153,)"
      R"("REPORT_DATE":"2024-12-31 00:00:00","PLAN_NOTICE_DATE":"2025-03-28 00:00:00"})",
      R"({"IMPL_PLAN_PROFILE":"不分配不转增","ASSIGN_PROGRESS":"董事会预案","DIVIDENT_RATIO":0})",
      R"({"IMPL_PLAN_PROFILE":" 10转4股派3元（含税）　","EX_DIVIDEND_DATE":null,"EQUITY_RECORD_DATE":"2025-6-1",)"
      R"("ASSIGN_PROGRESS":3,"DIVIDENT_RATIO":"0.02"})",
      R"~({"IMPL_PLAN_PROFILE":"10派1元 (含税)(扣税后0.9元)","ASSIGN_PROGRESS":"股东大会通过","DIVIDENT_RATIO":"-",)~"
      R"("REPORT_DATE":"2023-12-31"})",
      R"({"IMPL_PLAN_PROFILE":"","ASSIGN_PROGRESS":"空方案"})",
      R"({"IMPL_PLAN_PROFILE":10,"ASSIGN_PROGRESS":"数字方案"})",
      R"({"ASSIGN_PROGRESS":"无方案"})",
      R"("not a row")",
  });
  EXPECT_EQ(
      dividends(text),
      R"([{"plan":"10派25元","ex_date":"2025-06-12","record_date":"2025-06-11","progress":"实施分配",)"
      R"("yield_pct":1.53,"report_date":"2024-12-31"},)"
      R"({"plan":"10转4股派3元（含税）","ex_date":"","record_date":"","progress":"","yield_pct":2.0,"report_date":""},)"
      R"({"plan":"10派1元","ex_date":"","record_date":"","progress":"股东大会通过","yield_pct":0.0,)"
      R"("report_date":"2023-12-31"}])");
}

TEST(DividendParser, NeedsSuccessTrueWhateverTheCode) {
  struct Case {
    std::string text;
    const char* expected;
  };
  const Case cases[] = {
      {R"({"success":false,"code":9201,"message":"返回数据为空","result":null})", "error: 分红响应无效"},
      {R"({"success":"true","code":0,"result":{"data":[{"IMPL_PLAN_PROFILE":"10派1元"}]}})", "error: 分红响应无效"},
      {R"({"code":0,"result":{"data":[{"IMPL_PLAN_PROFILE":"10派1元"}]}})", "error: 分红响应无效"},
      {"<html><body>502 Bad Gateway</body></html>", "error: 分红响应无效"},
      {R"({"success":true,"code":0,"result":{"data":[)", "error: 分红响应无效"},
      {R"({"success":true,"code":0,"result":null})", "[]"},
      {R"({"success":true,"code":0,"result":{"data":{"0":{"IMPL_PLAN_PROFILE":"10派1元"}}}})", "[]"},
      {answer_with({R"({"IMPL_PLAN_PROFILE":"不分配不转增"})"}), "[]"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(dividends(c.text), c.expected) << c.text;
}

TEST(DividendParser, AtMostEightPlansCountingOnlyRowsKept) {
  std::vector<std::string> rows{R"({"IMPL_PLAN_PROFILE":"不分配不转增"})"};
  for (int i = 1; i <= 10; ++i)
    rows.push_back(R"({"IMPL_PLAN_PROFILE":"10派)" + std::to_string(i) + R"(元"})");
  const auto parsed = parse_dividends(answer_with(rows));
  ASSERT_TRUE(parsed) << parsed.error();
  ASSERT_EQ(parsed->size(), kMaxDividends);
  EXPECT_EQ(parsed->front().plan, "10派1元");
  EXPECT_EQ(parsed->back().plan, "10派8元");
}

TEST(FinancialParser, FirstRowWithEveryFigure) {
  const auto text = answer_with({
      R"({"SECUCODE":"000001.SZ","REPORT_DATE_NAME":"2024三季报","REPORT_DATE":"2024-09-30 00:00:00",)"
      R"("TOTALOPERATEREVE":110958000000,"TOTALOPERATEREVETZ":-12.63,"PARENTNETPROFIT":"39729000000",)"
      R"("PARENTNETPROFITTZ":"0.25","EPSJB":1.94,"ROEJQ":8.76,"XSMLL":null,"ZCFZL":"91.7"})",
      R"({"REPORT_DATE_NAME":"2024中报","REPORT_DATE":"2024-06-30 00:00:00","TOTALOPERATEREVE":1})",
  });
  EXPECT_EQ(financials(text),
            R"({"report":"2024三季报","report_date":"2024-09-30","revenue":110958000000.0,"revenue_yoy":-12.63,)"
            R"("net_profit":39729000000.0,"net_profit_yoy":0.25,"eps":1.94,"roe":8.76,"gross_margin":null,)"
            R"("debt_ratio":91.7})");
}

TEST(FinancialParser, AFigureCountsOnlyAsANumberOrAWhollyNumericText) {
  struct Case {
    const char* value;
    const char* eps;
  };
  const Case cases[] = {
      {"1.5", "1.5"},     {R"("1.5")", "1.5"}, {R"("-3")", "-3.0"},    {R"("2e3")", "2000.0"}, {"0", "0.0"},
      {R"("-")", "null"}, {"null", "null"},    {R"("")", "null"},      {R"(" 1.5")", "null"},  {R"("1.5元")", "null"},
      {"true", "null"},   {"[1]", "null"},     {R"({"v":1})", "null"},
  };
  for (const auto& c : cases) {
    const auto text =
        answer_with({std::string(R"({"REPORT_DATE_NAME":"2024年报","PARENTNETPROFIT":1,"EPSJB":)") + c.value + "}"});
    const auto parsed = parse_financials(text);
    ASSERT_TRUE(parsed) << c.value << ": " << parsed.error();
    EXPECT_EQ(to_json(*parsed)["eps"].dump(), c.eps) << c.value;
  }
  EXPECT_EQ(financials(answer_with({R"({"REPORT_DATE_NAME":"2024年报","PARENTNETPROFIT":1})"})),
            R"({"report":"2024年报","report_date":"","revenue":null,"revenue_yoy":null,"net_profit":1.0,)"
            R"("net_profit_yoy":null,"eps":null,"roe":null,"gross_margin":null,"debt_ratio":null})");
}

TEST(FinancialParser, EmptyUnlessTheFirstRowNamesItsPeriodAndDisclosesRevenueOrProfit) {
  struct Case {
    std::string text;
    const char* expected;  // the report period, or the message
  };
  const std::string dated = R"("REPORT_DATE":"2024-09-30 00:00:00")";
  const Case cases[] = {
      {answer_with({R"({"REPORT_DATE_NAME":"2024三季报","TOTALOPERATEREVE":"-","PARENTNETPROFIT":null})"}),
       "error: 财务指标解析为空"},
      {answer_with({R"({"REPORT_DATE_NAME":"2024三季报","ROEJQ":8.7,"EPSJB":1.2})"}), "error: 财务指标解析为空"},
      {answer_with({R"({"REPORT_DATE_NAME":"","REPORT_DATE":"2024-9-30","TOTALOPERATEREVE":1})"}),
       "error: 财务指标解析为空"},
      {answer_with({R"({"REPORT_DATE_NAME":5,"REPORT_DATE":20240930,"TOTALOPERATEREVE":1})"}),
       "error: 财务指标解析为空"},
      {answer_with({R"({"REPORT_DATE_NAME":"2024三季报"})", "{" + dated + R"(,"TOTALOPERATEREVE":1})"}),
       "error: 财务指标解析为空"},
      {answer_with({}), "error: 财务指标解析为空"},
      {answer_with({"null"}), "error: 财务指标解析为空"},
      {R"({"success":true,"result":{"data":{"0":{"REPORT_DATE_NAME":"2024三季报","TOTALOPERATEREVE":1}}}})",
       "error: 财务指标解析为空"},
      {R"({"success":false,"code":9201,"result":null})", "error: 财务指标解析为空"},
      {R"({"result":{"data":[{"REPORT_DATE_NAME":"2024三季报","TOTALOPERATEREVE":1}]}})", "error: 财务指标解析为空"},
      {"not json", "error: 财务指标解析为空"},
      {answer_with({"{" + dated + R"(,"TOTALOPERATEREVE":1})"}), "/2024-09-30"},
      {answer_with({R"({"REPORT_DATE_NAME":"2024三季报","REPORT_DATE":"-","TOTALOPERATEREVE":"0"})"}), "2024三季报/"},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_financials(c.text);
    EXPECT_EQ(parsed ? parsed->report + "/" + parsed->report_date : "error: " + parsed.error(), c.expected) << c.text;
  }
}

TEST(MarginAndBillboardParsers, RowsWithSuccessNoneOnTheNoDataCodeInvalidOtherwise) {
  struct Case {
    const char* name;
    const Parse* parse;
    std::string text;
    std::string expected;
  };
  const std::string margin_row =
      R"({"DATE":"2025-06-12 00:00:00","SCODE":"000001","RZYE":"5012345678.5","RQYE":61234567,"RZRQYE":5073580245.5,)"
      R"("RZJME":-1234567,"RZMRE":1})";
  const std::string margin_record =
      R"([{"date":"2025-06-12","rzye":5012345678.5,"rqye":61234567.0,"rzrqye":5073580245.5,"rzjme":-1234567.0}])";
  const std::string billboard_row =
      R"({"SECURITY_CODE":"000001","TRADE_DATE":"2025-06-12 00:00:00","EXPLANATION":"日涨幅偏离值达7%的证券",)"
      R"("BILLBOARD_NET_AMT":12345678.9,"BILLBOARD_BUY_AMT":"98765432.1","BILLBOARD_SELL_AMT":"-"})";
  const std::string billboard_record =
      R"([{"date":"2025-06-12","reason":"日涨幅偏离值达7%的证券","net":12345678.9,"buy":98765432.1,"sell":0.0}])";
  const std::vector<Case> cases = {
      {"margin", &margin, answer_with({margin_row}), margin_record},
      {"margin", &margin, R"({"success":true,"code":9201,"result":{"data":[)" + margin_row + "]}}", margin_record},
      {"margin", &margin, R"({"success":false,"code":9201,"message":"返回数据为空","result":null})", "[]"},
      {"margin", &margin, R"({"success":true,"code":0,"result":null})", "[]"},
      {"margin", &margin, R"({"success":true,"code":0,"result":{"data":"none"}})", "[]"},
      {"margin", &margin, R"({"success":false,"code":9501,"message":"参数错误"})", "error: 两融响应无效"},
      {"margin", &margin, R"({"success":false,"code":"9201"})", "error: 两融响应无效"},
      {"margin", &margin, R"({"success":false})", "error: 两融响应无效"},
      {"margin", &margin, "[]", "error: 两融响应无效"},
      {"margin", &margin, "<html>404</html>", "error: 两融响应无效"},
      {"billboard", &billboard, answer_with({billboard_row}), billboard_record},
      {"billboard", &billboard, R"({"success":false,"code":9201,"result":null})", "[]"},
      {"billboard", &billboard, R"({"success":true,"result":{}})", "[]"},
      {"billboard", &billboard, R"({"success":false,"code":9201.5})", "error: 龙虎榜响应无效"},
      {"billboard", &billboard, R"({"success":null,"code":0})", "error: 龙虎榜响应无效"},
      {"billboard", &billboard, "", "error: 龙虎榜响应无效"},
  };
  for (const auto& c : cases)
    EXPECT_EQ((*c.parse)(c.text), c.expected) << c.name << ": " << c.text;
}

TEST(MarginAndBillboardParsers, RowsWithoutAUsableDateAreLeftOut) {
  EXPECT_EQ(margin(answer_with({R"({"DATE":"2025-6-1","RZYE":1})", R"({"DATE":null,"RZYE":2})", R"({"RZYE":3})",
                                R"({"DATE":"2025-06-10","RZYE":4})"})),
            R"([{"date":"2025-06-10","rzye":4.0,"rqye":0.0,"rzrqye":0.0,"rzjme":0.0}])");
  EXPECT_EQ(
      billboard(answer_with({R"({"TRADE_DATE":20250612,"EXPLANATION":"a"})",
                             R"({"TRADE_DATE":"2025-06-11","EXPLANATION":7,"BILLBOARD_NET_AMT":null})", R"("row")"})),
      R"([{"date":"2025-06-11","reason":"","net":0.0,"buy":0.0,"sell":0.0}])");
}

TEST(MarginAndBillboardParsers, LongerAnswersAreCutAfterTheRowsKept) {
  std::vector<std::string> margin_rows{R"({"DATE":"x"})"};
  std::vector<std::string> billboard_rows{R"({"TRADE_DATE":"x"})"};
  for (int day = 20; day > 10; --day) {
    margin_rows.push_back(R"({"DATE":"2025-06-)" + std::to_string(day) + R"("})");
    billboard_rows.push_back(R"({"TRADE_DATE":"2025-06-)" + std::to_string(day) + R"("})");
  }
  const auto days = parse_margin(answer_with(margin_rows));
  ASSERT_TRUE(days) << days.error();
  ASSERT_EQ(days->size(), kMaxMarginDays);
  EXPECT_EQ(days->front().date, "2025-06-20");
  EXPECT_EQ(days->back().date, "2025-06-19");
  const auto entries = parse_billboard(answer_with(billboard_rows));
  ASSERT_TRUE(entries) << entries.error();
  ASSERT_EQ(entries->size(), kMaxBillboardEntries);
  EXPECT_EQ(entries->front().date, "2025-06-20");
  EXPECT_EQ(entries->back().date, "2025-06-16");
}

}  // namespace
}  // namespace kitefin::extra
