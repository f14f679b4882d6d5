// Message building and the reading of model answers for every AI command.
#include <gtest/gtest.h>

#include "ai/analyze.h"
#include "ai/ask.h"
#include "ai/news_ai.h"
#include "ai/predict.h"
#include "ai/recommend.h"
#include "ai/research.h"

namespace kitefin::ai {
namespace {

using Json = nlohmann::json;

std::vector<std::string> roles(const OrderedJson& messages) {
  std::vector<std::string> out;
  for (const auto& m : messages) out.push_back(m["role"]);
  return out;
}
// at() throws when the message or its field is missing, so a wrong index fails the test instead of
// reading past the end.
std::string content(const OrderedJson& messages, std::size_t i) { return messages.at(i).at("content"); }
bool starts(const std::string& s, const std::string& p) { return s.rfind(p, 0) == 0; }
bool ends(const std::string& s, const std::string& p) {
  // The size check comes first because the subtraction is unsigned and would wrap around if p were
  // longer than s.
  return s.size() >= p.size() && s.compare(s.size() - p.size(), p.size(), p) == 0;
}
const std::string kStrictRule =
    "\n\n【强制规则】必须基于上文提供的实时数据作答，涉及具体数字一律以上文为准；上文未提供的数据不得凭记忆编造，须注明「未获取到」。";

// Without usable context the request is a system and a user message. With context it grows to
// four: the user asks for data, the assistant turn carries the context, and the last user turn
// holds the task.
TEST(AnalyzeStock, MessagesFollowModeAndContext) {
  // The price and change are chosen to show the formatting: 1688.5 is written 1688.50, and -0.304
  // becomes -0.30%.
  AnalysisRequest plain{"贵州茅台", "sh600519", 1688.5, -0.304, std::nullopt, std::nullopt};
  auto m = analysis_messages(plain);
  ASSERT_EQ(roles(m), (std::vector<std::string>{"system", "user"}));
  EXPECT_EQ(content(m, 0), "你是严谨的股票分析助手。只输出 JSON，不输出任何其他文字。分析仅供参考，不构成投资建议。");
  EXPECT_TRUE(starts(content(m, 1),
                     "对A股股票「贵州茅台」（代码 sh600519，现价 1688.50，今日涨跌 -0.30%——这两个是真实行情数字，可以引用）"))
      << content(m, 1);
  EXPECT_TRUE(ends(content(m, 1), "除给定的现价与涨跌幅外，禁止编造其他具体数字。\"}" + kStrictRule));

  AnalysisRequest blank_context = plain;
  // Space, newline and the ideographic space U+3000 together count as blank, so this request takes
  // the two-message form as if no context were given.
  blank_context.context = " \n\u3000";
  blank_context.mode = "Technical";  // only the exact word counts
  blank_context.change_pct = 1.25;
  m = analysis_messages(blank_context);
  ASSERT_EQ(roles(m), (std::vector<std::string>{"system", "user"}));
  EXPECT_NE(content(m, 1).find("今日涨跌 +1.25%"), std::string::npos);

  AnalysisRequest technical = plain;
  // The outer whitespace is trimmed before the text is sent as the assistant turn, unlike in the
  // prediction messages.
  technical.context = "\n 筹码: 平均成本 1650 \n";
  technical.mode = "technical";
  m = analysis_messages(technical);
  ASSERT_EQ(roles(m), (std::vector<std::string>{"system", "user", "assistant", "user"}));
  EXPECT_EQ(content(m, 1), "请先提供「贵州茅台」(sh600519)当前可用的实时数据");
  EXPECT_EQ(content(m, 2), "筹码: 平均成本 1650");
  EXPECT_TRUE(starts(content(m, 3), "结合上文提供的真实数据（筹码分布 / 通达信指标 / 行情），对A股「贵州茅台」（代码 sh600519）"));
  EXPECT_TRUE(ends(content(m, 3), kStrictRule));
}

TEST(AnalyzeStock, ScoreAndTextFromUntrustedAnswers) {
  struct Case {
    const char* answer;
    long long score;
    const char* analysis;
  };
  // Integers are clamped to -100..100, while fractions, strings and null score 0; 65.5 is
  // therefore 0, not 65. The value 18446744073709551615 does not fit a signed 64-bit integer and
  // would turn into -1 if simply converted, yet it must give 100. An analysis that is missing or
  // not a string becomes empty text.
  const std::vector<Case> cases{
      {R"({"score":150,"analysis":"a"})", 100, "a"},       {R"({"score":-7,"analysis":"b"})", -7, "b"},
      {R"({"score":-1000})", -100, ""},                     {R"({"score":65.5,"analysis":"c"})", 0, "c"},
      {R"({"score":"80","analysis":5})", 0, ""},           {R"({"score":18446744073709551615})", 100, ""},
      {R"({"score":-9223372036854775808})", -100, ""},      {R"({"score":1e300})", 0, ""},
      {R"({"analysis":null,"score":null})", 0, ""},
  };
  for (const auto& c : cases) {
    const auto out = read_analysis(Json::parse(c.answer));
    // Comparing dumps also fixes the key order, score before analysis, because OrderedJson keeps
    // insertion order.
    EXPECT_EQ(out.dump(), OrderedJson({{"score", c.score}, {"analysis", c.analysis}}).dump()) << c.answer;
  }
}

TEST(PredictKline, PriceLimitClassByCode) {
  struct Case {
    const char* code;
    int percent;
    const char* board;
  };
  // Case and outer spaces do not matter, and the digits count with or without a market prefix: "
  // SZ301001 " and 300750 both give 20. Digits can outweigh the prefix, as sh8 gives 30, while a
  // bare BJ is enough for 30 too. sh688981 gives 20 but sh689009 gives 10. Text that matches
  // nothing, even an empty code, falls back to 10.
  for (const Case& c : std::vector<Case>{{"sz300750", 20, "创业板/科创板"},
                                         {" SZ301001 ", 20, "创业板/科创板"},
                                         {"sh688981", 20, "创业板/科创板"},
                                         {"300750", 20, "创业板/科创板"},
                                         {"bj830799", 30, "北交所"},
                                         {"830799", 30, "北交所"},
                                         {"430047", 30, "北交所"},
                                         {"BJ", 30, "北交所"},
                                         {"sh600519", 10, "主板"},
                                         {"000001", 10, "主板"},
                                         {"sh689009", 10, "主板"},
                                         {"sh8", 30, "北交所"},
                                         {"茅台", 10, "主板"},
                                         {"", 10, "主板"}}) {
    const auto limit = price_limit(c.code);
    EXPECT_EQ(limit.percent, c.percent) << c.code;
    EXPECT_EQ(limit.board, c.board) << c.code;
  }
}

TEST(PredictKline, PreviousCloseFromContext) {
  struct Case {
    const char* context;
    double close;
  };
  // A number counts only after one of the close labels, with an ASCII colon, a full-width colon or
  // none. A zero is passed over in favour of a later label, so "上一收盘价: 0.00, 最新收盘 7.1" gives 7.1.
  // Reading stops at a second dot, so 1.2.3 gives 1.2. The result 0 stands for no price found.
  for (const Case& c : std::vector<Case>{{"日期 2024-06-06\n上一收盘价 12.34\n", 12.34},
                                         {"最新收盘价：8.5元", 8.5},
                                         {"上一收盘价: 0.00, 最新收盘 7.1", 7.1},
                                         {"最新收盘价 1.2.3", 1.2},
                                         {"上一收盘 9.", 9.0},
                                         {"上一收盘价：无", 0},
                                         {"没有价格 12.5", 0},
                                         {"", 0}}) {
    EXPECT_DOUBLE_EQ(previous_close(c.context), c.close) << c.context;
  }
}

// Unlike the analysis request, this one keeps the four-message form even when the context is
// empty, and the context goes in untrimmed, with its outer spaces.
TEST(PredictKline, MessagesAreAlwaysFour) {
  const auto m = prediction_messages("宁德时代", "sz300750", " 上一收盘价 200 ", price_limit("sz300750"));
  ASSERT_EQ(roles(m), (std::vector<std::string>{"system", "user", "assistant", "user"}));
  EXPECT_EQ(content(m, 1), "请先提供「宁德时代」(sz300750)当前可用的真实历史数据");
  EXPECT_EQ(content(m, 2), " 上一收盘价 200 ");
  EXPECT_NE(content(m, 3).find("该股属于创业板/科创板，单日涨跌幅限制为 ±20%"), std::string::npos);
  EXPECT_TRUE(ends(content(m, 3),
                   "\"basis\":\"40字以内推演依据\"}\n\n【强制规则】严格基于上文真实数据推演，不得编造上文之外的数字；价格须遵守 "
                   "±20% 涨跌幅限制。"));
  EXPECT_EQ(content(prediction_messages("x", "y", "", price_limit("y")), 2), "");
}

TEST(PredictKline, RejectsBadCandles) {
  const PriceLimit main_board = price_limit("sh600519");
  struct Case {
    const char* answer;
    double previous;
    const char* error;  // empty: accepted
  };
  // With a previous close of 12.34 the exact 10% band is 11.106 to 13.574. The tolerance lets
  // 11.05 and 13.63 pass, while 11.04 and 13.70 fail. A previous close of 0 turns the band check
  // off, leaving the other checks. All four fields must be numbers before signs are looked at:
  // open 0 with high "x" reports missing numbers, and when open and low are both bad, open is
  // named.
  const std::vector<Case> cases{
      {R"({"open":12.3,"high":12.6,"low":12.1,"close":12.5,"confidence":"中","basis":"b"})", 12.34, ""},
      {R"({"open":12.3,"high":13.70,"low":12.1,"close":13.70})", 12.34, "AI 预测的 high=13.70 超出昨收±10% 涨跌停区间"},
      {R"({"open":12.3,"high":13.63,"low":11.05,"close":13.63})", 12.34, ""},  // inside the tolerance
      {R"({"open":11.04,"high":12,"low":11.04,"close":12})", 12.34, "AI 预测的 open=11.04 超出昨收±10% 涨跌停区间"},
      {R"({"open":10,"high":10.4,"low":9.9,"close":10.5})", 0, "AI 预测违反蜡烛约束(high≥max(开,收)且 low≤min(开,收))"},
      {R"({"open":10,"high":10.5,"low":10,"close":10.5})", 0, ""},
      {R"({"open":10,"high":10.5,"low":10.1,"close":10.5})", 0, "AI 预测违反蜡烛约束(high≥max(开,收)且 low≤min(开,收))"},
      {R"({"open":"10.2","high":11,"low":10,"close":10.5})", 0, "AI 预测缺少 open/high/low/close 数字字段"},
      {R"({"open":10,"high":11,"low":10})", 0, "AI 预测缺少 open/high/low/close 数字字段"},
      {R"({"open":0,"high":"x","low":10,"close":10})", 0, "AI 预测缺少 open/high/low/close 数字字段"},
      {R"({"open":10,"high":11,"low":-1,"close":10})", 0, "AI 预测的 low 非有效正数"},
      {R"({"open":0,"high":11,"low":-1,"close":10})", 0, "AI 预测的 open 非有效正数"},
      {R"({"open":10,"high":1e308,"low":9,"close":10})", 10, "AI 预测的 high=1000000"},
  };
  for (const auto& c : cases) {
    auto parsed = Json::parse(c.answer, nullptr, false);
    // With exceptions off, a parse failure yields a discarded value. Stopping here keeps a typo in
    // the table from passing as a rejected prediction.
    ASSERT_FALSE(parsed.is_discarded()) << c.answer;
    auto out = read_prediction(parsed, c.previous, main_board);
    if (std::string(c.error).empty()) {
      EXPECT_TRUE(out.ok()) << c.answer << " → " << (out.ok() ? "" : out.error());
    } else {
      ASSERT_FALSE(out.ok()) << c.answer;
      // Prefix comparison again, since 1e308 printed in full would make a very long message.
      EXPECT_EQ(out.error().rfind(c.error, 0), 0u) << out.error();
    }
  }
}

TEST(PredictKline, ResultKeepsModelNumbersAndCleansWords) {
  const std::string basis75(75, 'b');
  std::string chinese75;
  for (int i = 0; i < 75; ++i) chinese75 += "依";
  struct Case {
    Json answer;
    std::string confidence;
    std::string basis;
  };
  // The first character after trimming decides the confidence: " 高（把握一般）" is 高, but 较高 falls back
  // to 中, as do numbers and missing values. The basis is limited to 60 characters, not bytes: 75
  // times 依 takes 225 bytes and is cut at 180, which is 60 characters of three bytes, before the
  // ellipsis is added.
  const std::vector<Case> cases{
      {{{"confidence", "较高"}, {"basis", " 放量 "}}, "中", "放量"},
      {{{"confidence", " 高（把握一般）"}, {"basis", basis75}}, "高", basis75.substr(0, 60) + "…"},
      {{{"confidence", "低"}, {"basis", chinese75}}, "低", chinese75.substr(0, 180) + "…"},
      {{{"confidence", 3}, {"basis", nullptr}}, "中", ""},
      {Json::object(), "中", ""},
  };
  // Each case is taken by copy because the four prices are added to its answer here.
  for (auto c : cases) {
    c.answer["open"] = 10;
    c.answer["high"] = 10.5;
    c.answer["low"] = 9.8;
    c.answer["close"] = 10.2;
    auto out = read_prediction(c.answer, 10, price_limit("sh600519"));
    ASSERT_TRUE(out.ok());
    // The dump shows whether number types survive: the integer 10 must come out as 10, not 10.0.
    EXPECT_EQ(out->dump(), OrderedJson({{"open", 10}, {"high", 10.5}, {"low", 9.8}, {"close", 10.2},
                                        {"confidence", c.confidence}, {"basis", c.basis}})
                               .dump());
  }
}

// Codes count from 1, so the row number can be read from the code: the 60th candidate is sz000060.
// Only the first candidate has the billboard flag set, which lets one pool show both forms of a
// line.
std::vector<Candidate> pool_of(std::size_t n) {
  std::vector<Candidate> pool;
  for (std::size_t i = 0; i < n; ++i) {
    char code[16];
    std::snprintf(code, sizeof code, "sz%06zu", i + 1);
    pool.push_back({code, "股" + std::to_string(i), 10.5, -2.346, 3.21, -12345678, i == 0});
  }
  return pool;
}

TEST(AiRecommend, PoolBlockAndExtra) {
  // With 75 candidates the block must stop after 60, which the two find() checks below pin down
  // from both sides. The net inflow of -12345678 is shown in units of 10000, so -1234.57 rounds to
  // -1235万.
  const std::string block = pool_block(pool_of(75));
  EXPECT_TRUE(starts(block, "以下是本地用真实行情筛出的候选池（这些数字是真实的，可直接引用，禁止改写）：\n"
                            "sz000001 股0 现价10.50 涨跌-2.35% 换手3.2% 主力净额-1235万 [今日上龙虎榜]\n"
                            "sz000002 股1 现价10.50 涨跌-2.35% 换手3.2% 主力净额-1235万\n"));
  EXPECT_NE(block.find("sz000060 "), std::string::npos);
  EXPECT_EQ(block.find("sz000061 "), std::string::npos);
  EXPECT_EQ(pool_block({}), "（实时候选池获取失败，请基于你的知识谨慎给出候选，并在每条注明需人工核实行情）");
  const auto pool = pool_of(2);
  EXPECT_EQ(research_extra(&pool[0]), "，换手 3.2%，主力净额 -1235万，今日上龙虎榜");
  EXPECT_EQ(research_extra(&pool[1]), "，换手 3.2%，主力净额 -1235万");
  // A null pointer is a valid argument and adds no text to the request.
  EXPECT_EQ(research_extra(nullptr), "");

  // An empty pool does not stop the request; the notice about the failed pool takes the place of
  // the list.
  const auto m = recommendation_messages("上证 +0.5%", {});
  ASSERT_EQ(roles(m), (std::vector<std::string>{"system", "user"}));
  EXPECT_TRUE(starts(content(m, 1), "上证 +0.5%。\n（实时候选池获取失败"));
  EXPECT_NE(content(m, 1).find("核实行情）\n         请从上述候选池里精选 6~8 支"), std::string::npos);
  EXPECT_TRUE(ends(content(m, 1), "\n         [{\"code\":\"sh600519\",\"name\":\"名称\",\"score\":1到100整数(综合看好度),\"reason\":\"…\"}]"));
}

TEST(AiRecommend, CodesAreNormalisedOrDropped) {
  struct Case {
    const char* raw;
    const char* want;  // empty: dropped
  };
  // Six bare digits get a prefix from their first digit: 5, 6 and 9 lead to sh here, and 3 to sz.
  // An existing sh or sz prefix is lowercased and kept. Five digits, other markets and full-width
  // digits give no code.
  for (const Case& c : std::vector<Case>{{"600519", "sh600519"}, {"SH600519", "sh600519"}, {" sz000001 ", "sz000001"},
                                         {"500001", "sh500001"}, {"900901", "sh900901"}, {"300750", "sz300750"},
                                         {"HK00700", ""}, {"60051", ""}, {"bj830799", ""}, {"６００５１９", ""}}) {
    const auto code = unified_code(c.raw);
    EXPECT_EQ(code.value_or(""), c.want) << c.raw;
  }
}

TEST(AiRecommend, PicksFromTheModelsArray) {
  auto pool = pool_of(1);
  // The pool holds the prefixed code while the answer says 600519, so the match works only after
  // the code is normalised.
  pool[0].code = "sh600519";
  pool[0].name = "贵州茅台";
  // Of these nine entries three survive. Scores that are zero, negative, fractional or strings
  // drop the entry, 130 is capped at 100, and HK00700 has no usable code. The ninth entry is
  // absent too, although its 99 would rank second.
  const Json answer = Json::parse(R"([
    {"code":"600519","name":"茅台?","score":80,"reason":"r1"},
    {"code":"sz000001","score":80,"reason":"r2"},
    {"code":"sz000002","name":"万科","score":0,"reason":"zero"},
    {"code":"sz000003","score":-5},
    {"code":"sz000004","score":72.5},
    {"code":"sz000005","score":"80"},
    {"code":"sz000006","name":"高分","score":130,"reason":7},
    {"code":"HK00700","score":90},
    {"code":"sz000009","score":99}
  ])");
  auto picks = read_picks(answer, pool);
  ASSERT_TRUE(picks.ok());
  std::vector<std::string> got;
  for (const auto& p : *picks) got.push_back(recommendation_record(p).dump());
  // Picks are sorted by falling score, and the two with 80 keep the order of the answer. For a
  // stock in the pool, name, price and change come from the pool, so 茅台? is replaced; others keep
  // the model's name and get zeros. A reason that is not a string becomes empty.
  EXPECT_EQ(got, (std::vector<std::string>{
                     R"({"code":"sz000006","name":"高分","score":100,"reason":"","price":0.0,"change_pct":0.0})",
                     R"({"code":"sh600519","name":"贵州茅台","score":80,"reason":"r1","price":10.5,"change_pct":-2.346})",
                     R"({"code":"sz000001","name":"","score":80,"reason":"r2","price":0.0,"change_pct":0.0})"}));

  // Elements that are not objects are skipped rather than causing an exception, and an array that
  // leaves no pick is an error, not an empty list.
  EXPECT_EQ(read_picks(Json::parse(R"([{"code":"x","score":5},3,null])"), pool).error(),
            "AI 未返回有效推荐，请点「重新生成」重试");
  EXPECT_EQ(read_picks(Json::parse(R"({"code":"sh600519"})"), pool).error(), "AI 返回的不是数组");
}

// Supplies every data set except the billboard, which has a test of its own.
ResearchFacts full_facts() {
  ResearchFacts f;
  f.financials = FinancialReport{"2024三季报", "2024-09-30", 1.2345e11, 16.9, 6.0828e10, 15.04, 48.42, 24.63, 91.53, 13.1};
  f.share = ShareInfo{1.256e9, 1.256e9, 1.9e12, 1.8e12, 23.45, 8.1};
  f.boards = std::vector<StockBoard>{{"酿酒行业", "BK0477", "行业"}, {"白酒", "BK0896", "概念"}};
  f.flows = std::vector<FlowDay>{{"2024-06-05", 1.5e8, 1, 1, 1}, {"2024-06-06", -2.5e7, 1, 1, 1}};
  return f;
}

TEST(DeepResearch, DataLinesInOrder) {
  const long today = 20000;  // 2024-10-04
  // Amounts from 1e8 up are shown in 亿 and the smaller ones here in 万. The flows add up to 1.25e8,
  // an exact tie that prints as 1.2亿, and 23.45 prints as 23.4 because the nearest double lies
  // just below it. Boards marked 行业 carry that tag; the concept board does not.
  auto lines = research_data_lines(full_facts(), today);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "财报(2024三季报): 营收1234.5亿(同比+16.9%)·归母净利608.3亿(同比+15.0%)·EPS 48.42元·ROE 24.6%·"
                       "毛利率91.5%·负债率13.1%",
                       "估值: 总市值19000.0亿·流通市值18000.0亿·PE(动)23.4·PB 8.10",
                       "概念/板块: 酿酒行业(行业)、白酒",
                       "近2日主力净流入: 06-05 +1.5亿、06-06 -2500万，合计+1.2亿"}));

  // Missing values are left out one by one instead of printed as zero. The empty report name falls
  // back to the date, the negative PE becomes words, and a PB of 0 disappears. Empty board and
  // flow lists give no line.
  ResearchFacts sparse;
  sparse.financials = FinancialReport{"", "2024-06-30", std::nullopt, std::nullopt, 1e6, -3.0, std::nullopt,
                                      std::nullopt, std::nullopt, std::nullopt};
  sparse.share = ShareInfo{0, 0, 1e10, 9.95e9, -5, 0};  // float within 1 % of total: left out
  sparse.boards = std::vector<StockBoard>{};
  sparse.flows = std::vector<FlowDay>{};
  EXPECT_EQ(research_data_lines(sparse, today),
            (std::vector<std::string>{"财报(2024-06-30): 归母净利100万(同比-3.0%)", "估值: 总市值100.0亿·PE(动)为负(亏损)"}));

  // These optionals are set but their contents are empty, which must give no lines rather than
  // bare headings.
  ResearchFacts nothing;
  nothing.financials = FinancialReport{};
  nothing.share = ShareInfo{};
  EXPECT_TRUE(research_data_lines(nothing, today).empty());

  ResearchFacts many_boards;
  many_boards.boards = std::vector<StockBoard>(10, StockBoard{"板", "", ""});
  // Ten boards go in and eight come out, the cap for this line.
  EXPECT_EQ(research_data_lines(many_boards, today)[0], "概念/板块: 板、板、板、板、板、板、板、板");
}

TEST(DeepResearch, BillboardOnlyWithinThirtyDays) {
  const long today = 20000;  // 2024-10-04
  ResearchFacts f;
  // Two entries at most are shown, in input order. The impossible date is skipped without using up
  // a place, so the entry of 2024-10-03 still gets in and the one after it does not. A long reason
  // is cut to 28 characters with no ellipsis.
  f.billboard = std::vector<BillboardEntry>{
      {"2024-09-03", "日涨幅偏离值达到7%的前5只证券", 1.2e8, 0, 0},  // 31 days before: out
      {"2024-09-04", "连续三个交易日内，涨幅偏离值累计达到20%的证券，很长很长的原因", -3e6, 0, 0},  // 30 days: in
      {"2024-02-30", "no such day", 1, 0, 0},
      {"2024-10-03", "a", 5e4, 0, 0},
      {"2024-10-02", "third qualifying entry is left out", 1, 0, 0},
  };
  EXPECT_EQ(research_data_lines(f, today),
            (std::vector<std::string>{"龙虎榜(近30日): 2024-09-04 净买-300万（连续三个交易日内，涨幅偏离值累计达到20%的证券，很长很）；"
                                      "2024-10-03 净买+5万（a）"}));
  f.billboard = std::vector<BillboardEntry>{{"2024-09-03", "old", 1, 0, 0}};
  // When each entry is too old the whole line goes, heading included.
  EXPECT_TRUE(research_data_lines(f, today).empty());
}

TEST(DeepResearch, RequestWithAndWithoutData) {
  const std::string with = research_request("sh600519", "贵州茅台", 1688.5, 1.234, "，换手 0.3%", full_facts(), 20000);
  EXPECT_TRUE(starts(with, "请对A股「贵州茅台」（代码 sh600519）做单股产业链深度调研。真实行情：现价 1688.50，今日涨跌 "
                           "+1.23%，换手 0.3%（这些数字真实，可引用）\n\n【实时真实数据】（以下为已替你查到的该股真实数据，"
                           "可直接引用）\n财报(2024三季报): "));
  EXPECT_NE(with.find("合计+1.2亿\n套用你的产业链调研方法"), std::string::npos);
  EXPECT_TRUE(ends(with, "\n涉及具体数字以上文【实时真实数据】与给定行情为准；上文未提供的数据一律不得编造，确需提及时注明「未获取到」。"
                         "直接输出正文，不要 markdown 代码块。"));

  // A price of 0 means no live quote, so the request says so instead of printing 0.00. With no
  // facts the data section is left out as well, and the closing rule changes to one that does not
  // refer to it.
  const std::string without = research_request("sz000001", "平安银行", 0, 0, "", ResearchFacts{}, 20000);
  EXPECT_TRUE(starts(without, "请对A股「平安银行」（代码 sz000001）做单股产业链深度调研。（暂无实时行情，禁止编造价格/涨跌幅）\n"
                              "套用你的产业链调研方法，分节输出"));
  EXPECT_TRUE(ends(without, "\n除给定的现价与涨跌幅外禁止编造其他具体数字。直接输出正文，不要 markdown 代码块。"));
  EXPECT_TRUE(starts(std::string(RESEARCH_SYSTEM_PROMPT), "你是嵌在 kitefin 里的A股产业链深度调研助手。"));
  // The prompt must be a single line, so a line break added while editing the text fails here.
  EXPECT_EQ(std::string(RESEARCH_SYSTEM_PROMPT).find('\n'), std::string::npos);
}

TEST(ClassifyNews, LabelsOnePerTitle) {
  struct Case {
    const char* answer;
    std::size_t count;
    const char* want;
  };
  // The result has exactly one label per title: short answers are padded with 0 and long ones cut.
  // Positive integers become 1 and negative ones -1, however large, while 0.5, "1", null and
  // objects become 0.
  for (const Case& c : std::vector<Case>{{"[1, -1]", 3, "[1,-1,0]"},
                                         {R"([2, -3, 0.5, "1"])", 4, "[1,-1,0,0]"},
                                         {"[1, 1, 1, -1]", 2, "[1,1]"},
                                         {"[18446744073709551615, -9223372036854775808, null, {}]", 4, "[1,-1,0,0]"}}) {
    auto out = read_labels(Json::parse(c.answer), c.count);
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(out->dump(), c.want) << c.answer;
  }
  EXPECT_EQ(read_labels(Json::parse("{}"), 1).error(), "AI 返回的不是数组");

  const auto m = classification_messages({"甲公司中标", "乙公司减持"});
  EXPECT_EQ(content(m, 0), "你是A股消息面分析助手，只输出 JSON 整数数组。");
  // The title count is written into the prompt, 2 here, and titles are numbered from 1. The runs
  // of spaces inside the sentence are part of the expected text.
  EXPECT_EQ(content(m, 1),
            "判断下列每条A股新闻标题对相关公司股价是利好、利空还是中性。         只输出一个 JSON 整数数组，长度必须等于条数（2 "
            "条），按顺序对应：         1=利好，-1=利空，0=中性或无法判断。不要输出任何解释。\n\n1. 甲公司中标\n2. 乙公司减持");
}

TEST(ExplainSentiment, RequestCarriesOneDecimal) {
  // The index is rounded for the prompt, so 46.214 appears as 46.2.
  const auto m = explanation_messages(46.214, "乐观", "上证 +1.20%，深成 -0.50%");
  EXPECT_EQ(content(m, 0), "你是简洁严谨的市场分析助手。");
  EXPECT_TRUE(starts(content(m, 1), "当前A股市场情绪指标 46.2（区间 -100 极度恐慌 ~ +100 极度乐观），档位「乐观」。"
                                    "指标由主要指数涨跌幅加权得出：上证 +1.20%，深成 -0.50%。请用150字以内中文"));
}

TEST(AskAi, SystemMessageHistoryAndQuestion) {
  const Json history = Json::parse(R"([{"role":"user","content":"q1"},{"role":"assistant","content":"a1"}])");
  // The mode is matched with its exact case, so "Research" gets the ordinary chat prompt and
  // temperature 0.6, the same as no mode, while "research" switches both prompt and temperature.
  // The history sits unchanged in role order between the system message and the new question.
  const auto chat = chat_messages("今天怎么看", history, std::string("Research"));
  ASSERT_EQ(roles(chat), (std::vector<std::string>{"system", "user", "assistant", "user"}));
  EXPECT_EQ(content(chat, 0),
            "你是嵌在悬浮行情助手 kitefin 里的股票 AI。回答简洁（手机宽度的窗口），中文，涉及操作建议时务必提示风险、注明仅供参考。");
  EXPECT_EQ(content(chat, 3), "今天怎么看");
  EXPECT_DOUBLE_EQ(chat_temperature(std::string("Research")), 0.6);
  const auto research = chat_messages("光模块", Json::array(), std::string("research"));
  EXPECT_EQ(content(research, 0), std::string(RESEARCH_SYSTEM_PROMPT));
  EXPECT_DOUBLE_EQ(chat_temperature(std::string("research")), 0.4);
  EXPECT_DOUBLE_EQ(chat_temperature(std::nullopt), 0.6);
}

}  // namespace
}  // namespace kitefin::ai
