/*
 * Feeds provider answers, built as JSON text, to the parsers for the candidate list, the billboard
 * and the Tencent ranking. It then exercises the two steps that work on their records: rank_lists,
 * which derives gainers and inflows from one ranking, and merge_candidates, which joins these with
 * the billboard codes into one pool. The parsers report no errors, so an answer they cannot use
 * shows up as an empty result.
 */
#include "extra/candidates_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kitefin::extra {
namespace {

std::string diff_body(const std::string& items) { return R"({"rc":0,"data":{"total":9,"diff":[)" + items + "]}}"; }

// The text is inserted unescaped, so code and name must not hold quotes or backslashes.
// std::to_string writes 1 as 1.000000, which is a valid JSON number.
std::string list_item(const std::string& code, int market, const std::string& name, double change = 1, double flow = 1) {
  return R"({"f2":10.5,"f3":)" + std::to_string(change) + R"(,"f8":3.2,"f12":")" + code + R"(","f13":)" +
         std::to_string(market) + R"(,"f14":")" + name + R"(","f62":)" + std::to_string(flow) + "}";
}

std::string rank_body(const std::string& elements) { return R"({"code":0,"data":{"rank_list":[)" + elements + "]}}"; }

std::vector<std::string> codes(const std::vector<Candidate>& list) {
  std::vector<std::string> out;
  for (const auto& c : list) out.push_back(c.code);
  return out;
}

Candidate candidate(std::string code, double change, double flow) {
  return Candidate{.code = std::move(code), .name = "名", .change_pct = change, .main_flow = flow};
}

TEST(CandidateListParser, RecordFromAnItem) {
  // Figures arrive both as JSON numbers and as text, here "12.34" and "5.5", and both must end up
  // as numbers. Market 1 turns 600000 into sh600000.
  const auto list = parse_candidate_list(diff_body(
      R"({"f2":"12.34","f3":10.01,"f8":"5.5","f12":"600000","f13":1,"f14":"浦发银行","f62":123456789.0})"));
  EXPECT_EQ(to_json(list).dump(),
            R"([{"code":"sh600000","name":"浦发银行","price":12.34,"change_pct":10.01,"turnover":5.5,)"
            R"("main_flow":123456789.0,"on_lhb":false}])");
}

TEST(CandidateListParser, ItemsFailingATestAreDropped) {
  struct Case {
    const char* what;
    std::string item;
  };
  // Market 1.0 must fail although it equals 1, because the JSON parser reads it as a decimal and
  // not as an integer.
  const std::vector<Case> cases = {
      {"ST name", list_item("600001", 1, "ST某某")},
      {"*ST name", list_item("000002", 0, "*ST某某")},
      {"Beijing market", list_item("830799", 2, "北交所")},
      {"market as text", R"({"f12":"600000","f13":"1","f14":"浦发银行"})"},
      {"market as decimal", R"({"f12":"600000","f13":1.0,"f14":"浦发银行"})"},
      {"numeric code", R"({"f12":600000,"f13":1,"f14":"浦发银行"})"},
      {"short code", list_item("60000", 1, "浦发银行")},
      {"empty name", list_item("600000", 1, "")},
      {"not an object", R"(["600000",1])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(parse_candidate_list(diff_body(c.item)).empty());
  }
  // Lower-case "st" is not the special-treatment mark.
  EXPECT_EQ(parse_candidate_list(diff_body(list_item("000003", 0, "Best科技"))).size(), 1u);
}

TEST(CandidateListParser, ObjectDiffAndAtMostThirtyFiveItems) {
  const auto object = parse_candidate_list(
      R"({"data":{"diff":{"0":)" + list_item("000001", 0, "平安银行") + R"(,"1":)" + list_item("600000", 1, "浦发银行") + "}}}");
  EXPECT_EQ(codes(object), (std::vector<std::string>{"sz000001", "sh600000"}));

  // The limit counts kept items: the leading ST entry takes no place, so 600001 to 600035 remain
  // of the fifty that follow it.
  std::string items = list_item("600000", 1, "ST跳过");
  for (int i = 0; i < 50; ++i) items += "," + list_item(std::to_string(600001 + i), 1, "股票");
  const auto list = parse_candidate_list(diff_body(items));
  ASSERT_EQ(list.size(), kCandidateListSize);
  EXPECT_EQ(list.front().code, "sh600001");
  EXPECT_EQ(list.back().code, "sh600035");
}

TEST(CandidateListParser, UnusableAnswersGiveEmptyLists) {
  for (const char* body : {"", "<html>", "null", R"({"data":null})", R"({"data":{"diff":"x"}})", R"({"rc":102})"}) {
    SCOPED_TRACE(body);
    EXPECT_TRUE(parse_candidate_list(body).empty());
  }
}

TEST(BillboardCodes, EveryTextCodeOfTheRows) {
  // A numeric code and a row without the key are skipped without spoiling the rest, and the
  // repeated 600000 collapses in the set.
  EXPECT_EQ(parse_billboard_codes(
                R"({"result":{"data":[{"SECURITY_CODE":"600000"},{"SECURITY_CODE":600001},{"X":"1"},)"
                R"({"SECURITY_CODE":"000001"},{"SECURITY_CODE":"600000"}]},"success":true})"),
            (std::set<std::string>{"000001", "600000"}));
  for (const char* body : {"", "nope", R"({"result":null,"success":false,"code":9201})", R"({"result":{"data":{}}})"}) {
    SCOPED_TRACE(body);
    EXPECT_TRUE(parse_billboard_codes(body).empty());
  }
}

TEST(TencentRankParser, CodesLowerCasedAndFlowInYuan) {
  // zljlr is scaled by 10000: 1234.5 becomes 12345000 and -10 becomes -100000. The other figures
  // are taken over unscaled.
  const auto ranked = parse_tencent_rank(rank_body(
      R"({"code":"SH600000","name":"浦发银行","zxj":"10.2","zdf":"1.5","hsl":"3.3","zljlr":"1234.5"},)"
      R"({"code":"sz000001","name":"平安银行","zxj":11,"zdf":-2,"hsl":1,"zljlr":-10})"));
  EXPECT_EQ(to_json(ranked).dump(),
            R"([{"code":"sh600000","name":"浦发银行","price":10.2,"change_pct":1.5,"turnover":3.3,)"
            R"("main_flow":12345000.0,"on_lhb":false},{"code":"sz000001","name":"平安银行","price":11.0,)"
            R"("change_pct":-2.0,"turnover":1.0,"main_flow":-100000.0,"on_lhb":false}])");
}

// A stock with no trade yet carries price 0; whatever change the provider sends with it is not real.
TEST(CandidateParsers, UntradedStockHasNoChange) {
  // The missing price comes in three forms here: the number 0, a dash and the text 0.00. The
  // ranked element also lacks hsl and zljlr and is kept all the same.
  const auto listed = parse_candidate_list(
      diff_body(R"({"f2":0,"f3":-100,"f8":0,"f12":"600000","f13":1,"f14":"浦发银行","f62":0},)"
                R"({"f2":"-","f3":"-","f8":"-","f12":"600004","f13":1,"f14":"白云机场","f62":"-"})"));
  const auto ranked = parse_tencent_rank(rank_body(R"({"code":"sh600000","name":"浦发银行","zxj":"0.00","zdf":"-100.00"})"));
  ASSERT_EQ(listed.size(), 2u);
  ASSERT_EQ(ranked.size(), 1u);
  for (const auto& c : {listed[0], listed[1], ranked[0]}) {
    EXPECT_EQ(c.price, 0) << c.code;
    EXPECT_EQ(c.change_pct, 0) << c.code;
  }
}

TEST(TencentRankParser, ElementsFailingATestAreDropped) {
  // A code needs the prefix sh or sz and exactly six digits, so five and seven digits both fail,
  // as does a number without a prefix.
  for (const char* element : {R"({"code":"bj830799","name":"北交所"})", R"({"code":"sh60000","name":"短"})",
                              R"({"code":"sh6000001","name":"长"})", R"({"code":600000,"name":"数字"})",
                              R"({"code":"sh600000","name":""})", R"({"code":"sh600000"})",
                              R"({"code":"sz000004","name":"*ST国华"})", R"({"code":"sh600005","name":"ST某某"})"}) {
    SCOPED_TRACE(element);
    EXPECT_TRUE(parse_tencent_rank(rank_body(element)).empty());
  }
  EXPECT_TRUE(parse_tencent_rank(R"({"data":{"rank_list":{}}})").empty());
  EXPECT_TRUE(parse_tencent_rank("<html>").empty());
}

TEST(RankLists, ByChangeAndByFlowStableAndCutToThirtyFive) {
  std::vector<Candidate> ranked = {candidate("sh600003", 1, 30), candidate("sh600001", 5, 10),
                                   candidate("sh600002", 5, 30)};
  // Forty fillers tied at -1 sort behind the three other entries in both lists. With 3 of the 35
  // places taken, 32 fillers fit, sz300100 to sz300131, which gives the last gainer checked below.
  for (int i = 0; i < 40; ++i) ranked.push_back(candidate("sz" + std::to_string(300100 + i), -1, -1));
  const auto lists = rank_lists(ranked);
  ASSERT_EQ(lists.gainers.size(), kCandidateListSize);
  ASSERT_EQ(lists.inflows.size(), kCandidateListSize);
  const auto gainers = codes(lists.gainers);
  const auto inflows = codes(lists.inflows);
  // Ties keep their input order: sh600001 precedes sh600002 at change 5, and sh600003 precedes
  // sh600002 at flow 30.
  EXPECT_EQ(std::vector<std::string>(gainers.begin(), gainers.begin() + 4),
            (std::vector<std::string>{"sh600001", "sh600002", "sh600003", "sz300100"}));
  EXPECT_EQ(std::vector<std::string>(inflows.begin(), inflows.begin() + 4),
            (std::vector<std::string>{"sh600003", "sh600002", "sh600001", "sz300100"}));
  EXPECT_EQ(lists.gainers.back().code, "sz300131");
}

TEST(CandidateMerge, FirstOccurrenceWinsBillboardMarkedCodeOrder) {
  const CandidateLists lists{
      .gainers = {candidate("sz300750", 10, 1), candidate("sh600000", 9, 2)},
      .inflows = {candidate("sz300750", 99, 99), candidate("sz000001", 1, 50), candidate("sh600000", 0, 0)}};
  // The billboard holds bare six-digit codes, matched without the sh or sz prefix. 999999 is in
  // neither list and adds no candidate.
  const auto pool = merge_candidates(lists, {"000001", "600000", "999999"});
  EXPECT_EQ(codes(pool), (std::vector<std::string>{"sh600000", "sz000001", "sz300750"}));
  // Taken from the gainers, which come first in the merge; the 99s of the inflow record for the
  // same code are dropped.
  EXPECT_EQ(pool[2].change_pct, 10);
  EXPECT_EQ(pool[2].main_flow, 1);
  EXPECT_EQ(pool[0].change_pct, 9);
  EXPECT_TRUE(pool[0].on_lhb);
  EXPECT_TRUE(pool[1].on_lhb);
  EXPECT_FALSE(pool[2].on_lhb);
  EXPECT_TRUE(merge_candidates({}, {"600000"}).empty());
}

TEST(CandidateParsers, HostileDocumentsEndInNothingUsable) {
  // Well-formed JSON with 100000 nested arrays: the parsers must come back with an empty result
  // instead of running out of stack.
  const std::string deep = R"({"data":{"diff":)" + std::string(100000, '[') + std::string(100000, ']') + "}}";
  EXPECT_TRUE(parse_candidate_list(deep).empty());
  EXPECT_TRUE(parse_tencent_rank(deep).empty());
  EXPECT_TRUE(parse_billboard_codes(deep).empty());
  std::string huge;
  // Dropped elements must not use up the limit, so the one good element after 100000 ST entries is
  // still found.
  for (int i = 0; i < 100000; ++i) huge += R"({"code":"sh600000","name":"ST"},)";
  huge += R"({"code":"sh600001","name":"唯一"})";
  EXPECT_EQ(codes(parse_tencent_rank(rank_body(huge))), std::vector<std::string>{"sh600001"});
}

}  // namespace
}  // namespace kitefin::extra
