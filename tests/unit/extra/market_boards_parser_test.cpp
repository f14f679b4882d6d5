#include "extra/market_boards_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kitefin::extra {
namespace {

std::vector<std::string> names(const std::vector<Sector>& sectors) {
  std::vector<std::string> out;
  for (const auto& s : sectors) out.push_back(s.name);
  return out;
}

std::vector<std::string> codes(const std::vector<HotStock>& stocks) {
  std::vector<std::string> out;
  for (const auto& s : stocks) out.push_back(s.code);
  return out;
}

std::string hot_body(const std::string& elements) { return R"({"status_code":0,"data":{"stock_list":[)" + elements + "]}}"; }

std::string hot_element(const std::string& code, const std::string& extra = "") {
  return R"({"market":17,"code":")" + code + R"(","name":"名)" + code + R"(")" + extra + "}";
}

std::string north_body(const std::string& rows) {
  return R"({"version":"x","result":{"pages":1,"data":[)" + rows + R"(]},"success":true,"code":0})";
}

TEST(SectorBoards, FourteenBoardIdsJoinedWithCommas) {
  EXPECT_EQ(sector_board_list(),
            "90.BK0475,90.BK0464,90.BK0727,90.BK0473,90.BK0438,90.BK0447,90.BK0448,90.BK0428,90.BK0737,90.BK0421,"
            "90.BK0477,90.BK0459,90.BK0729,90.BK0910");
}

TEST(SectorParser, HighestChangeFirstAndEqualChangesKeepProviderOrder) {
  const auto sectors = parse_sectors(
      R"({"rc":0,"data":{"total":5,"diff":[)"
      R"({"f2":1000.5,"f3":-0.5,"f12":"BK0475","f14":"银行"},)"
      R"({"f2":1,"f3":1.2,"f12":"BK0464","f14":"石油行业"},)"
      R"({"f2":1,"f3":"1.2","f12":"BK0727","f14":"医疗服务"},)"
      R"({"f2":1,"f3":3,"f12":7,"f14":"半导体"},)"
      R"({"f2":1,"f3":"-","f12":"BK0438","f14":"食品饮料"}]}})");
  EXPECT_EQ(names(sectors), (std::vector<std::string>{"半导体", "石油行业", "医疗服务", "食品饮料", "银行"}));
  EXPECT_EQ(to_json(sectors).dump(),
            R"([{"name":"半导体","code":"","change_pct":3.0},{"name":"石油行业","code":"BK0464","change_pct":1.2},)"
            R"({"name":"医疗服务","code":"BK0727","change_pct":1.2},{"name":"食品饮料","code":"BK0438","change_pct":0.0},)"
            R"({"name":"银行","code":"BK0475","change_pct":-0.5}])");
}

TEST(SectorParser, DiffObjectReadsLikeAnArrayAndNamelessItemsAreDropped) {
  const auto sectors = parse_sectors(
      R"({"data":{"diff":{"0":{"f3":0.1,"f12":"BK1","f14":"甲"},"1":{"f3":0.9,"f12":"BK2","f14":""},)"
      R"("2":{"f3":0.5,"f12":"BK3","f14":null},"3":{"f3":0.2,"f12":"BK4","f14":12},"4":{"f3":0.1,"f12":"BK5","f14":"乙"}}}})");
  EXPECT_EQ(names(sectors), (std::vector<std::string>{"甲", "乙"}));
}

TEST(SectorParser, UnusableAnswersGiveNoSectors) {
  for (const char* body : {"", "<html>502</html>", "null", "[]", R"({"data":null})", R"({"data":{"diff":"x"}})",
                           R"({"data":{"diff":[1,"a",null,[]]}})", R"({"data":{"diff":[{"f14":"x")"}) {
    SCOPED_TRACE(body);
    EXPECT_TRUE(parse_sectors(body).empty());
  }
}

TEST(HotStockParser, RecordFromAFullElement) {
  const auto stocks = parse_hot_stocks(hot_body(
      R"({"order":1,"market":33,"code":"300750","name":"宁德时代","rise_and_fall":"2.35","rate":"123456.7",)"
      R"("tag":{"popularity_tag":"连续5天上榜","concept_tag":["锂电池"]}})"));
  EXPECT_EQ(to_json(stocks).dump(),
            R"([{"rank":1,"code":"sz300750","name":"宁德时代","change_pct":2.35,"hot":123456.7,"tag":"连续5天上榜"}])");
}

TEST(HotStockParser, ElementsFailingATestAreSkipped) {
  struct Case {
    const char* what;
    std::string element;
  };
  const std::vector<Case> cases = {
      {"Beijing market", R"({"market":151,"code":"830799","name":"北交"})"},
      {"market as text", R"({"market":"17","code":"600000","name":"浦发"})"},
      {"market as decimal", R"({"market":17.0,"code":"600000","name":"浦发"})"},
      {"five-character code", R"({"market":17,"code":"60000","name":"浦发"})"},
      {"seven-character code", R"({"market":33,"code":"0000001","name":"平安"})"},
      {"numeric code", R"({"market":17,"code":600000,"name":"浦发"})"},
      {"empty name", R"({"market":17,"code":"600000","name":""})"},
      {"missing name", R"({"market":17,"code":"600000"})"},
      {"not an object", R"("600000")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(parse_hot_stocks(hot_body(c.element)).empty());
  }
}

TEST(HotStockParser, TagAndRankReadings) {
  struct Case {
    const char* extra;
    const char* tag;
    std::uint32_t rank;
  };
  const std::vector<Case> cases = {
      {R"(,"tag":{"concept_tag":["机器人","AI"]},"order":3)", "机器人", 3},
      {R"(,"tag":{"popularity_tag":"","concept_tag":["机器人"]})", "", 0},
      {R"(,"tag":{"popularity_tag":5,"concept_tag":["机器人"]})", "机器人", 0},
      {R"(,"tag":{"concept_tag":[7,"AI"]})", "", 0},
      {R"(,"tag":{"concept_tag":[]})", "", 0},
      {R"(,"tag":"热门","order":"2")", "", 0},
      {R"(,"order":-4)", "", 0},
      {R"(,"order":2.0)", "", 0},
      {R"(,"order":4294967295)", "", 4294967295u},
      {R"(,"order":4294967296)", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extra);
    const auto stocks = parse_hot_stocks(hot_body(hot_element("600000", c.extra)));
    ASSERT_EQ(stocks.size(), 1u);
    EXPECT_EQ(stocks[0].tag, c.tag);
    EXPECT_EQ(stocks[0].rank, c.rank);
  }
}

TEST(HotStockParser, FirstFifteenUsableInProviderOrder) {
  std::string elements = R"({"market":151,"code":"830001","name":"北交"})";
  std::vector<std::string> expected;
  for (int i = 0; i < 20; ++i) {
    const auto code = std::to_string(600100 - i);
    elements += "," + hot_element(code, R"(,"order":)" + std::to_string(20 - i));
    if (expected.size() < 15) expected.push_back("sh" + code);
  }
  EXPECT_EQ(codes(parse_hot_stocks(hot_body(elements))), expected);
}

TEST(HotStockParser, UnusableAnswersGiveNoStocks) {
  for (const char* body : {"", "not json", R"({"data":{"stock_list":{"0":{"market":17,"code":"600000","name":"浦发"}}}})",
                           R"({"data":null})", R"({"stock_list":[{"market":17,"code":"600000","name":"浦发"}]})"}) {
    SCOPED_TRACE(body);
    EXPECT_TRUE(parse_hot_stocks(body).empty());
  }
}

TEST(NorthRowParser, AmountInHundredMillionsFromNumericDealAmountOnly) {
  const auto rows = parse_north_rows(north_body(
      R"({"MUTUAL_TYPE":"001","TRADE_DATE":"2025-06-12 00:00:00","DEAL_AMT":65432.1},)"
      R"({"TRADE_DATE":"2025-06-11 00:00:00","DEAL_AMT":null},)"
      R"({"TRADE_DATE":"2025-06-10 00:00:00","DEAL_AMT":"50000"},)"
      R"({"TRADE_DATE":"2025-06-09 00:00:00"},)"
      R"({"TRADE_DATE":"2025-06","DEAL_AMT":1},)"
      R"({"TRADE_DATE":20250606,"DEAL_AMT":1},)"
      R"({"TRADE_DATE":"2025-06-05","DEAL_AMT":70000})"));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].date, "2025-06-12");
  EXPECT_DOUBLE_EQ(rows[0].amount, 654.321);
  EXPECT_EQ(rows[1].date, "2025-06-05");
  EXPECT_DOUBLE_EQ(rows[1].amount, 700);
}

TEST(NorthRowParser, UnusableAnswersGiveNoRows) {
  for (const char* body : {"", "<html></html>", R"({"result":null,"success":false,"code":9201})",
                           R"({"result":{"data":{"0":{"TRADE_DATE":"2025-06-12","DEAL_AMT":1}}}})"}) {
    SCOPED_TRACE(body);
    EXPECT_TRUE(parse_north_rows(body).empty());
  }
}

TEST(NorthDayMerge, OneDayPerDateNewestFirstAtMostFive) {
  const std::vector<NorthRow> shanghai = {
      {"2025-06-12", 654.321}, {"2025-06-11", 600}, {"2025-06-09", 500}, {"2025-06-11", 610}};
  const std::vector<NorthRow> shenzhen = {{"2025-06-12", 700}, {"2025-06-10", 650}, {"2025-06-06", 1}, {"2025-06-05", 2}};
  EXPECT_EQ(to_json(merge_north_days(shanghai, shenzhen)).dump(),
            R"([{"date":"2025-06-12","hu":654.321,"sz":700.0},{"date":"2025-06-11","hu":610.0,"sz":0.0},)"
            R"({"date":"2025-06-10","hu":0.0,"sz":650.0},{"date":"2025-06-09","hu":500.0,"sz":0.0},)"
            R"({"date":"2025-06-06","hu":0.0,"sz":1.0}])");
  EXPECT_TRUE(merge_north_days({}, {}).empty());
}

TEST(NorthDayMerge, MissingChannelLeavesItsSideZero) {
  const std::vector<NorthRow> shanghai = {
      {"2025-06-12", 1}, {"2025-06-11", 2}, {"2025-06-10", 3}, {"2025-06-09", 4}, {"2025-06-06", 5}};
  const auto days = merge_north_days(shanghai, {});
  ASSERT_EQ(days.size(), 5u);
  for (const auto& day : days) EXPECT_EQ(day.sz, 0) << day.date;
  EXPECT_EQ(days.back().hu, 5);
}

TEST(MarketBoardParsers, HostileDocumentsEndInNothingUsable) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  std::string huge = R"({"data":{"diff":[)";
  for (int i = 0; i < 100000; ++i) huge += R"({"f14":""},)";
  huge += R"({"f14":"唯一","f3":1}]}})";
  EXPECT_TRUE(parse_sectors(deep).empty());
  EXPECT_TRUE(parse_hot_stocks(deep).empty());
  EXPECT_TRUE(parse_north_rows(deep).empty());
  EXPECT_EQ(names(parse_sectors(huge)), std::vector<std::string>{"唯一"});
  EXPECT_TRUE(parse_sectors(R"({"data":{"diff":[{"f14":"坏\xff"}]}})").empty());
}

TEST(CharCount, CountsCharactersNotBytes) {
  EXPECT_EQ(char_count("600000"), 6u);
  EXPECT_EQ(char_count("６０００"), 4u);
  EXPECT_EQ(char_count(""), 0u);
}

}  // namespace
}  // namespace kitefin::extra
