/*
 * Checks how the provider's quoted, comma-separated lines become quotes. The parser works on UTF-8
 * text, so tests that start from encoded bytes pass them through net::decode_bom_or_gbk first, the
 * same order a real answer needs. Tables cover how many quotes a text yields, and recorded samples
 * cover funds before their first trade. Fields that cannot be read become zero, while a line with
 * too few fields yields no quote at all.
 */
#include "sources/sina/sina_parser.h"

#include <gtest/gtest.h>

#include <vector>

#include "fixtures/quote_fixtures.h"
#include "net/text_decode.h"

namespace kitefin::sina {
namespace {

TEST(SinaParser, ReadsAFullLine) {
  const auto quotes = parse_quote_lines(testing::kSinaListAnswer);
  ASSERT_EQ(quotes.size(), 2u);  // the three-field overseas line yields nothing
  const auto& q = quotes[0];
  EXPECT_EQ(q.code, "sh600519");
  EXPECT_EQ(q.name, "贵州茅台");
  EXPECT_DOUBLE_EQ(q.open, 1700);
  EXPECT_DOUBLE_EQ(q.prev_close, 1690);
  EXPECT_DOUBLE_EQ(q.price, 1710.5);
  // Change is the price less the previous close, 1710.5 - 1690 = 20.5, and the percentage is 20.5
  // / 1690 = 1.2130 %.
  EXPECT_DOUBLE_EQ(q.change, 20.5);
  EXPECT_NEAR(q.change_pct, 1.2130, 1e-4);
  EXPECT_DOUBLE_EQ(q.high, 1720);
  EXPECT_DOUBLE_EQ(q.low, 1688);
  // Amount over volume is 4270000000 / 2500000 = 1708, close to the price, so this volume counts
  // single shares. The Eastmoney test expects 25000 for the same stock, a hundredth of it.
  EXPECT_DOUBLE_EQ(q.volume, 2500000);
  EXPECT_DOUBLE_EQ(q.amount, 4270000000);
  EXPECT_EQ(q.source, "sina");
  EXPECT_EQ(quotes[1].code, "sz000001");
  EXPECT_EQ(quotes[1].name, "平安银行");
  EXPECT_NEAR(quotes[1].change_pct, -0.45045, 1e-4);
}

TEST(SinaParser, GbkAnswerDecodesToChineseNames) {
  // A round trip: the fixture is encoded to GBK, decoded as an answer would be, and only then
  // parsed.
  const auto quotes = parse_quote_lines(net::decode_bom_or_gbk(testing::to_gbk(testing::kSinaListAnswer)));
  ASSERT_EQ(quotes.size(), 2u);
  EXPECT_EQ(quotes[0].name, "贵州茅台");
  EXPECT_EQ(quotes[1].name, "平安银行");
}

// One text and the number of quotes it must yield; what only labels a failure.
struct LineCase {
  const char* what;
  const char* text;
  std::size_t quotes;
};

class SinaLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(SinaLines, YieldTheExpectedNumberOfQuotes) {
  EXPECT_EQ(parse_quote_lines(GetParam().text).size(), GetParam().quotes) << GetParam().what;
}

// A quote needs the hq_str_ marker, an opening quote character and at least six fields. The
// closing quote character is optional, and a carriage return before the line feed does no harm.
INSTANTIATE_TEST_SUITE_P(
    Cases, SinaLines,
    ::testing::Values(LineCase{"unknown symbol: empty value", "var hq_str_sh688999=\"\";", 0},
                      LineCase{"five fields", "var hq_str_sh600519=\"a,1,2,3,4\";", 0},
                      LineCase{"six fields", "var hq_str_sh600519=\"a,1,2,3,4,5\";", 1},
                      LineCase{"no quote character", "var hq_str_sh600519=a,1,2,3,4,5;", 0},
                      LineCase{"no marker", "var x=\"a,1,2,3,4,5\";", 0},
                      LineCase{"unbalanced quote runs to the end", "var hq_str_sh600519=\"a,1,2,3,4,5;", 1},
                      LineCase{"empty answer", "", 0},
                      LineCase{"CRLF lines", "var hq_str_a=\"n,1,2,3,4,5\";\r\nvar hq_str_b=\"n,1,2,3,4,5\";\r\n", 2},
                      LineCase{"garbage", "\"\"\"\n,,,,,,\nhq_str_\n\"hq_str_\"", 0}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(SinaParser, FieldEdgeCases) {
  // Exactly eight fields: no volume or amount.
  auto q = parse_quote_lines("var hq_str_sh600000=\"浦发银行,10,9,9.5,10.2,9.1,9.4,9.5\";");
  // The order is name, open, previous close, price, high, low, two fields not checked here,
  // volume, amount. Eight fields therefore end just before the volume.
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0].volume, 0);
  EXPECT_EQ(q[0].amount, 0);
  // Nine fields: volume but no amount.
  q = parse_quote_lines("var hq_str_sh600000=\"x,10,9,9.5,10.2,9.1,9.4,9.5,77\";");
  EXPECT_EQ(q[0].volume, 77);
  EXPECT_EQ(q[0].amount, 0);
  // prev_close unparsable: change equals price, percent 0; a leading blank reads as 0.
  q = parse_quote_lines("var hq_str_sz000002=\"万科A, 8.1,n/a,8.25,8.3,,8.0,8.2,-,1e3\";");
  ASSERT_EQ(q.size(), 1u);
  // The text is " 8.1": a number after a blank is not accepted, and it reads as 0 instead of 8.1.
  EXPECT_EQ(q[0].open, 0);
  EXPECT_EQ(q[0].prev_close, 0);
  // 8.25 - 0 = 8.25. The percentage has no base to divide by, so it stays 0 instead of becoming
  // infinite.
  EXPECT_DOUBLE_EQ(q[0].change, 8.25);
  EXPECT_EQ(q[0].change_pct, 0);
  EXPECT_EQ(q[0].low, 0);
  EXPECT_EQ(q[0].volume, 0);
  // Exponent notation is accepted: 1e3 reads as 1000.
  EXPECT_EQ(q[0].amount, 1000);
}

// The fields that matter when nothing has been traded; change and change_pct must both be 0 then.
struct Expected {
  const char* code;
  const char* name;
  double prev_close;
  double price;
  double change;
  double change_pct;
};

// A recorded answer, loaded by file name, and the quotes it must give in their order.
struct SampleCase {
  const char* file;
  std::vector<Expected> quotes;
};

class SinaRealAnswers : public ::testing::TestWithParam<SampleCase> {};

// Price 0.000 is the provider's way of saying "no trade yet": the previous close is still sent,
// and the quote must not report a fall of 100 %.
TEST_P(SinaRealAnswers, UntradedLinesReportNoChange) {
  const auto& c = GetParam();
  const auto quotes = parse_quote_lines(net::decode_bom_or_gbk(testing::to_gbk(testing::provider_sample(c.file))));
  // This has to stop the test on a mismatch, because the loop indexes c.quotes by the position in
  // quotes.
  ASSERT_EQ(quotes.size(), c.quotes.size()) << c.file;
  for (std::size_t i = 0; i < quotes.size(); ++i) {
    const auto& q = quotes[i];
    const auto& want = c.quotes[i];
    EXPECT_EQ(q.code, want.code);
    EXPECT_EQ(q.name, want.name);
    EXPECT_DOUBLE_EQ(q.prev_close, want.prev_close) << want.code;
    EXPECT_DOUBLE_EQ(q.price, want.price) << want.code;
    // 0.491 - 0.488 is not exactly 0.003 in binary floating point, hence a tolerance rather than
    // equality.
    EXPECT_NEAR(q.change, want.change, 1e-9) << want.code;
    EXPECT_NEAR(q.change_pct, want.change_pct, 1e-4) << want.code;
  }
}

// The last sample is the counterpart with a trade: 0.003 / 0.488 = 0.61475 %, so the zeros of the
// others are not given to every line.
INSTANTIATE_TEST_SUITE_P(
    Samples, SinaRealAnswers,
    ::testing::Values(
        // Two funds without a trade at 09:41 and an unknown symbol (empty value, no quote).
        SampleCase{"sina_easyquotation_issue54.txt",
                   {{"sz160922", "恒生中小", 1.074, 0, 0, 0}, {"sz160924", "恒指LOF", 1.095, 0, 0, 0}}},
        SampleCase{"sina_stockapi_sh510500-auction.txt", {{"sh510500", "中证500ETF南方", 8.375, 0, 0, 0}}},
        SampleCase{"sina_easyquotation_sz162411.txt", {{"sz162411", "华宝油气", 0.488, 0.491, 0.003, 0.61475}}}),
    [](const auto& info) { return "sample" + std::to_string(info.index); });

TEST(SinaParser, NamesOutsideGbkSurviveAGb18030Answer) {
  // Encoding the test's own input needs the system's GB18030 converter, so without it there is
  // nothing to test.
  if (!testing::system_has_gb18030()) GTEST_SKIP() << "the system has no GB18030";
  // The first two characters have no GBK code and take four bytes each in GB18030, so a decoder
  // limited to two-byte GBK would garble the name.
  const std::string line = "var hq_str_sz000001=\"㐀𠮷科技,1,2,3,4,5\";";
  const auto quotes = parse_quote_lines(net::decode_bom_or_gbk(testing::to_gb18030(line)));
  ASSERT_EQ(quotes.size(), 1u);
  EXPECT_EQ(quotes[0].name, "㐀𠮷科技");
  EXPECT_DOUBLE_EQ(quotes[0].price, 3);
}

TEST(SinaParser, SymbolIsTheTextBeforeTheEqualsSign) {
  // The symbol runs from the first marker to the equals sign or to a second marker, with blanks
  // trimmed. It may be empty, and without an equals sign it takes the rest of the line; a quote is
  // produced in either case.
  const std::pair<const char*, const char*> cases[] = {
      {"var hq_str_sh600519=\"a,1,2,3,4,5\";", "sh600519"},
      {"var hq_str_ int_dji =\"a,1,2,3,4,5\";", "int_dji"},
      {"hq_str_sz1hq_str_sz2=\"a,1,2,3,4,5\";", "sz1"},
      {"var hq_str_=\"a,1,2,3,4,5\";", ""},
      {"var hq_str_sh600519\"a,1,2,3,4,5\";", "sh600519\"a,1,2,3,4,5\";"},
  };
  for (const auto& [line, symbol] : cases) {
    const auto q = parse_quote_lines(line);
    ASSERT_EQ(q.size(), 1u) << line;
    EXPECT_EQ(q[0].code, symbol) << line;
  }
}

}  // namespace
}  // namespace kitefin::sina
