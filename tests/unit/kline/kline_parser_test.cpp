/*
 * Feeds fixed provider replies to the three K-line parsers and checks the bars they return, then
 * checks how bars are written as JSON. Most tests are tables: a row is wrapped in the provider's
 * envelope, parsed, and compared with the wanted bar through expect_bar. The parsers share one
 * policy: a row without a text date and four readable prices is dropped, an unreadable volume,
 * amount or turnover becomes 0, and a reply of the wrong shape gives an empty list instead of an
 * error. Wanted bars are written as date, open, close, high, low, volume, amount, turnover,
 * whatever order the provider uses.
 */
#include "kline/kline_parser.h"

#include <gtest/gtest.h>

#include <string>

namespace kitefin::kline {
namespace {

// The rows are pasted in as raw JSON, so callers bring their own quotes and commas and can also
// pass elements that are not strings.
std::string eastmoney_answer(const std::string& rows) { return R"({"rc":0,"data":{"code":"600519","klines":[)" + rows + "]}}"; }

// Prices are compared with EXPECT_DOUBLE_EQ, which allows for the last few bits of rounding, and
// field by field so that a failure names the one that is off.
void expect_bar(const KlineBar& bar, const KlineBar& want) {
  EXPECT_EQ(bar.date, want.date);
  EXPECT_DOUBLE_EQ(bar.open, want.open);
  EXPECT_DOUBLE_EQ(bar.close, want.close);
  EXPECT_DOUBLE_EQ(bar.high, want.high);
  EXPECT_DOUBLE_EQ(bar.low, want.low);
  EXPECT_DOUBLE_EQ(bar.volume, want.volume);
  EXPECT_DOUBLE_EQ(bar.amount, want.amount);
  EXPECT_DOUBLE_EQ(bar.turnover, want.turnover);
}

TEST(EastmoneyKline, RowsBecomeBarsInProviderOrder) {
  // The amount is given once with an exponent and once with decimals, and both forms must be read.
  const auto bars = parse_eastmoney_kline(eastmoney_answer(
      R"("2024-05-06,1710.00,1720.50,1725.00,1705.00,31234,5.36e9,0.25",)"
      R"("2024-05-07,1720.50,1699.00,1722.00,1690.10,28000,4761234567.5,0.22")"));
  ASSERT_EQ(bars.size(), 2u);
  expect_bar(bars[0], {"2024-05-06", 1710.0, 1720.5, 1725.0, 1705.0, 31234, 5.36e9, 0.25});
  expect_bar(bars[1], {"2024-05-07", 1720.5, 1699.0, 1722.0, 1690.1, 28000, 4761234567.5, 0.22});
}

TEST(EastmoneyKline, RowEdgeCases) {
  struct Case {
    const char* row;
    bool kept;
    KlineBar want;
  };
  // The first six fields must exist, but only the date and prices must be usable: "-" as volume
  // gives 0, while a row that stops after the low is dropped. Prices are read strictly, so "-", an
  // empty field, a leading space and "nan" each cost the row, although a negative number is
  // accepted. A ninth field is ignored.
  const Case cases[] = {
      {R"("2024-05-06,10,11,12,9,500")", true, {"2024-05-06", 10, 11, 12, 9, 500, 0, 0}},
      {R"("2024-05-06,10,11,12,9,-,-,-")", true, {"2024-05-06", 10, 11, 12, 9, 0, 0, 0}},
      {R"("2024-05-06,10,11,12,9,500,abc,")", true, {"2024-05-06", 10, 11, 12, 9, 500, 0, 0}},
      {R"("2024-05-06,10,11,12,9,500,7000,1.5,extra")", true, {"2024-05-06", 10, 11, 12, 9, 500, 7000, 1.5}},
      {R"("2024-05-06,-1.5,11,12,9,500")", true, {"2024-05-06", -1.5, 11, 12, 9, 500, 0, 0}},
      {R"("2024-05-06,-,11,12,9,500")", false, {}},
      {R"("2024-05-06,10,,12,9,500")", false, {}},
      {R"("2024-05-06,10,11, 12,9,500")", false, {}},
      {R"("2024-05-06,10,11,12,9")", false, {}},
      {R"("2024-05-06,10,11,12,nan,500")", false, {}},
      {R"(["2024-05-06","10","11","12","9","500"])", false, {}},
      {R"(20240506)", false, {}},
      {R"(null)", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    const auto bars = parse_eastmoney_kline(eastmoney_answer(c.row));
    ASSERT_EQ(bars.size(), c.kept ? 1u : 0u);
    if (c.kept) expect_bar(bars[0], c.want);
  }
}

TEST(EastmoneyKline, UnusableRowsAreLeftOutAndTheRestKept) {
  const auto bars = parse_eastmoney_kline(
      eastmoney_answer(R"("2024-05-06,-,1,1,1,1","2024-05-07,2,2,2,2,2",7,"2024-05-08,3,3,3,3,3")"));
  ASSERT_EQ(bars.size(), 2u);
  EXPECT_EQ(bars[0].date, "2024-05-07");
  EXPECT_EQ(bars[1].date, "2024-05-08");
}

TEST(EastmoneyKline, WrongShapesGiveNoBars) {
  // Covers blank text, text that is not JSON, JSON cut off in the middle, and valid JSON where
  // data or klines has the wrong type.
  for (const char* body : {"", "   ", "not json", R"({"data":null})", R"({"data":{"klines":null}})",
                           R"({"data":{"klines":"2024-05-06,1,1,1,1,1"}})", R"({"data":[]})", "[]",
                           R"({"data":{"klines":[)", "<html>502</html>"}) {
    SCOPED_TRACE(body);
    EXPECT_TRUE(parse_eastmoney_kline(body).empty());
  }
}

TEST(TencentKline, FirstArraySeriesIsUsedWhateverThePeriod) {
  struct Case {
    const char* entry;
    const char* first_date;
  };
  // The parser's own order decides, not the order in the text: in the fourth case qfqmonth is
  // written first, but the qfqweek series is used. An adjusted series wins over the plain one, and
  // a null entry is passed over so that the next name gets its turn.
  const Case cases[] = {
      {R"({"qfqday":[["2024-05-06","10","11","12","9","500"]],"day":[["1999-01-01","1","1","1","1","1"]]})",
       "2024-05-06"},
      {R"({"day":[["2024-05-07","10","11","12","9","500"]]})", "2024-05-07"},
      {R"({"qfqday":null,"day":[["2024-05-08","10","11","12","9","500"]]})", "2024-05-08"},
      {R"({"qfqmonth":[["2024-05-31","10","11","12","9","500"]],"qfqweek":[["2024-05-10","1","1","1","1","1"]]})",
       "2024-05-10"},
      {R"({"month":[["2024-05-31","10","11","12","9","500"]],"qt":{}})", "2024-05-31"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    // The entry sits under the symbol inside data, and the same symbol has to be passed to the
    // parser for it to be found.
    const auto bars = parse_tencent_kline(std::string(R"({"code":0,"data":{"sh600519":)") + c.entry + "}}", "sh600519");
    ASSERT_EQ(bars.size(), 1u);
    EXPECT_EQ(bars[0].date, c.first_date);
  }
}

TEST(TencentKline, RowEdgeCases) {
  struct Case {
    const char* row;
    bool kept;
    KlineBar want;
  };
  // Values count only as strings: a numeric volume of 500 becomes 0, and a numeric open drops the
  // row. Anything after the sixth element is ignored, so the "0.3" in the second case does not
  // become a turnover.
  const Case cases[] = {
      {R"(["2024-05-06","10.5","11","12","9","500.0"])", true, {"2024-05-06", 10.5, 11, 12, 9, 500, 0, 0}},
      {R"(["2024-05-06","10","11","12","9","500",{"nd":"2023","fh_sh":"30.87"},"0.3"])", true,
       {"2024-05-06", 10, 11, 12, 9, 500, 0, 0}},
      {R"(["2024-05-06","10","11","12","9",500])", true, {"2024-05-06", 10, 11, 12, 9, 0, 0, 0}},
      {R"(["2024-05-06","10","11","12","9","-"])", true, {"2024-05-06", 10, 11, 12, 9, 0, 0, 0}},
      {R"(["2024-05-06",10,"11","12","9","500"])", false, {}},
      {R"(["2024-05-06","-","11","12","9","500"])", false, {}},
      {R"(["2024-05-06","10","11","12","9"])", false, {}},
      {R"([20240506,"10","11","12","9","500"])", false, {}},
      {R"("2024-05-06,10,11,12,9,500")", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    const auto bars =
        parse_tencent_kline(std::string(R"({"data":{"sz000001":{"qfqday":[)") + c.row + "]}}}", "sz000001");
    ASSERT_EQ(bars.size(), c.kept ? 1u : 0u);
    if (c.kept) expect_bar(bars[0], c.want);
  }
}

TEST(TencentKline, OtherSymbolOrWrongShapesGiveNoBars) {
  // The series itself is well formed, so the empty result can only come from the symbol not
  // matching.
  const std::string other = R"({"data":{"sh600000":{"qfqday":[["2024-05-06","10","11","12","9","500"]]}}})";
  EXPECT_TRUE(parse_tencent_kline(other, "sh600519").empty());
  for (const char* body : {"", "null", R"({"data":[]})", R"({"data":{"sh600519":[]}})",
                           R"({"data":{"sh600519":{"qfqday":{}}}})", R"({"code":-1,"msg":"param error"})"}) {
    SCOPED_TRACE(body);
    EXPECT_TRUE(parse_tencent_kline(body, "sh600519").empty());
  }
}

TEST(SinaKline, ElementEdgeCases) {
  struct Case {
    const char* element;
    bool kept;
    KlineBar want;
  };
  // Fields are found by name, so high standing second in the element does not disturb close
  // standing second in the wanted bar. The time is cut from the day: "2024-05-06 15:00:00" gives
  // "2024-05-06". A missing volume is allowed here and gives 0, but a missing low drops the
  // element.
  const Case cases[] = {
      {R"({"day":"2024-05-06 15:00:00","open":"10","high":"12","low":"9","close":"11","volume":"123400"})", true,
       {"2024-05-06", 10, 11, 12, 9, 123400, 0, 0}},
      {R"({"day":"2024-05-06","open":"10","high":"12","low":"9","close":"11"})", true,
       {"2024-05-06", 10, 11, 12, 9, 0, 0, 0}},
      {R"({"day":"2024-05-06","open":"10","high":"12","low":"9","close":"11","volume":123400})", true,
       {"2024-05-06", 10, 11, 12, 9, 0, 0, 0}},
      {R"({"day":"2024-05-06","open":"10","high":"12","low":"9","close":"11","volume":"n/a"})", true,
       {"2024-05-06", 10, 11, 12, 9, 0, 0, 0}},
      {R"({"day":"2024-05-06","open":10,"high":"12","low":"9","close":"11","volume":"1"})", false, {}},
      {R"({"day":"2024-05-06","open":"10","high":"12","low":"-","close":"11","volume":"1"})", false, {}},
      {R"({"day":"2024-05-06","open":"10","high":"12","close":"11","volume":"1"})", false, {}},
      {R"({"day":20240506,"open":"10","high":"12","low":"9","close":"11"})", false, {}},
      {R"(["2024-05-06","10","11","12","9","500"])", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.element);
    const auto bars = parse_sina_kline(std::string("[") + c.element + "]");
    ASSERT_EQ(bars.size(), c.kept ? 1u : 0u);
    if (c.kept) expect_bar(bars[0], c.want);
  }
}

TEST(SinaKline, WrongShapesGiveNoBars) {
  // A single bar outside an array is not accepted, and neither is an array with a script comment
  // in front of it.
  for (const char* body : {"", "null", R"({"day":"2024-05-06","open":"1","high":"1","low":"1","close":"1"})",
                           R"(/*<script>*/[{"day":"2024-05-06"}])", "[{]"}) {
    SCOPED_TRACE(body);
    EXPECT_TRUE(parse_sina_kline(body).empty());
  }
}

TEST(KlineBarJson, KeysInRecordOrder) {
  const auto json = to_json(KlineList{{"2024-05-06", 10, 11, 12, 9, 500, 7000, 1.5}});
  // Compared as text because key order is part of the contract and a parsed comparison would not
  // see it. Whole values keep their ".0" since the fields are doubles.
  EXPECT_EQ(json.dump(),
            R"([{"date":"2024-05-06","open":10.0,"close":11.0,"high":12.0,"low":9.0,"volume":500.0,"amount":7000.0,)"
            R"("turnover":1.5}])");
}

}  // namespace
}  // namespace kitefin::kline
