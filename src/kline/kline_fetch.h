#pragma once
// K-lines from Eastmoney, raced against a Tencent→Sina backup chain that starts two seconds
// later; the first provider with at least one bar answers.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "kline/kline_bar.h"
#include "lib/base/result.h"
#include "lib/startup/provider_config.h"
#include "net/http_fetcher.h"

namespace kitefin::kline {

inline constexpr const char* kKlineFailedText = "K线获取失败（东财/腾讯/新浪三源均未取到，请稍后重试）";
inline constexpr std::chrono::seconds kBackupHeadStart{2};

// Service origins and the Referer sent to each (web origin with a trailing slash).
struct KlineEndpoints {
  std::string eastmoney;
  std::string eastmoney_referer;
  std::string tencent;
  std::string tencent_referer;
  std::string sina;
  std::string sina_referer;
  net::HttpTiming timing;

  static KlineEndpoints from(const ProviderConfig& providers, net::HttpTiming timing = {});
};

struct PeriodCodes {
  int eastmoney_klt;
  const char* tencent_word;
  int sina_scale;
};

// "week" and "month" exactly; every other word is a day period.
PeriodCodes period_codes(std::string_view period);

// The requested count raised to 20 and capped at 300.
std::uint32_t effective_count(std::uint32_t requested);

std::string eastmoney_kline_url(const std::string& origin, const std::string& secid, int klt, std::uint32_t count);
std::string tencent_kline_url(const std::string& origin, const std::string& symbol, const std::string& period_word,
                              std::uint32_t count);
std::string sina_kline_url(const std::string& origin, const std::string& symbol, int scale, std::uint32_t count);

// Each provider yields its bars or an empty list; failures are not reported.
boost::asio::awaitable<KlineList> eastmoney_kline(KlineEndpoints endpoints, std::string secid, int klt,
                                                  std::uint32_t count);
boost::asio::awaitable<KlineList> tencent_kline(KlineEndpoints endpoints, std::string symbol,
                                                std::string period_word, std::uint32_t count);
boost::asio::awaitable<KlineList> sina_kline(KlineEndpoints endpoints, std::string symbol, int scale,
                                             std::uint32_t count);

// The race; an unrecognised code fails at once without any request.
boost::asio::awaitable<Result<KlineList>> fetch_kline(KlineEndpoints endpoints, std::string code, std::string period,
                                                      std::uint32_t count);

}  // namespace kitefin::kline
