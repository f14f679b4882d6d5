#pragma once
// Where the news operations send their requests: service origins, the Referer sent with each
// (a web origin with a trailing slash), the sites article links point at, and time limits.

#include <string>

#include "lib/startup/provider_config.h"
#include "net/http_fetcher.h"

namespace kitefin::feed {

struct FeedEndpoints {
  std::string cls_telegraph;
  std::string cls_referer;
  std::string cls_web;  // `/detail/<id>` links
  std::string eastmoney_fastnews;
  std::string fastnews_referer;  // the 7×24 page
  std::string finance_web;       // `/a/<code>.html` links
  std::string eastmoney_stocknews;
  std::string quote_referer;  // Eastmoney quote pages
  // `timing.one_shot_timeout` bounds the Cailian Press request, which has no retry.
  net::HttpTiming timing;

  static FeedEndpoints from(const ProviderConfig& providers, net::HttpTiming timing = {});
};

}  // namespace kitefin::feed
