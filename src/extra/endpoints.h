#pragma once
// Where the market-data operations send their requests: service origins, the Referer sent with
// each (a web origin with a trailing slash), the list token and the fetcher's timing.

#include <string>

#include "lib/startup/provider_config.h"
#include "net/http_fetcher.h"

namespace kitefin::extra {

struct StockDataEndpoints {
  std::string eastmoney_push;
  std::string eastmoney_fflow;
  std::string eastmoney_f10;
  std::string eastmoney_datacenter;
  std::string tencent_quote;
  std::string tencent_rank;
  std::string ths_hot;
  std::string quote_referer;       // Eastmoney quote pages
  std::string profile_referer;     // Eastmoney company profile (F10)
  std::string datacenter_referer;  // Eastmoney data center
  std::string tencent_referer;
  std::string ths_referer;
  std::string list_token;
  net::HttpTiming timing;

  static StockDataEndpoints from(const ProviderConfig& providers, net::HttpTiming timing = {});
};

}  // namespace kitefin::extra
