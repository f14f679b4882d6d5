#pragma once
// Single-stock deep research: real fundamentals fetched here, then a long research text asked
// of the model. Missing data only drops its line; only the AI request can fail it.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "ai/ai_client.h"
#include "ai/stock_data_source.h"

namespace kitefin::ai {

// Also the system message of the chat's research mode.
extern const std::string_view RESEARCH_SYSTEM_PROMPT;

struct ResearchFacts {
  std::optional<FinancialReport> financials;
  std::optional<ShareInfo> share;
  std::optional<std::vector<StockBoard>> boards;
  std::optional<std::vector<FlowDay>> flows;
  std::optional<std::vector<BillboardEntry>> billboard;
};

// Days since 1970-01-01 (UTC) of the system clock.
long today_utc_days();

// The data lines that have content, in their fixed order.
std::vector<std::string> research_data_lines(const ResearchFacts& facts, long today);

std::string research_request(std::string_view code, std::string_view name, double price, double change_pct,
                             std::string_view extra, const ResearchFacts& facts, long today);

boost::asio::awaitable<ResearchFacts> gather_research_facts(StockDataSource& data, std::string code);

boost::asio::awaitable<Result<std::string>> deep_research_stock(const AiClient& client, StockDataSource& data,
                                                                const AiConfig& config, std::string code,
                                                                std::string name, double price, double change_pct,
                                                                std::string extra);

}  // namespace kitefin::ai
