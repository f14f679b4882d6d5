#pragma once
// `analyze_stock`: a score from −100 to +100 and a structured written judgement of one stock.

#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "ai/ai_client.h"

namespace kitefin::ai {

struct AnalysisRequest {
  std::string name;
  std::string code;
  double price = 0;
  double change_pct = 0;
  std::optional<std::string> context;
  std::optional<std::string> mode;
};

OrderedJson analysis_messages(const AnalysisRequest& request);
// {"score", "analysis"} from the model's object; unusable fields fall back to 0 and "".
OrderedJson read_analysis(const nlohmann::json& answer);

boost::asio::awaitable<Result<OrderedJson>> analyze_stock(const AiClient& client, AiConfig config,
                                                          AnalysisRequest request);

// An integer JSON number clamped to [low, high]; nothing for any other value.
std::optional<long long> clamped_integer(const nlohmann::json& value, long long low, long long high);

}  // namespace kitefin::ai
