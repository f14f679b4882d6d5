/*
 * Checks the conversion of prefixed stock codes into the forms the quote sources use, and the JSON
 * layout of a quote record. eastmoney_secid is strict about letter case and answers nullopt for
 * what it does not know, while split_market_code lower-cases first and reports failure as an
 * error.
 */
#include "quote/codes.h"

#include <gtest/gtest.h>

#include "quote/quote.h"

namespace kitefin::quote {
namespace {

TEST(EastmoneySecid, ConvertsExactlyTheKnownShapes) {
  // The prefix sh becomes "1." and sz becomes "0.", followed by the other six characters. Length
  // is checked but digits are not, so shabcdef passes. The two int_ indexes map to fixed ids.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"sh600519", "1.600519"},  {"sz000001", "0.000001"}, {"sz399006", "0.399006"},
      {"int_dji", "100.DJIA"},   {"int_nasdaq", "100.NDX"}, {"shabcdef", "1.abcdef"},
      {"SH600519", std::nullopt}, {"sh60051", std::nullopt}, {"sh6005190", std::nullopt},
      {"600519", std::nullopt},  {" sh600519", std::nullopt}, {"INT_DJI", std::nullopt},
      {"bj830799", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& [code, expected] : cases) EXPECT_EQ(eastmoney_secid(code), expected) << code;
}

TEST(SplitMarketCode, LowerCasesThenSplits) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"sh600519", "600519", "SH"}, {"SH600519", "600519", "SH"}, {"Sz000001", "000001", "SZ"}};
  for (const auto& [code, six, suffix] : cases) {
    auto split = split_market_code(code);
    ASSERT_TRUE(split) << code;
    EXPECT_EQ(split->code, six);
    EXPECT_EQ(split->suffix, suffix);
  }
}

TEST(SplitMarketCode, NamesTheCodeAsGivenWhenItFails) {
  for (const char* code : {"600519", "SH60051", "int_dji", "bj830799", " sh600519", ""}) {
    auto split = split_market_code(code);
    ASSERT_FALSE(split) << code;
    // The message repeats the input untouched: SH60051 keeps its capitals although matching works
    // on the lower-cased form.
    EXPECT_EQ(split.error(), std::string("无法识别代码: ") + code);
  }
}

TEST(QuoteRecord, KeepsItsKeyOrder) {
  Quote q{"sh600519", "贵州茅台", 1710.5, 1690, 20.5, 1.21, 1700, 1720, 1688, 2500000, 4.27e9, "sina"};
  // Comparing the dumped text pins the key order, which comparing JSON values might not. Whole
  // numbers are written as floating point, so 1690 appears as 1690.0.
  EXPECT_EQ(to_json(q).dump(),
            R"({"code":"sh600519","name":"贵州茅台","price":1710.5,"prev_close":1690.0,"change":20.5,)"
            R"("change_pct":1.21,"open":1700.0,"high":1720.0,"low":1688.0,"volume":2500000.0,"amount":4270000000.0,)"
            R"("source":"sina"})");
}

}  // namespace
}  // namespace kitefin::quote
