/*
 * Feeds raw response bytes to the decoders and compares the UTF-8 text that comes out.
 * decode_body() goes by a byte order mark first, then by the charset in the content type, and
 * falls back to UTF-8; decode_bom_or_gbk() sees no label and falls back to GBK. Bytes that do not
 * decode turn into replacement characters while the text around them is kept.
 */
#include "net/text_decode.h"

#include <gtest/gtest.h>

#include "fixtures/quote_fixtures.h"

namespace kitefin::net {
namespace {

using testing::to_gbk;
using testing::to_utf16be;
using testing::to_utf16le;

// U+FFFD in UTF-8. Counting how often it appears shows how many bytes each error used up.
const std::string kFFFD = "\xEF\xBF\xBD";

struct BodyCase {
  const char* what;
  std::string bytes;
  std::string content_type;
  std::string expected;
  bool beyond_gbk = false;  // needs the system's GB18030
};

class DecodeBody : public ::testing::TestWithParam<BodyCase> {};

TEST_P(DecodeBody, GivesTheExpectedText) {
  const auto& c = GetParam();
  // Skipped rather than failed, because what decodes these characters belongs to the system and
  // not to the code under test.
  if (c.beyond_gbk && !testing::system_has_gb18030()) GTEST_SKIP() << "the system has no GB18030";
  EXPECT_EQ(decode_body(c.bytes, c.content_type), c.expected) << c.what;
}

// Replacement counts follow the longest valid beginning of a sequence. E8 B4 at the end could
// still have become a character, so it gives one mark; ED A0 80 gives three, as A0 may not follow
// ED. Literals holding a zero byte pass their length, 5 or 6, or the string would stop there.
// Tests are named by index, since the descriptions hold spaces that a test name may not contain; a
// case added in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeBody,
    ::testing::Values(
        BodyCase{"gbk label", to_gbk("贵州茅台,1700"), "text/plain; charset=GBK", "贵州茅台,1700"},
        BodyCase{"gb2312 label, quoted, odd case", to_gbk("平安银行"), "text/html; Charset=\"gb2312\"", "平安银行"},
        BodyCase{"gb18030 label", to_gbk("沪A"), "text/plain;charset=gb18030", "沪A"},
        // Four-byte sequences carry ASCII digits in their second and fourth bytes.
        BodyCase{"gbk label, characters only GB18030 has", testing::to_gb18030("㐀,𠮷9,"), "text/plain; charset=gbk",
                 "㐀,𠮷9,", true},
        BodyCase{"no charset: UTF-8 even when it is not", to_gbk("贵州"), "text/plain", kFFFD + kFFFD + kFFFD + kFFFD},
        BodyCase{"no content type at all", "贵州茅台", "", "贵州茅台"},
        BodyCase{"unknown label means UTF-8", "茅台", "text/plain; charset=x-unheard-of", "茅台"},
        BodyCase{"UTF-8 mark beats a GBK label", "\xEF\xBB\xBF茅台", "text/plain; charset=gbk", "茅台"},
        BodyCase{"UTF-16LE mark", "\xFF\xFE" + to_utf16le("茅台A"), "text/plain; charset=gbk", "茅台A"},
        BodyCase{"UTF-16BE mark", "\xFE\xFF" + to_utf16be("茅台A"), "application/json", "茅台A"},
        BodyCase{"utf-16le label without mark", to_utf16le("{}"), "application/json; charset=utf-16le", "{}"},
        BodyCase{"stray byte in UTF-8", "a\xFF" "b", "", "a" + kFFFD + "b"},
        BodyCase{"UTF-8 cut short at the end", "a\xE8\xB4", "", "a" + kFFFD},
        BodyCase{"bad continuation is kept", "\xE8" "A", "", kFFFD + "A"},
        BodyCase{"surrogate in UTF-8", "\xED\xA0\x80", "", kFFFD + kFFFD + kFFFD},
        BodyCase{"overlong UTF-8", "\xC0\xAF", "", kFFFD + kFFFD},
        BodyCase{"GBK lead byte before ASCII", "\x81,1", "text/plain; charset=gbk", kFFFD + ",1"},
        BodyCase{"GBK lead byte at the end", "ab\x81", "text/plain; charset=gbk", "ab" + kFFFD},
        BodyCase{"UTF-16 odd length", std::string("\xFF\xFE" "A\0B", 5), "", "A" + kFFFD},
        BodyCase{"UTF-16 lone surrogate", std::string("\xFF\xFE\x00\xD8" "A\0", 6), "", kFFFD + "A"},
        BodyCase{"empty body", "", "text/plain; charset=gbk", ""}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(DecodeBomOrGbk, IgnoresLabelsAndDefaultsToGbk) {
  EXPECT_EQ(decode_bom_or_gbk(to_gbk("var hq_str_sh600519=\"贵州茅台,1\";")), "var hq_str_sh600519=\"贵州茅台,1\";");
  EXPECT_EQ(decode_bom_or_gbk("\xEF\xBB\xBF贵州茅台"), "贵州茅台");
  if (testing::system_has_gb18030()) {
    EXPECT_EQ(decode_bom_or_gbk(testing::to_gb18030("䶮𠮷A,1")), "䶮𠮷A,1");
  }
  // A mark still wins over the GBK default and does not appear in the text.
  EXPECT_EQ(decode_bom_or_gbk("\xFF\xFE" + to_utf16le("茅台")), "茅台");
  EXPECT_EQ(decode_bom_or_gbk("\xFE\xFF" + to_utf16be("茅台")), "茅台");
  // UTF-8 without a mark is read as GBK, as the provider's rule says: it does not come out as 茅台.
  EXPECT_NE(decode_bom_or_gbk("茅台"), "茅台");
}

TEST(CharsetParameter, ReadsOnlyTheCharset) {
  EXPECT_EQ(charset_parameter("text/html; charset=UTF-8"), "utf-8");
  // Other parameters, spaces around the equals sign and quotes are all passed over, and the name
  // comes back in lower case so that callers can compare it directly.
  EXPECT_EQ(charset_parameter("text/html;boundary=x; charset = \"GBK\" "), "gbk");
  EXPECT_EQ(charset_parameter("text/html"), "");
  // The charset is looked for only after a media type and a semicolon, so this text does not name
  // one.
  EXPECT_EQ(charset_parameter("charset=gbk"), "");
  EXPECT_EQ(charset_parameter(""), "");
}

}  // namespace
}  // namespace kitefin::net
