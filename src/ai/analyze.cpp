/*
 * Asks the model to score one stock and turns its free-text reply into a fixed two-field object.
 * analyze_stock builds the conversation from the request, waits for the complete answer, digs the
 * JSON object out of it and reads the fields leniently. A failed request or a reply without a
 * parsable object is returned as an error, whereas a bad field inside a parsed object falls back
 * to a default.
 */
#include "ai/analyze.h"

#include <algorithm>

#include "ai/json_extract.h"
#include "lib/base/text.h"

namespace kitefin::ai {

namespace {

constexpr std::string_view kAnalysisSystem = R"tpl(你是严谨的股票分析助手。只输出 JSON，不输出任何其他文字。分析仅供参考，不构成投资建议。)tpl";

constexpr std::string_view kContextRequest = R"tpl(请先提供「⟦name⟧」(⟦code⟧)当前可用的实时数据)tpl";

constexpr std::string_view kStrictRule = R"tpl(⟦task text⟧

【强制规则】必须基于上文提供的实时数据作答，涉及具体数字一律以上文为准；上文未提供的数据不得凭记忆编造，须注明「未获取到」。)tpl";

constexpr std::string_view kIndustryChainTask = R"tpl(对A股股票「⟦name⟧」（代码 ⟦code⟧，现价 ⟦price:.2⟧，今日涨跌 ⟦changePct:+.2⟧%——这两个是真实行情数字，可以引用）做详尽的产业链式多空判断。严格只输出 JSON：{"score": -100到100的整数（越看涨越接近100，越看跌越接近-100，中性为0）, "analysis": "300~450字，必须依次覆盖六个小节并用「」标出：「产业链位置」它在哪条产业链的哪一层，上游供给它什么、下游卖给谁；「卡点判断」它是控制稀缺环节、供应稀缺环节、还是仅受益于主题——稀缺性的来源（认证周期/扩产难度/工艺壁垒）；「误分类检验」市场现在把它当什么标签，它可能正在变成什么；「短线多空」结合给定的真实涨跌幅判断当前位置与情绪；「验证指标」未来1~4个季度看哪些财报/公告信号能确认或推翻判断；「证伪条件」出现什么情况说明这个判断错了。除给定的现价与涨跌幅外，禁止编造其他具体数字。"})tpl";

constexpr std::string_view kTechnicalTask = R"tpl(结合上文提供的真实数据（筹码分布 / 通达信指标 / 行情），对A股「⟦name⟧」（代码 ⟦code⟧）做一份**盘面技术解读**（不要写产业链/基本面长篇）。严格只输出 JSON：{"score": -100到100的整数（越看多越接近100，越看空越接近-100，中性0）, "analysis": "350~500字，依次覆盖并用「」标出：「筹码结构」平均成本与现价的关系、获利盘/套牢盘的抛压或支撑、成本密集区作为支撑/压力位；「技术信号」MACD/KDJ/RSI/BOLL 的金叉死叉、超买超卖与可能的顶底背离及其含义；「量价与位置」当前处于突破/回踩/震荡中的哪一种，标出关键支撑位与压力位（可用成本区间与 BOLL 上下轨）；「短线研判」综合上述给出方向与力度；「失效信号」跌破或站上哪个价位说明该研判失效。除上文已给的数字外不得编造其他具体数值。"})tpl";

constexpr double kAnalysisTemperature = 0.3;

}  // namespace

// The parser stores non-negative integers as unsigned, so these are compared with high before the
// cast; otherwise 18446744073709551615 would turn into -1. high itself must not be negative,
// because it is cast to unsigned for that comparison.
std::optional<long long> clamped_integer(const nlohmann::json& value, long long low, long long high) {
  if (value.is_number_unsigned()) {
    const auto v = value.get<unsigned long long>();
    return v > static_cast<unsigned long long>(high) ? high : std::max(low, static_cast<long long>(v));
  }
  if (value.is_number_integer()) return std::clamp(value.get<long long>(), low, high);
  return std::nullopt;
}

OrderedJson analysis_messages(const AnalysisRequest& r) {
  // A mode other than exactly "technical", or none, selects the industry-chain task. That one
  // quotes price and change itself, while the technical task takes its numbers from the context.
  const std::string task =
      r.mode && *r.mode == "technical"
          ? fill(kTechnicalTask, {{"⟦name⟧", r.name}, {"⟦code⟧", r.code}})
          : fill(kIndustryChainTask, {{"⟦name⟧", r.name},
                                      {"⟦code⟧", r.code},
                                      {"⟦price:.2⟧", fixed(r.price, 2)},
                                      {"⟦changePct:+.2⟧", fixed(r.change_pct, 2, true)}});
  OrderedJson messages = OrderedJson::array();
  messages.push_back(chat_message("system", kAnalysisSystem));
  const std::string_view context = r.context ? trim(*r.context) : std::string_view();
  // The context is presented as the assistant's reply to a request for data, so the rule in the
  // last message can refer to it as text given above. A blank context drops both messages.
  if (!context.empty()) {
    messages.push_back(chat_message("user", fill(kContextRequest, {{"⟦name⟧", r.name}, {"⟦code⟧", r.code}})));
    messages.push_back(chat_message("assistant", context));
  }
  messages.push_back(chat_message("user", fill(kStrictRule, {{"⟦task text⟧", task}})));
  return messages;
}

OrderedJson read_analysis(const nlohmann::json& answer) {
  long long score = 0;
  std::string analysis;
  if (answer.is_object()) {
    // A score of 250 becomes 100; 75.5 or "80" is not an integer and gives 0, the neutral score.
    if (auto it = answer.find("score"); it != answer.end()) score = clamped_integer(*it, -100, 100).value_or(0);
    if (auto it = answer.find("analysis"); it != answer.end() && it->is_string()) analysis = it->get<std::string>();
  }
  return OrderedJson{{"score", score}, {"analysis", analysis}};
}

boost::asio::awaitable<Result<OrderedJson>> analyze_stock(const AiClient& client, AiConfig config,
                                                          AnalysisRequest request) {
  auto answer = co_await client.complete(config, analysis_messages(request), kAnalysisTemperature);
  if (!answer) co_return Error{answer.error()};
  auto object = extract_json_object(*answer);
  if (!object) co_return Error{object.error()};
  co_return read_analysis(*object);
}

}  // namespace kitefin::ai
