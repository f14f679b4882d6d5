#pragma once
// Eastmoney's search suggestions, narrowed to Shanghai and Shenzhen A-shares.

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace kitefin::quote {

struct SearchHit {
  std::string code;    // unified code
  std::string name;
  std::string market;  // the provider's label, e.g. 沪A
};

inline constexpr std::size_t kMaxSearchHits = 8;

// The query for `/api/suggest/get`, each value form-encoded.
std::string suggest_query(std::string_view keyword, std::string_view token);

// `application/x-www-form-urlencoded` form of UTF-8 text: blank as '+', unreserved bytes kept.
std::string form_encode(std::string_view text);

// Hits in the provider's order, at most kMaxSearchHits; a body of any other shape gives none.
std::vector<SearchHit> parse_search_hits(std::string_view text);

nlohmann::ordered_json to_json(const std::vector<SearchHit>& hits);

}  // namespace kitefin::quote
