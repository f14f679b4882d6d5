/*
 * Turns provider rankings into Candidate records and merges them into one pool. Each provider has
 * its own item reader, which yields nothing for an item it can't use, so one bad item never spoils
 * the list. Both readers produce the same code form, a two-letter market prefix plus the number,
 * and the merge relies on that to spot duplicates and to look up billboard codes.
 */
#include "extra/candidates_parser.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>

#include "extra/eastmoney_json.h"
#include "extra/market_boards_parser.h"
#include "lib/base/json_record.h"
#include "net/json_fields.h"
#include "quote/quote.h"

namespace kitefin::extra {

namespace {

using nlohmann::json;
using OrderedJson = nlohmann::ordered_json;
using net::field;
using net::number_field;
using net::text_field;

constexpr double kYuanPerTencentFlowUnit = 10000;  // Tencent gives flows in 10^4 yuan

// Matches "ST" anywhere in the name, so "*ST" names are caught as well. The test is
// case-sensitive.
bool special_treatment(std::string_view name) {
  return name.find("ST") != std::string_view::npos;
}

// Only the integers 1 and 0 give a prefix. Any other value, including the text "1", makes the
// caller drop the item.
std::optional<std::string> eastmoney_prefix(const json& market) {
  if (!market.is_number_integer()) return std::nullopt;
  const auto id = market.get<std::int64_t>();
  if (id == 1) return "sh";
  if (id == 0) return "sz";
  return std::nullopt;
}

std::optional<Candidate> read_list_item(const json& item) {
  const auto& code = field(item, "f12");
  // The type test must come first, because get_ref throws when the value isn't a string.
  if (!code.is_string() || char_count(code.get_ref<const std::string&>()) != 6) return std::nullopt;
  auto prefix = eastmoney_prefix(field(item, "f13"));
  if (!prefix) return std::nullopt;
  auto name = text_field(field(item, "f14"));
  if (name.empty() || special_treatment(name)) return std::nullopt;
  const double price = number_field(field(item, "f2"));
  // The prefix is joined to the bare code: market 1 and "600000" give "sh600000". For a price that
  // counts as untraded, the change is set to 0 whatever the provider sent.
  return Candidate{.code = *prefix + code.get<std::string>(),
                   .name = std::move(name),
                   .price = price,
                   .change_pct = quote::untraded(price) ? 0 : number_field(field(item, "f3")),
                   .turnover = number_field(field(item, "f8")),
                   .main_flow = number_field(field(item, "f62"))};
}

// The lambda takes unsigned char because std::tolower is undefined for negative values, which
// bytes above 127 could be as plain char.
std::string ascii_lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::optional<Candidate> read_rank_item(const json& item) {
  const auto& raw_code = field(item, "code");
  if (!raw_code.is_string()) return std::nullopt;
  auto code = ascii_lower(raw_code.get<std::string>());
  // Here the prefix is already part of the code, so eight characters are expected: "SH600000" has
  // become "sh600000" by now. Codes with another prefix are dropped.
  if (char_count(code) != 8 || !(code.starts_with("sh") || code.starts_with("sz"))) return std::nullopt;
  auto name = text_field(field(item, "name"));
  if (name.empty() || special_treatment(name)) return std::nullopt;
  const double price = number_field(field(item, "zxj"));
  // The flow is scaled to yuan to match the Eastmoney reader: a provider value of 1.5 becomes
  // 15000.
  return Candidate{.code = std::move(code),
                   .name = std::move(name),
                   .price = price,
                   .change_pct = quote::untraded(price) ? 0 : number_field(field(item, "zdf")),
                   .turnover = number_field(field(item, "hsl")),
                   .main_flow = number_field(field(item, "zljlr")) * kYuanPerTencentFlowUnit};
}

// Takes the list by value, so sorting and cutting leave the caller's ranking untouched and it can
// be ranked again by another key. Ties keep the provider's order, which also decides who survives
// the cut.
template <class Higher>
std::vector<Candidate> top_of(std::vector<Candidate> list, Higher higher) {
  std::stable_sort(list.begin(), list.end(), higher);
  if (list.size() > kCandidateListSize) list.resize(kCandidateListSize);
  return list;
}

}  // namespace

std::vector<Candidate> parse_candidate_list(std::string_view text) {
  const json document = parse_json(text);
  std::vector<Candidate> list;
  // The items are pointers into `document`, which therefore has to stay alive as a local for the
  // whole loop.
  for (const json* item : diff_items(document)) {
    if (auto candidate = read_list_item(*item)) list.push_back(std::move(*candidate));
    // Counts accepted items, so a skipped one doesn't use up a place.
    if (list.size() == kCandidateListSize) break;
  }
  return list;
}

std::set<std::string> parse_billboard_codes(std::string_view text) {
  std::set<std::string> codes;
  const auto answer = read_datacenter(text);
  // Only text that isn't JSON ends here. The answer's success flag isn't consulted; an answer
  // without rows just gives an empty set.
  if (!answer) return codes;
  for (const auto& row : answer->rows) {
    const auto& code = field(row, "SECURITY_CODE");
    if (code.is_string()) codes.insert(code.get<std::string>());
  }
  return codes;
}

std::vector<Candidate> parse_tencent_rank(std::string_view text) {
  const json document = parse_json(text);
  const auto& list = field(field(document, "data"), "rank_list");
  std::vector<Candidate> ranked;
  if (!list.is_array()) return ranked;
  for (const auto& item : list) {
    if (auto candidate = read_rank_item(item)) ranked.push_back(std::move(*candidate));
  }
  return ranked;
}

CandidateLists rank_lists(const std::vector<Candidate>& ranked) {
  return CandidateLists{
      .gainers = top_of(ranked, [](const Candidate& a, const Candidate& b) { return a.change_pct > b.change_pct; }),
      .inflows = top_of(ranked, [](const Candidate& a, const Candidate& b) { return a.main_flow > b.main_flow; })};
}

// The map does two jobs: it drops codes already taken from an earlier list, and its key order
// gives the ascending result, with "sh" codes before "sz" ones.
std::vector<Candidate> merge_candidates(const CandidateLists& lists, const std::set<std::string>& billboard) {
  std::map<std::string, Candidate> pool;
  for (const auto* list : {&lists.gainers, &lists.inflows}) {
    for (const auto& candidate : *list) {
      if (pool.contains(candidate.code)) continue;
      auto& entry = pool.emplace(candidate.code, candidate).first->second;
      // Billboard codes carry no market prefix, so "sh600000" is looked up as "600000". substr
      // throws for a code shorter than two characters; both readers guarantee eight.
      entry.on_lhb = billboard.contains(candidate.code.substr(2));
    }
  }
  std::vector<Candidate> merged;
  merged.reserve(pool.size());
  for (auto& [code, candidate] : pool)
    merged.push_back(std::move(candidate));
  return merged;
}

OrderedJson to_json(const std::vector<Candidate>& candidates) {
  auto list = OrderedJson::array();
  for (const auto& c : candidates) {
    list.push_back(json_record("code", c.code, "name", c.name, "price", c.price, "change_pct", c.change_pct, "turnover",
                               c.turnover, "main_flow", c.main_flow, "on_lhb", c.on_lhb));
  }
  return list;
}

}  // namespace kitefin::extra
