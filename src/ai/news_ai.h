#pragma once
// `classify_news` (good / bad / neutral per headline) and `explain_sentiment` (why the
// sentiment gauge stands where it stands).

#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "ai/ai_client.h"

namespace kitefin::ai {

OrderedJson classification_messages(const std::vector<std::string>& titles);
// Exactly one label (1, -1 or 0) per title, whatever the length of the model's array.
Result<OrderedJson> read_labels(const nlohmann::json& answer, std::size_t count);

OrderedJson explanation_messages(double score, std::string_view label, std::string_view detail);

// `config` is resolved by the caller only when there are titles: an empty list needs no key.
boost::asio::awaitable<Result<OrderedJson>> classify_news(const AiClient& client, AiConfig config,
                                                          std::vector<std::string> titles);
boost::asio::awaitable<Result<OrderedJson>> explain_sentiment(const AiClient& client, AiConfig config, double score,
                                                              std::string label, std::string detail);

}  // namespace kitefin::ai
