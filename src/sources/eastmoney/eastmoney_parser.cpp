/*
 * Builds the query for a quote list and turns the JSON reply into quotes. The two halves are tied
 * by field names: a key that quote_from_item reads must be among those ulist_query asks for.
 */
#include "sources/eastmoney/eastmoney_parser.h"

#include <nlohmann/json.hpp>

#include "net/json_fields.h"

namespace kitefin::eastmoney {

namespace {

constexpr double kPriceScale = 100;

quote::Quote quote_from_item(const nlohmann::json& item) {
  using net::field;
  using net::number_field;
  quote::Quote q;
  q.code = net::text_field(field(item, "f12"));
  q.name = net::text_field(field(item, "f14"));
  q.price = number_field(field(item, "f2")) / kPriceScale;
  q.prev_close = number_field(field(item, "f18")) / kPriceScale;
  q.change = number_field(field(item, "f4")) / kPriceScale;
  q.change_pct = number_field(field(item, "f3")) / kPriceScale;
  q.open = number_field(field(item, "f17")) / kPriceScale;
  q.high = number_field(field(item, "f15")) / kPriceScale;
  q.low = number_field(field(item, "f16")) / kPriceScale;
  q.volume = number_field(field(item, "f5"));
  q.amount = number_field(field(item, "f6"));
  // Has to follow the price and change assignments, which would otherwise overwrite what it
  // clears.
  quote::clear_change_when_untraded(q);
  q.source = "eastmoney";
  return q;
}

}  // namespace

std::string ulist_query(const std::vector<std::string>& secids) {
  std::string query = "fields=f2,f3,f4,f5,f6,f12,f14,f15,f16,f17,f18&secids=";
  for (std::size_t i = 0; i < secids.size(); ++i) {
    if (i > 0) query += ',';
    query += secids[i];
  }
  return query;
}

std::vector<quote::Quote> parse_ulist(std::string_view text) {
  // Malformed text gives a discarded value here instead of a throw.
  const auto doc = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  const auto& diff = net::field(net::field(doc, "data"), "diff");
  std::vector<quote::Quote> quotes;
  if (!diff.is_array()) return quotes;
  quotes.reserve(diff.size());
  for (const auto& item : diff) quotes.push_back(quote_from_item(item));
  return quotes;
}

}  // namespace kitefin::eastmoney
