/*
 * Asks the model for the next candle and rejects an answer that breaks the numeric rules stated in
 * the prompt. predict_kline derives the daily limit from the stock code, writes it into the
 * prompt, and uses it again to check the returned prices. The reference for that check is the
 * previous close, searched for in the same context text that the model was given. Price faults are
 * returned as errors, while an unusable confidence gets a default and an unusable basis is left
 * empty.
 */
#include "ai/predict.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "ai/json_extract.h"
#include "lib/base/text.h"

namespace kitefin::ai {

namespace {

constexpr std::string_view kPredictionSystem = R"tpl(你是严谨克制的量化推演助手。只输出 JSON，不输出任何其他文字。所有结论均为基于历史数据的概率性推演，可能出错，仅供参考，绝不构成投资建议。)tpl";

constexpr std::string_view kHistoryRequest = R"tpl(请先提供「⟦name⟧」(⟦code⟧)当前可用的真实历史数据)tpl";

constexpr std::string_view kPredictionTask = R"tpl(你是量化推演助手。仅基于【上文提供的真实历史数据】，推演A股「⟦name⟧」(⟦code⟧) **下一个交易日**的 K 线四值(开/高/低/收)。该股属于⟦board⟧，单日涨跌幅限制为 ±⟦p⟧%，你给出的开/高/低/收四个价格【必须】全部落在上一收盘价的 ±⟦p⟧% 区间内，且必须满足 高≥max(开,收) 且 低≤min(开,收)。这是基于历史的概率性推演，不是预言，请保持克制：没有强烈信号时收盘价应贴近上一收盘价小幅波动。置信度按你对该推演的把握给「高/中/低」（多数情况下应为「中」或「低」）。严格【只输出 JSON】，不要任何解释文字、不要 markdown 代码块：{"open":数字,"high":数字,"low":数字,"close":数字,"confidence":"高/中/低","basis":"40字以内推演依据"})tpl";

constexpr std::string_view kRuleSuffix = R"tpl(⟦prediction task⟧

【强制规则】严格基于上文真实数据推演，不得编造上文之外的数字；价格须遵守 ±⟦p⟧% 涨跌幅限制。)tpl";

constexpr double kPredictionTemperature = 0.3;
// Absorbs floating-point noise when high or low equals open or close.
constexpr double kShapeSlack = 1e-9;
constexpr std::size_t kBasisChars = 60;
// The order matters: read_prediction unpacks its values by these indexes.
constexpr std::array<const char*, 4> kFields{"open", "high", "low", "close"};
constexpr std::array<std::string_view, 4> kCloseLabels{"上一收盘价", "最新收盘价", "最新收盘", "上一收盘"};

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The number in `text`: skip to the first digit, then digits and at most one point.
std::optional<double> number_after(std::string_view text) {
  // In "：12.50元" the scan skips the colon and stops before 元, leaving 12.50. A second point also
  // ends the number.
  std::size_t begin = 0;
  while (begin < text.size() && !is_digit(text[begin])) ++begin;
  if (begin == text.size()) return std::nullopt;
  std::size_t end = begin;
  bool point = false;
  while (end < text.size() && (is_digit(text[end]) || (text[end] == '.' && !point))) {
    if (text[end] == '.') point = true;
    ++end;
  }
  double value = 0;
  const auto [ptr, ec] = std::from_chars(text.data() + begin, text.data() + end, value);
  if (ec != std::errc()) return std::nullopt;
  return value;
}

// Matching by prefix accepts a word with a remark after it; a missing, non-string or unknown word
// becomes the middle level.
std::string confidence_word(const nlohmann::json& answer) {
  auto it = answer.find("confidence");
  const std::string_view word = it != answer.end() && it->is_string() ? trim(it->get_ref<const std::string&>()) : "";
  if (starts_with(word, "高")) return "高";
  if (starts_with(word, "低")) return "低";
  return "中";
}

std::string basis_text(const nlohmann::json& answer) {
  auto it = answer.find("basis");
  const std::string_view basis = it != answer.end() && it->is_string() ? trim(it->get_ref<const std::string&>()) : "";
  // The limit counts UTF-8 characters: 61 become the first 60 plus an ellipsis.
  if (utf8_length(basis) > kBasisChars) return utf8_prefix(basis, kBasisChars) + "…";
  return std::string(basis);
}

}  // namespace

// Picks the limit from the code's prefix or leading digits. Letters are lowered and digits
// gathered separately, so "SZ300001" and "300001.SZ" both give 20; "430001" gives 30, and
// "sh600519" or a text without digits gives 10.
PriceLimit price_limit(std::string_view raw) {
  std::string code(trim(raw));
  for (char& c : code) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  std::string digits;
  std::copy_if(code.begin(), code.end(), std::back_inserter(digits), is_digit);
  const PriceLimit beijing{30, "北交所"};
  const PriceLimit growth{20, "创业板/科创板"};
  const PriceLimit main_board{10, "主板"};
  // This prefix decides before the digit rules below are consulted.
  if (code.size() >= 2 && starts_with(code, "bj")) return beijing;
  if (starts_with(code, "sz300") || starts_with(code, "sz301") || starts_with(code, "sh688")) return growth;
  if (digits.size() >= 3 && (starts_with(digits, "300") || starts_with(digits, "301") || starts_with(digits, "688"))) {
    return growth;
  }
  if (digits.empty()) return main_board;
  if (digits[0] == '4' || digits[0] == '8') return beijing;
  return main_board;
}

// Takes the number after the first label that yields a positive one; a label that is absent or has
// no usable number passes the search on. With "最新收盘价: 12.50" the first label is missing and the
// second gives 12.5. A result of 0 switches off the band check in read_prediction.
double previous_close(std::string_view context) {
  for (const std::string_view label : kCloseLabels) {
    const std::size_t at = context.find(label);
    if (at == std::string_view::npos) continue;
    const auto value = number_after(context.substr(at + label.size()));
    if (value && *value > 0) return *value;
  }
  return 0;
}

OrderedJson prediction_messages(std::string_view name, std::string_view code, std::string_view context,
                                const PriceLimit& limit) {
  const std::string p = std::to_string(limit.percent);
  const std::string task =
      fill(kPredictionTask, {{"⟦name⟧", name}, {"⟦code⟧", code}, {"⟦board⟧", limit.board}, {"⟦p⟧", p}});
  OrderedJson messages = OrderedJson::array();
  messages.push_back(chat_message("system", kPredictionSystem));
  // The history is presented as the assistant's reply to this request, and the closing user
  // message then binds the model to it.
  messages.push_back(chat_message("user", fill(kHistoryRequest, {{"⟦name⟧", name}, {"⟦code⟧", code}})));
  messages.push_back(chat_message("assistant", context));
  messages.push_back(chat_message("user", fill(kRuleSuffix, {{"⟦prediction task⟧", task}, {"⟦p⟧", p}})));
  return messages;
}

// Checks run from presence to positive value, to candle shape, to price band, and the first
// failure decides the error text. Confidence and basis are read last and cannot fail the
// prediction.
Result<OrderedJson> read_prediction(const nlohmann::json& answer, double previous, const PriceLimit& limit) {
  std::array<double, 4> v{};
  OrderedJson result = OrderedJson::object();
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    auto it = answer.is_object() ? answer.find(kFields[i]) : answer.end();
    if (!answer.is_object() || it == answer.end() || !it->is_number()) {
      return Error{"AI 预测缺少 open/high/low/close 数字字段"};
    }
    v[i] = it->get<double>();
    // The model's own number goes into the result, so 12 stays an integer; the double serves the
    // checks.
    result[kFields[i]] = OrderedJson(*it);
  }
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    // NaN makes comparisons false, so it has to be caught before the shape and band tests, which
    // would let it through.
    if (!std::isfinite(v[i]) || v[i] <= 0) return Error{"AI 预测的 " + std::string(kFields[i]) + " 非有效正数"};
  }
  const double open = v[0], high = v[1], low = v[2], close = v[3];
  if (high + kShapeSlack < std::max(open, close) || low - kShapeSlack > std::min(open, close)) {
    return Error{"AI 预测违反蜡烛约束(high≥max(开,收)且 low≤min(开,收))"};
  }
  if (previous > 0) {
    const double f = limit.percent / 100.0;
    // The band is widened on both sides by 0.5% of the previous close. For a close of 10 and a 10%
    // limit it runs from about 8.95 to 11.05.
    const double tolerance = previous * 0.005 + 1e-6;
    const double lower = previous * (1 - f) - tolerance;
    const double upper = previous * (1 + f) + tolerance;
    for (std::size_t i = 0; i < kFields.size(); ++i) {
      if (v[i] < lower || v[i] > upper) {
        return Error{"AI 预测的 " + std::string(kFields[i]) + "=" + fixed(v[i], 2) + " 超出昨收±" +
                     std::to_string(limit.percent) + "% 涨跌停区间"};
      }
    }
  }
  result["confidence"] = confidence_word(answer);
  result["basis"] = basis_text(answer);
  return result;
}

boost::asio::awaitable<Result<OrderedJson>> predict_kline(const AiClient& client, AiConfig config, std::string name,
                                                          std::string code, std::string context) {
  const PriceLimit limit = price_limit(code);
  auto answer = co_await client.complete(config, prediction_messages(name, code, context, limit), kPredictionTemperature);
  if (!answer) co_return Error{answer.error()};
  auto object = extract_json_object(*answer);
  if (!object) co_return Error{object.error()};
  co_return read_prediction(*object, previous_close(context), limit);
}

}  // namespace kitefin::ai
