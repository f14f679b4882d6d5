/*
 * Makes two independent requests to the model: labelling a list of headlines and explaining a
 * sentiment score. Labelling numbers the titles in the prompt, extracts an array from the reply
 * and fits it to the number of titles, so position i in the result belongs to title i. The
 * explanation is plain text and goes back without JSON extraction.
 */
#include "ai/news_ai.h"

#include "ai/json_extract.h"
#include "lib/base/text.h"

namespace kitefin::ai {

namespace {

constexpr std::string_view kClassifySystem = "你是A股消息面分析助手，只输出 JSON 整数数组。";

constexpr std::string_view kClassifyRequest = R"tpl(判断下列每条A股新闻标题对相关公司股价是利好、利空还是中性。         只输出一个 JSON 整数数组，长度必须等于条数（⟦n⟧ 条），按顺序对应：         1=利好，-1=利空，0=中性或无法判断。不要输出任何解释。

⟦list⟧)tpl";

constexpr std::string_view kExplainSystem = "你是简洁严谨的市场分析助手。";

constexpr std::string_view kExplainRequest = R"tpl(当前A股市场情绪指标 ⟦score:.1⟧（区间 -100 极度恐慌 ~ +100 极度乐观），档位「⟦label⟧」。指标由主要指数涨跌幅加权得出：⟦detail⟧。请用150字以内中文解释为什么市场情绪处于这个档位：结合各指数表现，推测可能的宏观/资金面因素。直接输出正文（不要 markdown），结尾注明仅供参考。)tpl";

constexpr double kClassifyTemperature = 0.2;
constexpr double kExplainTemperature = 0.4;

// Reduces an integer to its sign, so 5 counts as 1 and -3 as -1; a fraction, string or object
// counts as neutral.
int label_of(const nlohmann::json& element) {
  // Unsigned values are tested first because is_number_integer is true for them too, and a huge
  // one read as long long could turn negative.
  if (element.is_number_unsigned()) return element.get<unsigned long long>() > 0 ? 1 : 0;
  if (element.is_number_integer()) {
    const auto v = element.get<long long>();
    return v > 0 ? 1 : v < 0 ? -1 : 0;
  }
  return 0;
}

}  // namespace

OrderedJson classification_messages(const std::vector<std::string>& titles) {
  std::string list;
  for (std::size_t i = 0; i < titles.size(); ++i) {
    if (i) list += "\n";
    // Numbering starts at 1, so the first title becomes "1. title".
    list += std::to_string(i + 1) + ". " + titles[i];
  }
  OrderedJson messages = OrderedJson::array();
  messages.push_back(chat_message("system", kClassifySystem));
  messages.push_back(
      chat_message("user", fill(kClassifyRequest, {{"⟦n⟧", std::to_string(titles.size())}, {"⟦list⟧", list}})));
  return messages;
}

Result<OrderedJson> read_labels(const nlohmann::json& answer, std::size_t count) {
  if (!answer.is_array()) return Error{std::string(kNotAnArrayText)};
  OrderedJson labels = OrderedJson::array();
  // A short array is padded with 0 and a long one is cut: for four titles, [1, -5, "x"] gives [1,
  // -1, 0, 0].
  for (std::size_t i = 0; i < count; ++i) labels.push_back(i < answer.size() ? label_of(answer[i]) : 0);
  return labels;
}

OrderedJson explanation_messages(double score, std::string_view label, std::string_view detail) {
  OrderedJson messages = OrderedJson::array();
  messages.push_back(chat_message("system", kExplainSystem));
  messages.push_back(chat_message(
      "user", fill(kExplainRequest, {{"⟦score:.1⟧", fixed(score, 1)}, {"⟦label⟧", label}, {"⟦detail⟧", detail}})));
  return messages;
}

boost::asio::awaitable<Result<OrderedJson>> classify_news(const AiClient& client, AiConfig config,
                                                          std::vector<std::string> titles) {
  auto answer = co_await client.complete(config, classification_messages(titles), kClassifyTemperature);
  if (!answer) co_return Error{answer.error()};
  auto array = extract_json_array(*answer);
  if (!array) co_return Error{array.error()};
  // titles is a by-value parameter held in the coroutine frame, so its size is still available
  // after the wait.
  co_return read_labels(*array, titles.size());
}

boost::asio::awaitable<Result<OrderedJson>> explain_sentiment(const AiClient& client, AiConfig config, double score,
                                                              std::string label, std::string detail) {
  auto answer = co_await client.complete(config, explanation_messages(score, label, detail), kExplainTemperature);
  if (!answer) co_return Error{answer.error()};
  co_return OrderedJson(*answer);
}

}  // namespace kitefin::ai
