#pragma once
// `predict_kline`: the next trading day's candle, checked against the candle shape and the
// daily price-limit band before the page sees it.

#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "ai/ai_client.h"

namespace kitefin::ai {

struct PriceLimit {
  int percent = 10;
  std::string_view board;  // the word used in the prompt
};

PriceLimit price_limit(std::string_view code);
// The previous close named in the page's context, or 0.
double previous_close(std::string_view context);

OrderedJson prediction_messages(std::string_view name, std::string_view code, std::string_view context,
                                const PriceLimit& limit);
// The checked result object, or the rejection text.
Result<OrderedJson> read_prediction(const nlohmann::json& answer, double previous, const PriceLimit& limit);

boost::asio::awaitable<Result<OrderedJson>> predict_kline(const AiClient& client, AiConfig config, std::string name,
                                                          std::string code, std::string context);

}  // namespace kitefin::ai
