// The three news answers to items, and the merge of per-security lists.
#include "feed/news_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kitefin::feed {
namespace {

// Feeds hand-written response bodies to the three parsers and checks the items they yield, then
// the name lookup and the merge that stock news relies on. No network is involved. The parsers
// never report an error here: a bad body gives an empty list and a bad element is left out. Field
// tables wrap one element at a time and compare whole items as JSON, so a field that should have
// stayed empty is checked too.
constexpr const char* kClsWeb = "https://cls.example.test";
constexpr const char* kFinanceWeb = "https://finance.example.test";

using Stocks = std::vector<std::string>;

// The errno text goes in as raw JSON, so a caller can choose its type: 0 is an integer, 0.0 a
// float and "0" with its quotes a string. Elements are likewise raw and separated by commas.
std::string telegraph(const std::string& elements, const std::string& errno_value = "0") {
  return R"({"errno":)" + errno_value + R"(,"data":{"roll_data":[)" + elements + "]}}";
}

std::string fast_news(const std::string& elements) { return R"({"data":{"fastNewsList":[)" + elements + "]}}"; }

// Reduces a list to its texts, which shows both which elements survived and in what order.
std::vector<std::string> texts(const NewsList& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(item.txt);
  return out;
}

// The blank elements sit between good ones, so the test also shows that dropping one neither stops
// the parse nor disturbs the order.
TEST(ParseTelegraph, BlankTitleDropsTheElementInsteadOfFallingBackToBrief) {
  const auto items = parse_telegraph(telegraph(R"({"title":"一"},{"title":"  ","brief":"不该出现"},)"
                                               R"({"title":"二"},{"title":"\u3000 ","brief":"也不该"},{"title":"三"})"),
                                     kClsWeb);
  EXPECT_EQ(texts(items), (std::vector<std::string>{"一", "二", "三"}));
}

// The usable element is the same in nearly all cases, so a count of 0 comes from the envelope and
// not from the element.
TEST(ParseTelegraph, AnythingButErrnoIntegerZeroAndARollDataArrayGivesNothing) {
  const std::string usable = R"({"title":"快讯"})";
  struct Case {
    const char* name;
    std::string body;
    std::size_t items;
  };
  // The truncated body stops right after the "roll_data" key, before its colon, and so is not
  // valid JSON. The last case mixes in a number and null, which are skipped like elements without
  // text.
  const Case cases[] = {
      {"errno 0", telegraph(usable), 1},
      {"errno 1", telegraph(usable, "1"), 0},
      {"errno string 0", telegraph(usable, R"("0")"), 0},
      {"errno float 0.0", telegraph(usable, "0.0"), 0},
      {"errno negative", telegraph(usable, "-1"), 0},
      {"errno null", telegraph(usable, "null"), 0},
      {"errno missing", R"({"data":{"roll_data":[{"title":"快讯"}]}})", 0},
      {"roll_data an object", R"({"errno":0,"data":{"roll_data":{"a":{"title":"快讯"}}}})", 0},
      {"roll_data missing", R"({"errno":0,"data":{}})", 0},
      {"not JSON", "<html>502 Bad Gateway</html>", 0},
      {"truncated", telegraph(usable).substr(0, 30), 0},
      {"no usable element", telegraph(R"({"title":""},{"brief":" "},7,null)"), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_telegraph(c.body, kClsWeb).size(), c.items) << c.name;
}

// Covers the optional fields: a value of the wrong type leaves its own field empty, or passes to
// the next candidate, without dropping the item.
TEST(ParseTelegraph, ElementFields) {
  struct Case {
    const char* element;
    NewsItem expected;
  };
  const std::string detail = std::string(kClsWeb) + "/detail/";
  // Times are whole minutes in China time: 1717647005 is 605 s after noon and gives 12:10, and
  // 1717689599 gives 23:59, one second before the day turns. Only the first subject is looked at
  // for the tag, so a bad first name is not replaced by the second. Stock entries without a string
  // StockID are skipped and the rest keep their order. A link needs a non-empty shareurl or a
  // positive integer id.
  const Case cases[] = {
      // 4 a.m. UTC on 6 June 2024 is noon in China.
      {R"({"title":"t","ctime":1717646400})", {.time = "12:00", .txt = "t"}},
      {R"({"title":"t","ctime":1717689599})", {.time = "23:59", .txt = "t"}},
      {R"({"title":"t","ctime":1717689600})", {.time = "00:00", .txt = "t"}},
      {R"({"title":"t","ctime":1717647005})", {.time = "12:10", .txt = "t"}},
      {R"({"title":"t","ctime":0})", {.txt = "t"}},
      {R"({"title":"t","ctime":-3600})", {.txt = "t"}},
      {R"({"title":"t","ctime":1717646400.0})", {.txt = "t"}},
      {R"({"title":"t","ctime":"1717646400"})", {.txt = "t"}},
      {R"({"title":"t"})", {.txt = "t"}},
      {R"({"title":"","brief":" 简讯 ","content":"正文"})", {.txt = "简讯"}},
      {R"({"title":5,"brief":null,"content":"\u3000正文\u3000"})", {.txt = "正文"}},
      {R"({"title":"t","subjects":[{"subject_name":"A股"},{"subject_name":"港股"}]})", {.txt = "t", .tag = "A股"}},
      {R"({"title":"t","subjects":[]})", {.txt = "t"}},
      {R"({"title":"t","subjects":[{"subject_name":1},{"subject_name":"港股"}]})", {.txt = "t"}},
      {R"({"title":"t","subjects":{"subject_name":"A股"}})", {.txt = "t"}},
      {R"({"title":"t","stock_list":[{"StockID":"sh600519"},{"name":"无代码"},{"StockID":600000},"sz000001",)"
       R"({"StockID":"HK00700"}]})",
       {.txt = "t", .stocks = Stocks{"sh600519", "HK00700"}}},
      {R"({"title":"t","stock_list":{"StockID":"sh600519"}})", {.txt = "t"}},
      {R"({"title":"t","shareurl":"","id":123})", {.txt = "t", .url = detail + "123"}},
      {R"({"title":"t","id":0})", {.txt = "t"}},
      {R"({"title":"t","id":"123"})", {.txt = "t"}},
      {R"({"title":"t","id":12.5})", {.txt = "t"}},
      {R"({"title":"t","id":-4})", {.txt = "t"}},
      {R"({"title":"t","shareurl":"https://share.example.test/9","id":9})",
       {.txt = "t", .url = "https://share.example.test/9"}},
      {R"({"title":"t","shareurl":7,"id":1})", {.txt = "t", .url = detail + "1"}},
  };
  for (const Case& c : cases) {
    const auto items = parse_telegraph(telegraph(c.element), kClsWeb);
    // Fatal, because items[0] is read next and would be out of range on an empty list.
    ASSERT_EQ(items.size(), 1u) << c.element;
    EXPECT_EQ(to_json(items[0]), to_json(c.expected)) << c.element;
  }
}

// Same scheme as the telegraph table, with the time cut from text instead of computed from a
// timestamp.
TEST(ParseFastNews, ElementFields) {
  struct Case {
    const char* element;
    NewsItem expected;
  };
  const std::string article = std::string(kFinanceWeb) + "/a/";
  // The time is what follows the space, at most five characters: "09:30:05" gives "09:30" and
  // "9:5" stays as it is. Text without a space, or with two in a row, gives no time. A column name
  // that is a string decides the tag even when empty; otherwise titleColor decides, and only the
  // integer 3 gives 要闻. The code must be a non-empty string to form a link.
  const Case cases[] = {
      {R"({"title":"t","showTime":"2024-06-06 09:30:05"})", {.time = "09:30", .txt = "t"}},
      {R"({"title":"t","showTime":"09:30"})", {.txt = "t"}},
      {R"({"title":"t","showTime":"2024-06-06 9:5"})", {.time = "9:5", .txt = "t"}},
      {R"({"title":"t","showTime":"2024-06-06  09:30:05"})", {.txt = "t"}},
      {R"({"title":"t","showTime":20240606093005})", {.txt = "t"}},
      {R"({"title":"","summary":"  摘要\u3000"})", {.txt = "摘要"}},
      {R"({"summary":"摘要"})", {.txt = "摘要"}},
      {R"({"title":"t","column":{"name":"公司"},"titleColor":3})", {.txt = "t", .tag = "公司"}},
      {R"({"title":"t","column":{"name":""},"titleColor":3})", {.txt = "t"}},
      {R"({"title":"t","column":{"name":102},"titleColor":3})", {.txt = "t", .tag = "要闻"}},
      {R"({"title":"t","column":"公司","titleColor":3})", {.txt = "t", .tag = "要闻"}},
      {R"({"title":"t","titleColor":3})", {.txt = "t", .tag = "要闻"}},
      {R"({"title":"t","titleColor":1})", {.txt = "t"}},
      {R"({"title":"t","titleColor":3.0})", {.txt = "t"}},
      {R"({"title":"t","titleColor":"3"})", {.txt = "t"}},
      {R"({"title":"t","stockList":["1.600519",600000,null,"0.000001"]})",
       {.txt = "t", .stocks = Stocks{"1.600519", "0.000001"}}},
      {R"({"title":"t","stockList":"1.600519"})", {.txt = "t"}},
      {R"({"title":"t","code":"202406063095704620"})", {.txt = "t", .url = article + "202406063095704620.html"}},
      {R"({"title":"t","code":""})", {.txt = "t"}},
      {R"({"title":"t","code":202406063095})", {.txt = "t"}},
  };
  for (const Case& c : cases) {
    const auto items = parse_fast_news(fast_news(c.element), kFinanceWeb);
    ASSERT_EQ(items.size(), 1u) << c.element;
    EXPECT_EQ(to_json(items[0]), to_json(c.expected)) << c.element;
  }
}

// A blank title drops the element here too, while a null or missing title falls through to the
// summary, which must then be a non-blank string.
TEST(ParseFastNews, UnusableElementsAndBodiesGiveNothing) {
  EXPECT_EQ(texts(parse_fast_news(fast_news(R"({"title":"一"},{"title":"  ","summary":"不该出现"},{"summary":7},)"
                                            R"({"title":null,"summary":""},"二",{"title":"三"})"),
                                  kFinanceWeb)),
            (std::vector<std::string>{"一", "三"}));
  // Valid JSON of the wrong shape, text that is not JSON and an empty body all end in an empty
  // list, without an exception.
  for (const char* body : {R"({"rc":1})", R"({"data":null})", R"({"data":{"fastNewsList":{"title":"t"}}})",
                           R"({"data":{"fastNewsList":[]}})", "<html>404</html>", ""}) {
    EXPECT_TRUE(parse_fast_news(body, kFinanceWeb).empty()) << body;
  }
}

// The security id and name are passed in by the caller and copied to each item; the response is
// read only for title, time and link.
TEST(ParseStockNews, EachTitledArticleCarriesTheNameAndSecurityId) {
  // Titles are trimmed, and articles with a blank, numeric or missing title are dropped. The time
  // is kept in full, date included, because the merge sorts by it. A null time or a numeric link
  // only empties that field.
  const auto items = parse_stock_news(
      R"({"data":{"list":[)"
      R"({"Art_Title":" 茅台发布年报 ","Art_ShowTime":"2024-06-06 09:30:05","Art_Url":"https://finance.example.test/a/1.html"},)"
      R"({"Art_Title":"  ","Art_ShowTime":"2024-06-06 09:31:00"},{"Art_Title":12},{"Art_ShowTime":"2024-06-06 09:32:00"},)"
      R"({"Art_Title":"无时间","Art_ShowTime":null,"Art_Url":3}]}})",
      "1.600519", "贵州茅台");
  EXPECT_EQ(to_json(items).dump(),
            R"([{"time":"2024-06-06 09:30:05","txt":"茅台发布年报","tag":"贵州茅台","stocks":["1.600519"],)"
            R"("url":"https://finance.example.test/a/1.html"},)"
            R"({"time":"","txt":"无时间","tag":"贵州茅台","stocks":["1.600519"],"url":""}])");
  // The last body has a good list at the top level, which does not count: the list is read only
  // from inside "data".
  for (const char* body : {R"({"data":{"list":null}})", R"({"data":[]})", "not json", R"({"list":[{"Art_Title":"t"}]})"}) {
    EXPECT_TRUE(parse_stock_news(body, "1.600519", "").empty()) << body;
  }
}

// The lookup compares endings: "600519" ends "sh600519". A code that no quote matches, or an empty
// quote list, gives an empty name.
TEST(QuoteNameFor, FirstQuoteWhoseNonEmptyCodeEndsTheUnifiedCode) {
  std::vector<quote::Quote> quotes;
  // The entry with an empty code comes first on purpose of the check: an empty string ends any
  // string, so without the non-empty rule it would win every lookup. The second 600519 shows that
  // the first match is kept. DJIA does not match int_dji because case counts.
  for (const auto& [code, name] : std::vector<std::pair<const char*, const char*>>{
           {"", "无代码"}, {"600519", "贵州茅台"}, {"000001", "平安银行"}, {"600519", "重复"}, {"DJIA", "道琼斯"}}) {
    quotes.push_back({.code = code, .name = name, .source = "eastmoney"});
  }
  struct Case {
    const char* code;
    const char* name;
  };
  for (const Case& c : {Case{"sh600519", "贵州茅台"}, Case{"sz000001", "平安银行"}, Case{"sh000001", "平安银行"},
                        Case{"int_dji", ""}, Case{"sz300750", ""}}) {
    EXPECT_EQ(quote_name_for(c.code, quotes), c.name) << c.code;
  }
  EXPECT_EQ(quote_name_for("sh600519", {}), "");
}

// Sets only the two fields the merge looks at, the time for sorting and the text for spotting
// copies.
NewsItem article(std::string time, std::string txt) { return NewsItem{.time = std::move(time), .txt = std::move(txt)}; }

// Times are text in the form "YYYY-MM-DD hh:mm:ss", so text order is time order and an empty time
// sorts below the rest. The two 09:00 items must keep their input order, which calls for a stable
// sort.
TEST(NewestStockNews, SortsNewestFirstKeepingEqualTimesInOrderAndUndatedLast) {
  const auto merged = newest_stock_news({article("2024-06-05 10:00:00", "旧"), article("", "无时间"),
                                         article("2024-06-06 09:00:00", "同刻甲"), article("2024-06-06 15:00:00", "新"),
                                         article("2024-06-06 09:00:00", "同刻乙")});
  EXPECT_EQ(texts(merged), (std::vector<std::string>{"新", "同刻甲", "同刻乙", "旧", "无时间"}));
}

TEST(NewestStockNews, DropsOnlyACopyRightAfterTheSameHeadline) {
  // Two securities carrying one article: the copy goes only when it lands next to the first.
  const auto merged = newest_stock_news({article("2024-06-06 10:00:00", "同一篇"), article("2024-06-06 09:00:00", "甲"),
                                         article("2024-06-06 10:00:00", "同一篇"), article("2024-06-06 08:00:00", "甲"),
                                         article("2024-06-06 10:00:00", "同一篇"), article("2024-06-06 07:00:00", "乙")});
  EXPECT_EQ(texts(merged), (std::vector<std::string>{"同一篇", "甲", "乙"}));
  const auto apart = newest_stock_news({article("2024-06-06 10:00:00", "同一篇"), article("2024-06-06 09:00:00", "别的"),
                                        article("2024-06-06 08:00:00", "同一篇")});
  // Another headline stands between the two copies after sorting, so both stay.
  EXPECT_EQ(texts(apart), (std::vector<std::string>{"同一篇", "别的", "同一篇"}));
}

TEST(NewestStockNews, KeepsTheNewestTwenty) {
  NewsList items;
  // Filled from oldest to newest, so a merge that cut the list before sorting it would keep
  // minutes 0 to 19 instead of 40 to 59.
  for (int minute = 0; minute < 60; ++minute) {
    char time[32];
    std::snprintf(time, sizeof time, "2024-06-06 10:%02d:00", minute);
    items.push_back(article(time, "第" + std::to_string(minute) + "条"));
  }
  const auto merged = newest_stock_news(items);
  ASSERT_EQ(merged.size(), 20u);
  EXPECT_EQ(merged.front().time, "2024-06-06 10:59:00");
  EXPECT_EQ(merged.back().time, "2024-06-06 10:40:00");
}

// Compares the dumped text, since comparing JSON objects may ignore key order. Empty fields are
// still written, as "" or [], so a reader can count on all five keys.
TEST(NewsItemJson, KeysInTheirFixedOrder) {
  const NewsItem item{.time = "09:30", .txt = "标题", .tag = "要闻", .stocks = {"1.600519", "0.000001"}, .url = "u"};
  EXPECT_EQ(to_json(item).dump(),
            R"({"time":"09:30","txt":"标题","tag":"要闻","stocks":["1.600519","0.000001"],"url":"u"})");
  EXPECT_EQ(to_json(NewsItem{.txt = "t"}).dump(), R"({"time":"","txt":"t","tag":"","stocks":[],"url":""})");
}

}  // namespace
}  // namespace kitefin::feed
