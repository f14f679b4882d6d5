#pragma once
// The shared provider GET: up to three attempts, each on a fresh client and connection, with
// short pauses between them; and the plain one-shot request a few callers use instead.

#include <chrono>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "lib/base/result.h"
#include "net/http_client.h"

namespace kitefin::net {

inline constexpr const char* kMobileUserAgent =
    "Mozilla/5.0 (Linux; Android 14) AppleWebKit/537.36 Chrome/120 Mobile Safari/537.36";
inline constexpr const char* kDesktopUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36";

// Time limits of provider requests; tests shorten them.
struct HttpTiming {
  std::chrono::milliseconds attempt_timeout{12000};
  std::chrono::milliseconds first_pause{150};  // after attempt 0
  std::chrono::milliseconds pause_step{200};   // added per later attempt: 150, 350
  std::chrono::milliseconds one_shot_timeout{12000};
};

class HttpFetcher {
 public:
  static constexpr int kAttempts = 3;

  explicit HttpFetcher(HttpTiming timing = {}) : timing_(timing) {}

  // The body as text, or the last attempt's failure: the client's error description,
  // "响应为空" for a blank body, "未知错误" if nothing better is known. Status is not examined.
  boost::asio::awaitable<Result<std::string>> get_text(std::string url, std::string referer) const;

 private:
  HttpTiming timing_;
};

// One GET without retry, carrying only `headers` (no User-Agent unless given).
boost::asio::awaitable<HttpOutcome> one_shot_get(std::string url, std::vector<std::string> headers,
                                                 std::chrono::milliseconds timeout);

}  // namespace kitefin::net
