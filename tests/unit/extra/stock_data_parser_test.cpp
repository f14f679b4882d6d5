/*
 * Feeds literal provider bodies to the parsers, without any network, and compares most results as
 * serialised JSON, which also fixes key order and number format. Two helpers build the longer
 * inputs: one makes a quote line of a chosen length, the other a board list whose codes reveal
 * each row's position. The single-record parsers signal unusable input with a result that tests
 * false, while the list parsers return an empty list. In the numeric fields tested, quoted numbers
 * are read as numbers and placeholders such as "-" become 0.
 */
#include "extra/stock_data_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kitefin::extra {
namespace {

// A Tencent quote line with `count` fields: field 1 the name, field 38 the turnover rate.
std::string tencent_line(std::size_t count, const std::string& turnover = "0.25") {
  std::string fields;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) fields += '~';
    // The other fields hold their own index, so reading the wrong column gives a visibly wrong
    // value. The turnover sits at index 38 and is present only when count is at least 39.
    fields += i == 1 ? "贵州茅台" : i == 38 ? turnover : std::to_string(i);
  }
  return "v_sh600519=\"" + fields + "\";\n";
}

// The diff member may be an array or an object keyed by position. The array variant carries a
// second item, which must be ignored. The quoted "-3.2" is read as -3.2 and the "-" in f87 as 0.
TEST(FundFlowParser, EastmoneyFirstItemOfArrayOrObject) {
  const std::string item =
      R"({"f8":0.25,"f12":"600519","f14":"贵州茅台","f62":-1.5e8,"f184":"-3.2","f66":1,"f69":2,"f72":3,"f75":4,)"
      R"("f78":5,"f81":6,"f84":7,"f87":"-"})";
  for (const std::string& diff : {"[" + item + R"(,{"f12":"000001"}])", R"({"0":)" + item + "}"}) {
    SCOPED_TRACE(diff);
    const auto flow = parse_eastmoney_fund_flow(R"({"data":{"total":1,"diff":)" + diff + "}}");
    ASSERT_TRUE(flow);
    EXPECT_EQ(to_json(*flow).dump(),
              R"({"name":"贵州茅台","code":"600519","main":-150000000.0,"main_pct":-3.2,"super_big":1.0,)"
              R"("super_big_pct":2.0,"big":3.0,"big_pct":4.0,"mid":5.0,"mid_pct":6.0,"small":7.0,"small_pct":0.0,)"
              R"("turnover":0.25})");
  }
}

TEST(FundFlowParser, EastmoneyWithoutItemFails) {
  for (const char* body : {"", "null", R"({"data":null})", R"({"data":{"diff":[]}})", R"({"data":{"diff":{}}})",
                           R"({"data":{"diff":"x"}})", "<html></html>"}) {
    SCOPED_TRACE(body);
    EXPECT_FALSE(parse_eastmoney_fund_flow(body));
  }
}

// The line supplies only the name and turnover, so the money columns are 0 and the code is the one
// passed in.
TEST(FundFlowParser, TencentNeedsMoreThan38Fields) {
  const auto flow = parse_tencent_fund_flow(tencent_line(50), "sh600519");
  ASSERT_TRUE(flow);
  EXPECT_EQ(to_json(*flow).dump(),
            R"({"name":"贵州茅台","code":"sh600519","main":0.0,"main_pct":0.0,"super_big":0.0,"super_big_pct":0.0,)"
            R"("big":0.0,"big_pct":0.0,"mid":0.0,"mid_pct":0.0,"small":0.0,"small_pct":0.0,"turnover":0.25})");
  // With 39 fields the last index is 38, just enough to hold the turnover; with 38 it ends at 37
  // and the line is refused.
  EXPECT_TRUE(parse_tencent_fund_flow(tencent_line(39), "sh600519"));
  EXPECT_FALSE(parse_tencent_fund_flow(tencent_line(38), "sh600519"));
  // An empty turnover is not a failure: the record is still returned, with 0.
  EXPECT_DOUBLE_EQ(parse_tencent_fund_flow(tencent_line(50, ""), "sh600519")->turnover, 0);
  EXPECT_FALSE(parse_tencent_fund_flow("v_pv_none_match=\"1\";", "sh600519"));
  EXPECT_FALSE(parse_tencent_fund_flow("", "sh600519"));
  EXPECT_FALSE(parse_tencent_fund_flow("v_sh600519=\"1~2~3", "sh600519"));
}

// Of the comma-separated fields, index 0 is the date, 1 main, 6 main_pct, 11 close and 12
// change_pct. The second line has 15 fields and is kept, its "-" and "x" read as 0. The other
// three are skipped one by one without losing the good lines: one has 12 fields, one an
// eight-character date, and one is a number instead of a string.
TEST(FlowHistoryParser, LinesNeedThirteenFieldsAndATenCharacterDate) {
  const std::string body = R"({"data":{"code":"600519","klines":[)"
                           R"("2024-05-06,-1.5e8,1,2,3,4,-3.2,7,8,9,10,1720.5,0.85",)"
                           R"("2024-05-07,-,1,2,3,4,x,7,8,9,10,1699.0,-1.25,13,14",)"
                           R"("2024-05-08,1,1,2,3,4,5,7,8,9,10,1700",)"
                           R"("2024-5-9,1,1,2,3,4,5,7,8,9,10,1700,1",)"
                           R"(20240510]}})";
  EXPECT_EQ(to_json(parse_flow_history(body)).dump(),
            R"([{"date":"2024-05-06","main":-150000000.0,"main_pct":-3.2,"close":1720.5,"change_pct":0.85},)"
            R"({"date":"2024-05-07","main":0.0,"main_pct":0.0,"close":1699.0,"change_pct":-1.25}])");
  for (const char* bad : {"", R"({"data":null})", R"({"data":{"klines":{}}})"}) {
    EXPECT_TRUE(parse_flow_history(bad).empty()) << bad;
  }
}

// Either a positive share count or a positive market value is enough, so f116 of 5 passes with f84
// unreadable. A ratio alone, as in f162 of 12, does not make a record, nor do zero or negative
// amounts.
TEST(ShareInfoParser, NeedsPositiveSharesOrCap) {
  const auto info = parse_share_info(
      R"({"data":{"f84":1256197800,"f85":"1256197800","f116":2.15e12,"f117":2.15e12,"f162":25.3,"f167":"-"}})");
  ASSERT_TRUE(info);
  EXPECT_EQ(to_json(*info).dump(),
            R"({"total_shares":1256197800.0,"float_shares":1256197800.0,"total_cap":2150000000000.0,)"
            R"("float_cap":2150000000000.0,"pe":25.3,"pb":0.0})");
  EXPECT_TRUE(parse_share_info(R"({"data":{"f84":"-","f116":5}})"));
  for (const char* body : {R"({"data":{"f84":"-","f116":"-","f162":12}})", R"({"data":{"f84":0,"f116":0}})",
                           R"({"data":{"f84":-5,"f116":-1}})", R"({"data":null})", R"({"data":[1,2]})", "", "x"}) {
    SCOPED_TRACE(body);
    EXPECT_FALSE(parse_share_info(body));
  }
}

// Row i gets the code BK(100 + i), so a test can tell which of several similar rows survived.
// Names and kinds are inserted unescaped and must not contain quotes or backslashes.
std::string boards_answer(const std::vector<std::pair<std::string, std::string>>& boards) {
  std::string rows;
  for (std::size_t i = 0; i < boards.size(); ++i) {
    if (i > 0) rows += ',';
    rows += R"({"SECUCODE":"600519.SH","BOARD_NAME":")" + boards[i].first + R"(","BOARD_CODE":"BK)" +
            std::to_string(100 + i) + R"(","BOARD_TYPE":")" + boards[i].second + R"("})";
  }
  return R"({"result":{"pages":1,"data":[)" + rows + R"(]},"success":true})";
}

std::vector<std::string> names(const std::vector<StockBoard>& boards) {
  std::vector<std::string> out;
  for (const auto& b : boards) out.push_back(b.name);
  return out;
}

// The trailing underscore is stripped, so row 3 is kept as BK103 and row 4 becomes its duplicate.
// The names ending in Ⅱ and Ⅲ are dropped outright, not shortened: 白酒 carries BK109, from the last
// row. It still comes first, because industries precede the other kinds.
TEST(StockBoardsParser, ExclusionsDuplicatesAndIndustriesFirst) {
  const auto boards = parse_stock_boards(boards_answer({{"融资融券", ""},
                                                        {"沪股通", ""},
                                                        {"MSCI中国", ""},
                                                        {"人工智能_", "概念"},
                                                        {"人工智能", "概念"},
                                                        {"白酒Ⅱ", "行业"},
                                                        {"白酒Ⅲ", "行业"},
                                                        {"贵州板块", "地域"},
                                                        {"", "概念"},
                                                        {"白酒", "行业"}}));
  EXPECT_EQ(names(boards), (std::vector<std::string>{"白酒", "人工智能", "贵州板块"}));
  EXPECT_EQ(to_json(boards).dump(),
            R"([{"name":"白酒","code":"BK109","kind":"行业"},{"name":"人工智能","code":"BK103","kind":"概念"},)"
            R"({"name":"贵州板块","code":"BK107","kind":"地域"}])");
}

// There are 14 rows and the only industry is last. Ordering first keeps it and leaves room for 概念0
// to 概念8; cutting first would lose it.
TEST(StockBoardsParser, CutToTenAfterOrdering) {
  std::vector<std::pair<std::string, std::string>> many;
  for (int i = 0; i < 13; ++i) many.push_back({"概念" + std::to_string(i), "概念"});
  many.push_back({"酿酒行业", "行业"});
  const auto boards = parse_stock_boards(boards_answer(many));
  ASSERT_EQ(boards.size(), 10u);
  EXPECT_EQ(boards.front().name, "酿酒行业");
  EXPECT_EQ(boards.back().name, "概念8");
}

// Absent code and kind become empty strings, but a row whose name is not a string, or which is not
// an object, is skipped.
TEST(StockBoardsParser, MissingFieldsAndWrongShapes) {
  const auto boards = parse_stock_boards(R"({"result":{"data":[{"BOARD_NAME":"新能源"},{"BOARD_NAME":7},5]}})");
  EXPECT_EQ(to_json(boards).dump(), R"([{"name":"新能源","code":"","kind":""}])");
  for (const char* body : {"", R"({"result":null})", R"({"result":{"data":{}}})", R"({"data":[]})"}) {
    EXPECT_TRUE(parse_stock_boards(body).empty()) << body;
  }
}

}  // namespace
}  // namespace kitefin::extra
