/*
 * Runs one chat turn: ask_ai sends the system prompt, the earlier turns and the new question
 * through the client's streaming call, with prompt and temperature both chosen by the mode.
 * Nothing is kept here between calls.
 */
#include "ai/ask.h"

#include "ai/research.h"

namespace kitefin::ai {

namespace {

constexpr std::string_view kChatSystem = R"tpl(你是嵌在悬浮行情助手 kitefin 里的股票 AI。回答简洁（手机宽度的窗口），中文，涉及操作建议时务必提示风险、注明仅供参考。)tpl";

bool research_mode(const std::optional<std::string>& mode) { return mode && *mode == "research"; }

}  // namespace

double chat_temperature(const std::optional<std::string>& mode) { return research_mode(mode) ? 0.4 : 0.6; }

OrderedJson chat_messages(std::string_view question, const nlohmann::json& history,
                          const std::optional<std::string>& mode) {
  OrderedJson messages = OrderedJson::array();
  messages.push_back(chat_message("system", research_mode(mode) ? RESEARCH_SYSTEM_PROMPT : kChatSystem));
  // Entries are copied as they are, in their given order; a null history adds none.
  for (const auto& entry : history) messages.push_back(OrderedJson(entry));
  messages.push_back(chat_message("user", question));
  return messages;
}

boost::asio::awaitable<Result<OrderedJson>> ask_ai(const AiClient& client, AiConfig config, std::string question,
                                                   nlohmann::json history, std::optional<std::string> mode) {
  auto streamed = co_await client.stream(config, chat_messages(question, history, mode), chat_temperature(mode));
  if (!streamed) co_return Error{streamed.error()};
  // The answer text has gone out during streaming, so success carries just null.
  co_return OrderedJson(nullptr);
}

}  // namespace kitefin::ai
