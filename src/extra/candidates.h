#pragma once
// The candidate pool: today's most active A-shares from real rankings, for the AI
// recommendation to pick from. One operation, used by the command and by the AI directly.

#include <vector>

#include <boost/asio/awaitable.hpp>

#include "extra/candidates_parser.h"
#include "extra/endpoints.h"
#include "lib/base/result.h"
#include "lib/command/command_registry.h"

namespace kitefin::extra {

inline constexpr const char* kCandidatePoolEmptyText = "候选池为空（榜单接口可能变了或非交易时段）";

// Top gainers and top inflows from Eastmoney (Tencent's turnover ranking when both are empty),
// billboard stocks marked, ST names left out; ascending code order, never empty.
boost::asio::awaitable<Result<std::vector<Candidate>>> fetch_candidates(StockDataEndpoints endpoints);

// `fetch_candidates`.
void register_candidate_commands(CommandRegistry& registry, const ProviderConfig& providers,
                                 net::HttpTiming timing = {});

}  // namespace kitefin::extra
