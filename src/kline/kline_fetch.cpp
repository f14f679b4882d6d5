/*
 * Fetches candles for one security by racing Eastmoney against a chain of Tencent and then Sina.
 * `fetch_kline` checks the code, translates period and count into each provider's terms, and
 * starts the race. Each provider function builds its URL, reads the body and hands it to its own
 * parser. Failures on the way shrink to an empty list, so "has at least one bar" is the only test
 * of success.
 */
#include "kline/kline_fetch.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "kline/kline_parser.h"
#include "lib/base/async.h"
#include "quote/codes.h"

namespace kitefin::kline {

namespace {

using boost::asio::awaitable;

std::string lower_case(std::string text) {
  // The parameter is unsigned char because `tolower` is undefined for negative values, which a
  // plain char can hold.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// A failed request becomes empty text, so the provider functions need no error branch and simply
// parse what they get.
awaitable<std::string> body_or_blank(std::string url, std::string referer, net::HttpTiming timing) {
  auto body = co_await net::HttpFetcher(timing).get_text(std::move(url), std::move(referer));
  co_return body ? std::move(body).value() : std::string();
}

}  // namespace

KlineEndpoints KlineEndpoints::from(const ProviderConfig& providers, net::HttpTiming timing) {
  return KlineEndpoints{providers.origin("eastmoney_kline"), providers.origin("eastmoney_quote_web") + "/",
                        providers.origin("tencent_kline"),   providers.origin("tencent_web") + "/",
                        providers.origin("sina_kline"),      providers.origin("sina_web") + "/",
                        timing};
}

// One row holds the same period in three providers' terms, so whichever wins the race answers for
// the same period. The words are string literals, so copies of the struct can keep the pointer.
PeriodCodes period_codes(std::string_view period) {
  if (period == "week") return {102, "week", 1680};
  if (period == "month") return {103, "month", 7200};
  return {101, "day", 240};
}

// Requests for 0 or 5 become 20, and 500 becomes 300. The explicit template argument is needed
// because the literals are int and would not match the unsigned count.
std::uint32_t effective_count(std::uint32_t requested) { return std::min<std::uint32_t>(std::max<std::uint32_t>(requested, 20), 300); }

std::string eastmoney_kline_url(const std::string& origin, const std::string& secid, int klt, std::uint32_t count) {
  return origin + "/api/qt/stock/kline/get?secid=" + secid +
         "&fields1=f1,f2,f3,f4,f5,f6&fields2=f51,f52,f53,f54,f55,f56,f57,f61&klt=" + std::to_string(klt) +
         "&fqt=1&end=20500101&lmt=" + std::to_string(count);
}

// The two slots between period and count stay empty but must be there, as the parameter is
// positional: "sh600519,day,,,100,qfq".
std::string tencent_kline_url(const std::string& origin, const std::string& symbol, const std::string& period_word,
                              std::uint32_t count) {
  return origin + "/appstock/app/fqkline/get?param=" + symbol + "," + period_word + ",,," + std::to_string(count) +
         ",qfq";
}

std::string sina_kline_url(const std::string& origin, const std::string& symbol, int scale, std::uint32_t count) {
  return origin + "/quotes_service/api/json_v2.php/CN_MarketData.getKLineData?symbol=" + symbol +
         "&scale=" + std::to_string(scale) + "&ma=no&datalen=" + std::to_string(count);
}

awaitable<KlineList> eastmoney_kline(KlineEndpoints endpoints, std::string secid, int klt, std::uint32_t count) {
  const std::string body = co_await body_or_blank(eastmoney_kline_url(endpoints.eastmoney, secid, klt, count),
                                                  endpoints.eastmoney_referer, endpoints.timing);
  co_return parse_eastmoney_kline(body);
}

awaitable<KlineList> tencent_kline(KlineEndpoints endpoints, std::string symbol, std::string period_word,
                                   std::uint32_t count) {
  const std::string body = co_await body_or_blank(tencent_kline_url(endpoints.tencent, symbol, period_word, count),
                                                  endpoints.tencent_referer, endpoints.timing);
  // The parser needs the symbol too, so it gets the same spelling that was sent in the request.
  co_return parse_tencent_kline(body, symbol);
}

awaitable<KlineList> sina_kline(KlineEndpoints endpoints, std::string symbol, int scale, std::uint32_t count) {
  const std::string body = co_await body_or_blank(sina_kline_url(endpoints.sina, symbol, scale, count),
                                                  endpoints.sina_referer, endpoints.timing);
  co_return parse_sina_kline(body);
}

awaitable<Result<KlineList>> fetch_kline(KlineEndpoints endpoints, std::string code, std::string period,
                                         std::uint32_t count) {
  const auto secid = quote::eastmoney_secid(code);
  if (!secid) co_return Error{"无法识别的代码: " + code};
  const PeriodCodes codes = period_codes(period);
  const std::uint32_t wanted = effective_count(count);
  // Tencent and Sina get the lower-cased code, while Eastmoney uses the `secid` converted from the
  // code as given.
  const std::string symbol = lower_case(code);

  auto primary = [=]() { return eastmoney_kline(endpoints, *secid, codes.eastmoney_klt, wanted); };
  // This lambda is itself a coroutine and reads its captures through the closure object, so the
  // closure must live until the coroutine ends. Capturing by copy keeps it independent of the
  // locals above.
  auto backup_chain = [=]() -> awaitable<KlineList> {
    KlineList bars = co_await tencent_kline(endpoints, symbol, codes.tencent_word, wanted);
    // Sina is asked only after Tencent has returned no bars, so the chain makes one request at a
    // time.
    if (!bars.empty()) co_return bars;
    co_return co_await sina_kline(endpoints, symbol, codes.sina_scale, wanted);
  };
  // Named, not temporaries: g++ 12 destroys temporary class arguments of a coroutine call twice.
  auto has_bars = [](const KlineList& bars) { return !bars.empty(); };
  // An empty list does not count as a win, so a provider that answers quickly without bars cannot
  // beat one that has them.
  auto winner = co_await task::first_usable<KlineList>(primary, backup_chain, kBackupHeadStart, has_bars);
  // The individual causes are already gone at this point, so one message covers all three
  // providers.
  if (!winner) co_return Error{kKlineFailedText};
  co_return std::move(*winner);
}

}  // namespace kitefin::kline
