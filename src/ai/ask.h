#pragma once
// `ask_ai`: the chat. The answer is streamed through the events; the page holds the history.

#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "ai/ai_client.h"

namespace kitefin::ai {

// System message, the history as given, then the question.
OrderedJson chat_messages(std::string_view question, const nlohmann::json& history, const std::optional<std::string>& mode);
double chat_temperature(const std::optional<std::string>& mode);

boost::asio::awaitable<Result<OrderedJson>> ask_ai(const AiClient& client, AiConfig config, std::string question,
                                                   nlohmann::json history, std::optional<std::string> mode);

}  // namespace kitefin::ai
