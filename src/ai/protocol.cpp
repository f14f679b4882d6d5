/*
 * Translates between the program and a chat-completions service without doing any transport.
 * Outgoing, it builds messages, the address, headers and one of two request bodies; incoming, it
 * pulls the answer text from a successful reply or words an error for a failed one. Parser
 * messages and raw error bodies are shortened before they enter an error text.
 */
#include "ai/protocol.h"

#include <optional>

#include "lib/base/text.h"

namespace kitefin::ai {

namespace {
constexpr std::size_t kDetailChars = 160;
constexpr std::size_t kParserMessageChars = 300;
}  // namespace

// Pairs that start with a string make the library build an object here, not an array.
OrderedJson chat_message(std::string_view role, std::string_view content) {
  return OrderedJson{{"role", role}, {"content", content}};
}

std::string completions_url(const AiConfig& config) { return config.base + "/chat/completions"; }

std::vector<std::string> request_headers(const AiConfig& config) {
  return {"Authorization: Bearer " + config.key, "Content-Type: application/json"};
}

// Unlike streamed_body, this caps the answer's length through kMaxTokens.
OrderedJson one_shot_body(const AiConfig& config, OrderedJson messages, double temperature) {
  return OrderedJson{{"model", config.model},
                     {"messages", std::move(messages)},
                     {"temperature", temperature},
                     {"max_tokens", kMaxTokens},
                     {"stream", false}};
}

OrderedJson streamed_body(const AiConfig& config, OrderedJson messages, double temperature) {
  return OrderedJson{
      {"model", config.model}, {"messages", std::move(messages)}, {"stream", true}, {"temperature", temperature}};
}

std::string parser_message(const std::exception& error) { return utf8_prefix(error.what(), kParserMessageChars); }

// Walks down to the content with a type check at each level, so an unexpected shape ends in
// kMissingContentText rather than an exception. The content pointer refers into answer, which must
// stay alive and unchanged until the text is copied out.
Result<std::string> read_completion(std::string_view body) {
  nlohmann::json answer;
  try {
    answer = nlohmann::json::parse(body);
  } catch (const nlohmann::json::exception& e) {
    return Error{"解析响应失败: " + parser_message(e)};
  }
  const nlohmann::json* content = nullptr;
  if (answer.is_object()) {
    auto choices = answer.find("choices");
    if (choices != answer.end() && choices->is_array() && !choices->empty() && choices->front().is_object()) {
      auto message = choices->front().find("message");
      if (message != choices->front().end() && message->is_object()) {
        auto it = message->find("content");
        if (it != message->end()) content = &*it;
      }
    }
  }
  if (!content || !content->is_string()) return Error{std::string(kMissingContentText)};
  return std::string(trim(content->get_ref<const std::string&>()));
}

namespace {

// `error.message` of a JSON error body, when there is one.
std::optional<std::string> service_message(std::string_view body) {
  // Parsing without exceptions gives a discarded value for broken JSON, which is_object then
  // rejects.
  auto parsed = nlohmann::json::parse(body, nullptr, false);
  if (!parsed.is_object()) return std::nullopt;
  auto error = parsed.find("error");
  if (error == parsed.end() || !error->is_object()) return std::nullopt;
  auto message = error->find("message");
  if (message == error->end() || !message->is_string()) return std::nullopt;
  return message->get<std::string>();
}

}  // namespace

std::string describe_http_error(long status, std::string_view body) {
  // A message from the service is used in full; otherwise the start of the raw body stands in, for
  // instance when the reply is HTML.
  const std::string detail = service_message(body).value_or(utf8_prefix(body, kDetailChars));
  const std::string code = std::to_string(status);
  if (status == 401) return "AI API Key 无效或已过期，请到设置页检查 Key（并确认账户余额）。原始信息：" + detail;
  if (status == 429) return "AI 请求过于频繁或额度用尽（限流），稍后再试。原始信息：" + detail;
  // Status 503 ends here, while 400 falls through to the plain wording.
  if (status >= 500) return "AI 服务端错误（" + code + "），稍后再试。原始信息：" + detail;
  return "AI 服务返回 " + code + "：" + detail;
}

}  // namespace kitefin::ai
