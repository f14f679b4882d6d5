#pragma once
// The candidate pool's lists: Eastmoney's top gainers and top main-force inflows, the recent
// billboard codes and Tencent's turnover ranking as the fallback. Pure and lenient.

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace kitefin::extra {

struct Candidate {
  std::string code;  // unified
  std::string name;
  double price = 0;
  double change_pct = 0;
  double turnover = 0;   // percent
  double main_flow = 0;  // yuan
  bool on_lhb = false;
};

// Each ranking contributes at most this many stocks.
inline constexpr std::size_t kCandidateListSize = 35;

// Shanghai and Shenzhen items of `data.diff` without ST names, provider order, at most 35.
std::vector<Candidate> parse_candidate_list(std::string_view text);
// The six-digit SECURITY_CODE texts of the data-center rows.
std::set<std::string> parse_billboard_codes(std::string_view text);
// Tencent's `data.rank_list` without ST names, provider order; flows converted to yuan.
std::vector<Candidate> parse_tencent_rank(std::string_view text);

struct CandidateLists {
  std::vector<Candidate> gainers;
  std::vector<Candidate> inflows;
};
// One ranking read two ways: by change and by main-force flow, highest first, 35 each.
CandidateLists rank_lists(const std::vector<Candidate>& ranked);

// Gainers first, then inflows; the first occurrence of a code wins. Ascending code order.
std::vector<Candidate> merge_candidates(const CandidateLists& lists, const std::set<std::string>& billboard);

nlohmann::ordered_json to_json(const std::vector<Candidate>& candidates);

}  // namespace kitefin::extra
