// Market boards and candidate lists: any text through every reader of those answers.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "extra/candidates_parser.h"
#include "extra/market_boards_parser.h"

namespace {

template <class Records>
void render(const Records& records) {
  (void)kitefin::extra::to_json(records).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kitefin::extra;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  render(parse_sectors(text));
  render(parse_hot_stocks(text));
  const auto rows = parse_north_rows(text);
  // The same rows go in on both sides, so each day in one list meets its duplicate in the other.
  render(merge_north_days(rows, rows));
  const auto tencent = parse_tencent_rank(text);
  CandidateLists lists{.gainers = parse_candidate_list(text), .inflows = rank_lists(tencent).inflows};
  render(merge_candidates(lists, parse_billboard_codes(text)));
  render(tencent);
  return 0;
}
