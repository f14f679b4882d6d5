/*
 * Checks the text helpers: trimming, UTF-8 repair and counting, number and amount formatting, and
 * marker replacement. Broken UTF-8 and multi-byte blanks get the most attention, since byte-wise
 * code would get them wrong.
 */
#include "lib/base/text.h"

#include <gtest/gtest.h>

namespace kitefin {
namespace {

TEST(Text, TrimKnowsUnicodeBlanks) {
  EXPECT_EQ(trim("  \t\r\n x y \n"), "x y");
  EXPECT_EQ(trim("\u3000\u00a0密钥\u3000"), "密钥");
  EXPECT_EQ(trim("\u3000 \u3000"), "");
  EXPECT_EQ(trim("\xff  "), "\xff");  // broken bytes are kept, not eaten
  EXPECT_TRUE(is_blank(" \u3000\t"));
  // The full stop 。 (E3 80 82) shares its first two bytes with the blank U+3000 (E3 80 80), so
  // blanks must be matched as whole characters.
  EXPECT_FALSE(is_blank(" 。"));
}

TEST(Text, PrefixCountsCharactersAndRepairsBrokenBytes) {
  EXPECT_EQ(utf8_prefix("股票abc", 3), "股票a");
  EXPECT_EQ(utf8_prefix("ab", 10), "ab");
  EXPECT_EQ(utf8_prefix("a\xe8\x82", 5), "a\uFFFD\uFFFD");  // a character cut in half
  // Each broken byte becomes one U+FFFD and counts as a character; the two here use up the limit,
  // so x is cut off.
  EXPECT_EQ(utf8_prefix("\xc0\x80x", 2), "\uFFFD\uFFFD");  // overlong encoding
  EXPECT_EQ(utf8_length("股票ab\xff"), 5u);
  EXPECT_EQ(valid_utf8("ok\xed\xa0\x80"), "ok\uFFFD\uFFFD\uFFFD");  // surrogate
}

TEST(Text, FixedAndAmounts) {
  EXPECT_EQ(fixed(12.345, 2), "12.35");
  EXPECT_EQ(fixed(1.25, 2, true), "+1.25");
  EXPECT_EQ(fixed(-0.3, 2, true), "-0.30");
  EXPECT_EQ(fixed(0, 2, true), "+0.00");
  EXPECT_EQ(fixed(46.214, 1), "46.2");
  // 1e300 has 301 digits, more than a small fixed buffer would hold.
  EXPECT_EQ(fixed(1e300, 0).size(), 301u);

  struct Case {
    double yuan;
    const char* plain;
    const char* signed_text;
  };
  // The unit follows the magnitude, not the sign: from 10000 on it is 万 without decimals (5.6789
  // becomes 6万), from 100000000 on 亿 with one (1.23 becomes 1.2亿).
  for (const Case& c : std::vector<Case>{{123456789, "1.2亿", "+1.2亿"},
                                          {56789, "6万", "+6万"},
                                          {999, "999元", "+999元"},
                                          {-250000000, "-2.5亿", "-2.5亿"},
                                          {0, "0元", "+0元"},
                                          {10000, "1万", "+1万"},
                                          {-9999, "-9999元", "-9999元"},
                                          {100000000, "1.0亿", "+1.0亿"}}) {
    EXPECT_EQ(format_amount(c.yuan), c.plain) << c.yuan;
    EXPECT_EQ(format_signed_amount(c.yuan), c.signed_text) << c.yuan;
  }
}

TEST(Text, FillReplacesMarkersOnceAndLeavesInsertedTextAlone) {
  EXPECT_EQ(fill("「⟦name⟧」(⟦code⟧) ⟦name⟧", {{"⟦name⟧", "茅台"}, {"⟦code⟧", "sh600519"}}), "「茅台」(sh600519) 茅台");
  // The table could turn the inserted ⟦y⟧ into "!", but replaced text is not scanned again.
  EXPECT_EQ(fill("a⟦x⟧b", {{"⟦x⟧", "⟦y⟧"}, {"⟦y⟧", "!"}}), "a⟦y⟧b");
  EXPECT_EQ(fill("⟦unknown⟧", {{"⟦x⟧", "1"}}), "⟦unknown⟧");
}

}  // namespace
}  // namespace kitefin
