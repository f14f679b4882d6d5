#pragma once
// One security's real-time quote, as every quote source produces it.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kitefin::quote {

struct Quote {
  std::string code;  // as the answering source spells it
  std::string name;
  double price = 0;
  double prev_close = 0;
  double change = 0;
  double change_pct = 0;
  double open = 0;
  double high = 0;
  double low = 0;
  double volume = 0;  // in the provider's own unit
  double amount = 0;
  std::string source;
};

// A price of 0 is a quote without a trade today (call auction, an untraded fund, a suspension).
// Providers still send the previous close, so price − prev_close would read as a fall of 100 %.
inline bool untraded(double price) { return price == 0; }
// Such a quote reports no change at all.
void clear_change_when_untraded(Quote& q);

// The record the pages receive; key order is part of the contract.
nlohmann::ordered_json to_json(const Quote& q);
nlohmann::ordered_json to_json(const std::vector<Quote>& quotes);

}  // namespace kitefin::quote
