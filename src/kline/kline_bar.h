#pragma once
// One candle of a K-line; lists run oldest first.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kitefin::kline {

struct KlineBar {
  std::string date;  // YYYY-MM-DD as the provider writes it
  double open = 0;
  double close = 0;
  double high = 0;
  double low = 0;
  double volume = 0;    // the provider's own unit (shares or lots), never converted
  double amount = 0;    // yuan; only Eastmoney reports it
  double turnover = 0;  // percent; only Eastmoney reports it
};

using KlineList = std::vector<KlineBar>;

nlohmann::ordered_json to_json(const KlineBar& bar);
nlohmann::ordered_json to_json(const KlineList& bars);

}  // namespace kitefin::kline
