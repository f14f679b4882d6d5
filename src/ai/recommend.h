#pragma once
// `ai_recommend`: the model picks from a pool of real candidates; every pick is then
// researched in depth, all at once.

#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "ai/ai_client.h"
#include "ai/stock_data_source.h"

namespace kitefin::ai {

struct Pick {
  std::string code;
  std::string name;
  long long score = 0;
  std::string reason;
  double price = 0;
  double change_pct = 0;
  const Candidate* candidate = nullptr;  // into the pool, when the pick is in it
};

std::string pool_block(const std::vector<Candidate>& pool);
OrderedJson recommendation_messages(std::string_view context, const std::vector<Candidate>& pool);
// six digits → sh/sz + digits; anything that is not then 8 characters of sh… or sz… is nothing.
std::optional<std::string> unified_code(std::string_view raw);
// The usable picks of the model's array, best first; an error when none is usable.
Result<std::vector<Pick>> read_picks(const nlohmann::json& answer, const std::vector<Candidate>& pool);
// What the research request adds to the quote line of a pick from the pool.
std::string research_extra(const Candidate* candidate);
OrderedJson recommendation_record(const Pick& pick);

boost::asio::awaitable<Result<OrderedJson>> ai_recommend(const AiClient& client, StockDataSource& data,
                                                         AiConfig config, std::string context);

}  // namespace kitefin::ai
