/*
 * Checks how provider JSON becomes quotes and how the request query is built. Literal or fixture
 * bodies go through parse_ulist, and the resulting list is compared field by field. Prices and
 * percentages arrive as integers in hundredths, while missing or unusable input ends as zeros,
 * blanks or an empty list rather than an error.
 */
#include "sources/eastmoney/eastmoney_parser.h"

#include <gtest/gtest.h>

#include "fixtures/quote_fixtures.h"

namespace kitefin::eastmoney {
namespace {

TEST(EastmoneyParser, ScalesPricesAndKeepsVolume) {
  const auto quotes = parse_ulist(testing::kEastmoneyUlistAnswer);
  ASSERT_EQ(quotes.size(), 3u);
  const auto& q = quotes[0];
  EXPECT_EQ(q.code, "600519");
  EXPECT_EQ(q.name, "贵州茅台");
  EXPECT_DOUBLE_EQ(q.price, 1710.5);
  EXPECT_DOUBLE_EQ(q.change_pct, 1.21);
  EXPECT_DOUBLE_EQ(q.change, 20.5);
  EXPECT_DOUBLE_EQ(q.prev_close, 1690);
  EXPECT_DOUBLE_EQ(q.open, 1700);
  EXPECT_DOUBLE_EQ(q.high, 1720);
  EXPECT_DOUBLE_EQ(q.low, 1688);
  EXPECT_DOUBLE_EQ(q.volume, 25000);
  EXPECT_DOUBLE_EQ(q.amount, 4270000000);
  EXPECT_EQ(q.source, "eastmoney");
  EXPECT_EQ(quotes[2].code, "DJIA");
  EXPECT_EQ(quotes[2].volume, 0);  // "-"
}

TEST(EastmoneyParser, SuspendedAndIncompleteItemsGiveZerosAndBlanks) {
  const auto quotes = parse_ulist(testing::kEastmoneySuspendedAnswer);
  ASSERT_EQ(quotes.size(), 2u);
  for (double v : {quotes[0].price, quotes[0].prev_close, quotes[0].change, quotes[0].change_pct, quotes[0].open,
                   quotes[0].high, quotes[0].low, quotes[0].volume, quotes[0].amount}) {
    EXPECT_EQ(v, 0);
  }
  EXPECT_EQ(quotes[1].code, "");
  EXPECT_DOUBLE_EQ(quotes[1].price, 12.5);  // a numeric text counts
}

TEST(EastmoneyParser, PriceZeroMeansNoTradeAndNoChange) {
  // A provider-side change computed against a zero price would read as a crash of 100 %.
  const auto quotes = parse_ulist(
      R"({"data":{"diff":[{"f2":0,"f3":-10000,"f4":-107,"f12":"160922","f14":"恒生中小","f18":107},)"
      R"({"f2":108,"f3":93,"f4":1,"f12":"160924","f14":"恒指LOF","f18":107}]}})");
  ASSERT_EQ(quotes.size(), 2u);
  // The previous close is still scaled and kept without a trade: 107 / 100 = 1.07.
  EXPECT_DOUBLE_EQ(quotes[0].prev_close, 1.07);
  // Scaling alone would give -107 / 100 = -1.07 here and -100 % below, so a zero price must
  // override both provider values.
  EXPECT_EQ(quotes[0].change, 0);
  EXPECT_EQ(quotes[0].change_pct, 0);
  EXPECT_DOUBLE_EQ(quotes[1].change, 0.01);
  // The provider's own figure is used, 93 / 100 = 0.93; recomputing 0.01 / 1.07 would give about
  // 0.9346.
  EXPECT_DOUBLE_EQ(quotes[1].change_pct, 0.93);
}

TEST(EastmoneyParser, OtherShapesGiveAnEmptyList) {
  for (const char* body : {R"({"rc":0,"data":null})", R"({"rc":0})", R"({"data":{"diff":{}}})",
                           R"({"data":{"diff":"x"}})", R"([1,2])", "not json", "", R"({"data":{"diff":[)"}) {
    EXPECT_TRUE(parse_ulist(body).empty()) << body;
  }
  // Elements are not filtered: a non-object element still gives a (blank) quote.
  EXPECT_EQ(parse_ulist(R"({"data":{"diff":[1,null]}})").size(), 2u);
}

TEST(EastmoneyParser, QueryListsSecidsInOrder) {
  // Secids are joined with bare commas, unescaped and in the caller's order.
  EXPECT_EQ(ulist_query({"1.600519", "0.000001", "100.DJIA"}),
            "fields=f2,f3,f4,f5,f6,f12,f14,f15,f16,f17,f18&secids=1.600519,0.000001,100.DJIA");
}

}  // namespace
}  // namespace kitefin::eastmoney
