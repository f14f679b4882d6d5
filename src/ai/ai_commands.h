#pragma once
// The AI commands of the command table: analyze_stock, predict_kline, ai_recommend,
// classify_news, explain_sentiment, ask_ai. Each takes `key`, `baseUrl`, `model` first.

#include <memory>

#include "ai/ai_client.h"
#include "ai/stock_data_source.h"
#include "lib/command/command_registry.h"
#include "lib/command/events.h"
#include "lib/startup/provider_config.h"

namespace kitefin::ai {

// `events` must outlive the registry's use of the commands. Without `data`, every market data
// set counts as missing.
void register_ai_commands(CommandRegistry& registry, const ProviderConfig& providers, EventHub& events,
                          std::shared_ptr<StockDataSource> data = unavailable_stock_data(),
                          AiClient::Options options = {});

}  // namespace kitefin::ai
