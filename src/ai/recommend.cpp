/*
 * Has the model choose stocks from a pool of candidates, then adds a separate research text to the
 * picks. ai_recommend fetches the pool, writes it into the prompt, reads and ranks the picks,
 * creates one research job per pick and joins the results by index. For a pick found in the pool,
 * price and change come from there and not from the model. A failed pool fetch or research job is
 * tolerated; a failed main request or an answer without a usable pick ends the call with an error.
 */
#include "ai/recommend.h"

#include <algorithm>

#include "ai/json_extract.h"
#include "ai/research.h"
#include "lib/base/async.h"
#include "lib/base/text.h"

namespace kitefin::ai {

namespace {

constexpr std::string_view kRecommendationSystem = R"tpl(你是严谨的A股产业链+多流派研究助手，方法论：供应链瓶颈优先，叠加价值/成长/游资/技术/宏观多视角打分后综合裁决。只输出 JSON 数组，不输出任何其他文字。推荐仅供参考，不构成投资建议。)tpl";

constexpr std::string_view kRequest = R"tpl(⟦context⟧。
⟦pool block⟧
         请从上述候选池里精选 6~8 支今日最值得关注的A股，按以下方法综合判断：
         A) 供应链瓶颈研究法打底：判断它在产业链哪一层、是否卡住稀缺环节、上下游传导；
         B) 多流派视角各自打分（借鉴 ai-hedge-fund）：用 价值派(护城河/估值安全边际)、成长派(行业S曲线/TAM)、游资打板派(题材热度/龙虎榜/换手量能)、技术派(趋势/突破/均线)、宏观派(政策/资金面) 五个视角分别给倾向，再综合裁决；
         C) 龙虎榜与主力资金：标注[今日上龙虎榜]或主力大幅净流入的，是游资/机构关注信号，要重点说明；
         重要：当日下跌不是淘汰理由——回调中的优质股(基本面强、卡住稀缺环节、主力仍在流入)同样可以推荐，请说明逻辑；避开 ST/退市风险股。
         每支 reason 写 200~350 字，依次覆盖：「产业链位置」「多流派分歧(逐个流派一句话:价值/成长/游资/技术/宏观)」「龙虎榜/资金信号」「为什么今日值得关注」「主要风险」「证伪条件」。
         禁止编造候选池里没有的价格/涨跌幅。严格只输出 JSON 数组，每元素：
         [{"code":"sh600519","name":"名称","score":1到100整数(综合看好度),"reason":"…"}])tpl";

constexpr std::string_view kPoolHeading = "以下是本地用真实行情筛出的候选池（这些数字是真实的，可直接引用，禁止改写）：\n";
constexpr std::string_view kNoPool = "（实时候选池获取失败，请基于你的知识谨慎给出候选，并在每条注明需人工核实行情）";
constexpr std::string_view kNoPicksText = "AI 未返回有效推荐，请点「重新生成」重试";
constexpr std::string_view kResearchDivider = "\n\n──────── 深度调研 ────────\n";

constexpr double kRecommendationTemperature = 0.5;
// Bounds the prompt: later candidates are not listed, though read_pick can still match them.
constexpr std::size_t kMaxPoolLines = 60;
constexpr std::size_t kMaxPicks = 8;

// Converts to units of ten thousand: 12000000 becomes "1200".
std::string wan(double yuan) { return fixed(yuan / 1e4, 0); }

std::string string_field(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The pointer refers into pool, so the vector must outlive the picks and stay unchanged while they
// are used.
const Candidate* find_candidate(const std::vector<Candidate>& pool, const std::string& code) {
  auto it = std::find_if(pool.begin(), pool.end(), [&](const Candidate& c) { return c.code == code; });
  return it == pool.end() ? nullptr : &*it;
}

// Drops an element without a recognised code or an integer score of at least 1; a missing name or
// reason does not disqualify it.
std::optional<Pick> read_pick(const nlohmann::json& element, const std::vector<Candidate>& pool) {
  if (!element.is_object()) return std::nullopt;
  auto code_it = element.find("code");
  if (code_it == element.end() || !code_it->is_string()) return std::nullopt;
  auto code = unified_code(code_it->get_ref<const std::string&>());
  if (!code) return std::nullopt;
  auto score_it = element.find("score");
  if (score_it == element.end() || !score_it->is_number_integer()) return std::nullopt;
  if (score_it->is_number_unsigned() ? score_it->get<unsigned long long>() < 1 : score_it->get<long long>() < 1) {
    return std::nullopt;
  }
  Pick pick;
  pick.code = *code;
  // Unsigned values are capped before the cast, so a huge score cannot turn negative; 250 becomes
  // 100.
  pick.score = score_it->is_number_unsigned() ? static_cast<long long>(std::min<unsigned long long>(
                                                    score_it->get<unsigned long long>(), 100))
                                              : std::min<long long>(score_it->get<long long>(), 100);
  pick.reason = string_field(element, "reason");
  // Codes are compared as plain text, so the lookup needs the unified form: "600519" from the
  // model is searched for as "sh600519".
  pick.candidate = find_candidate(pool, pick.code);
  if (pick.candidate) {
    pick.name = pick.candidate->name.empty() ? string_field(element, "name") : pick.candidate->name;
    pick.price = pick.candidate->price;
    pick.change_pct = pick.candidate->change_pct;
  } else {
    pick.name = string_field(element, "name");
  }
  return pick;
}

}  // namespace

std::string pool_block(const std::vector<Candidate>& pool) {
  // The note replaces the heading, which would otherwise promise real figures above an empty list.
  if (pool.empty()) return std::string(kNoPool);
  std::string block(kPoolHeading);
  for (std::size_t i = 0; i < pool.size() && i < kMaxPoolLines; ++i) {
    const Candidate& c = pool[i];
    block += c.code + " " + c.name + " 现价" + fixed(c.price, 2) + " 涨跌" + fixed(c.change_pct, 2, true) + "% 换手" +
             fixed(c.turnover, 1) + "% 主力净额" + wan(c.main_flow) + "万" + (c.on_lhb ? " [今日上龙虎榜]" : "") + "\n";
  }
  return block;
}

OrderedJson recommendation_messages(std::string_view context, const std::vector<Candidate>& pool) {
  OrderedJson messages = OrderedJson::array();
  messages.push_back(chat_message("system", kRecommendationSystem));
  messages.push_back(chat_message("user", fill(kRequest, {{"⟦context⟧", context}, {"⟦pool block⟧", pool_block(pool)}})));
  return messages;
}

std::optional<std::string> unified_code(std::string_view raw) {
  std::string code(trim(raw));
  for (char& c : code) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // A bare six-digit code gets its exchange from the first digit: "600519" becomes "sh600519" and
  // "000001" becomes "sz000001".
  if (code.size() == 6 && std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    code = (code[0] == '5' || code[0] == '6' || code[0] == '9' ? "sh" : "sz") + code;
  }
  // Another prefix or length yields nothing, which makes read_pick drop the element.
  if (code.size() != 8 || (code.rfind("sh", 0) != 0 && code.rfind("sz", 0) != 0)) return std::nullopt;
  return code;
}

Result<std::vector<Pick>> read_picks(const nlohmann::json& answer, const std::vector<Candidate>& pool) {
  if (!answer.is_array()) return Error{std::string(kNotAnArrayText)};
  std::vector<Pick> picks;
  // The limit counts elements examined, so a rejected one among the first eight is not replaced by
  // the ninth.
  for (std::size_t i = 0; i < answer.size() && i < kMaxPicks; ++i) {
    if (auto pick = read_pick(answer[i], pool)) picks.push_back(std::move(*pick));
  }
  if (picks.empty()) return Error{std::string(kNoPicksText)};
  // The sort is stable, so equal scores keep the model's order.
  std::stable_sort(picks.begin(), picks.end(), [](const Pick& a, const Pick& b) { return a.score > b.score; });
  if (picks.size() > kMaxPicks) picks.resize(kMaxPicks);
  return picks;
}

std::string research_extra(const Candidate* c) {
  // A pick from outside the pool has no figures to add to the research request.
  if (!c) return {};
  return "，换手 " + fixed(c->turnover, 1) + "%，主力净额 " + wan(c->main_flow) + "万" + (c->on_lhb ? "，今日上龙虎榜" : "");
}

OrderedJson recommendation_record(const Pick& pick) {
  return OrderedJson{{"code", pick.code},   {"name", pick.name},   {"score", pick.score},
                     {"reason", pick.reason}, {"price", pick.price}, {"change_pct", pick.change_pct}};
}

namespace {

// Turns a failed or blank research result into nothing, so the pick is still delivered with its
// original reason. config and pick are taken by value because the coroutine body runs after the
// loop iteration that created it.
boost::asio::awaitable<std::optional<std::string>> research_text(const AiClient& client, StockDataSource& data,
                                                                 AiConfig config, Pick pick) {
  auto text = co_await deep_research_stock(client, data, config, pick.code, pick.name, pick.price, pick.change_pct,
                                           research_extra(pick.candidate));
  if (!text || is_blank(*text)) co_return std::nullopt;
  co_return std::move(text).value();
}

}  // namespace

boost::asio::awaitable<Result<OrderedJson>> ai_recommend(const AiClient& client, StockDataSource& data,
                                                         AiConfig config, std::string context) {
  auto pooled = co_await data.candidate_pool();
  // A failed fetch becomes an empty pool, which pool_block reports to the model. The vector stays
  // in scope to the end because the picks hold pointers into it.
  const std::vector<Candidate> pool = pooled ? std::move(pooled).value() : std::vector<Candidate>{};

  auto answer = co_await client.complete(config, recommendation_messages(context, pool), kRecommendationTemperature);
  if (!answer) co_return Error{answer.error()};
  auto array = extract_json_array(*answer);
  if (!array) co_return Error{array.error()};
  auto picks = read_picks(*array, pool);
  if (!picks) co_return Error{picks.error()};

  std::vector<boost::asio::awaitable<std::optional<std::string>>> research;
  for (const Pick& pick : *picks) research.push_back(research_text(client, data, config, pick));
  // The loop below pairs texts[i] with pick i, so the results must come back in the order the jobs
  // were added.
  const auto texts = co_await task::all_of(std::move(research));

  OrderedJson result = OrderedJson::array();
  for (std::size_t i = 0; i < picks->size(); ++i) {
    Pick& pick = (*picks)[i];
    if (texts[i]) pick.reason += std::string(kResearchDivider) + *texts[i];
    result.push_back(recommendation_record(pick));
  }
  co_return result;
}

}  // namespace kitefin::ai
