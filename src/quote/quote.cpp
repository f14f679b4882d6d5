/*
 * Resets the change figures of quotes without a trade and writes quotes as JSON, singly or as an
 * array in the given order.
 */
#include "quote/quote.h"

#include "lib/base/json_record.h"

namespace kitefin::quote {

void clear_change_when_untraded(Quote& q) {
  if (!untraded(q.price)) return;
  // Only the change fields are reset: a quote with prev_close 10 and change -10 keeps its 10.
  q.change = 0;
  q.change_pct = 0;
}

nlohmann::ordered_json to_json(const Quote& q) {
  return json_record("code", q.code, "name", q.name, "price", q.price, "prev_close", q.prev_close, "change", q.change,
                     "change_pct", q.change_pct, "open", q.open, "high", q.high, "low", q.low, "volume", q.volume,
                     "amount", q.amount, "source", q.source);
}

nlohmann::ordered_json to_json(const std::vector<Quote>& quotes) {
  auto list = nlohmann::ordered_json::array();
  // The JSON type has no reserve of its own, so the underlying array is reached through get_ref.
  list.get_ref<nlohmann::ordered_json::array_t&>().reserve(quotes.size());
  for (const auto& q : quotes) list.push_back(to_json(q));
  return list;
}

}  // namespace kitefin::quote
