/*
 * Fetches a body over HTTP as UTF-8 text, trying again until an attempt yields something other
 * than blanks. get_text only hands copies to a free coroutine, which builds a new request for each
 * attempt, decodes the answer and either returns the text or notes why the attempt failed.
 * one_shot_get uses the same transport but adds no retry, decoding or preset headers.
 */
#include "net/http_fetcher.h"

#include <boost/asio/this_coro.hpp>

#include "lib/base/async.h"
#include "net/text_decode.h"

namespace kitefin::net {

namespace {

bool is_blank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos;
}

// Built outside the coroutine: g++ 12 mishandles braced lists of temporaries inside one.
HttpRequest attempt_request(const std::string& url, const std::string& referer, std::chrono::milliseconds timeout) {
  HttpRequest request;
  request.url = url;
  std::string user_agent = "User-Agent: ";
  user_agent += kMobileUserAgent;
  request.headers.push_back(std::move(user_agent));
  request.headers.push_back("Referer: " + referer);
  request.timeout = timeout;
  return request;
}

// A free coroutine holding its own copies: the fetcher that started it may be gone meanwhile.
boost::asio::awaitable<Result<std::string>> fetch_text(HttpTiming timing, std::string url, std::string referer) {
  // Each failed attempt overwrites this, so the caller hears of the last failure only.
  std::string last_failure = "未知错误";
  for (int attempt = 0; attempt < HttpFetcher::kAttempts; ++attempt) {
    HttpOutcome outcome = co_await http_get(attempt_request(url, referer, timing.attempt_timeout));
    if (!outcome.ok()) {
      last_failure = outcome.failure.description;
    } else {
      std::string text = decode_body(outcome.response->body, outcome.response->content_type);
      if (!is_blank(text)) co_return text;
      last_failure = "响应为空";
    }
    // No pause follows the last attempt, since nothing comes after it. With the default timing,
    // three attempts that each use up their limit take 3 × 12000 + 150 + 350 = 36500 ms.
    if (attempt + 1 < HttpFetcher::kAttempts) co_await task::delay(timing.first_pause + timing.pause_step * attempt);
  }
  co_return Error{last_failure};
}

}  // namespace

boost::asio::awaitable<Result<std::string>> HttpFetcher::get_text(std::string url, std::string referer) const {
  // A plain call, not a co_await: timing_ is copied right here, while the fetcher is still alive.
  // As a coroutine, this method would read it only once the awaitable is started.
  return fetch_text(timing_, std::move(url), std::move(referer));
}

boost::asio::awaitable<HttpOutcome> one_shot_get(std::string url, std::vector<std::string> headers,
                                                 std::chrono::milliseconds timeout) {
  HttpRequest request;
  request.url = std::move(url);
  request.headers = std::move(headers);
  request.timeout = timeout;
  co_return co_await http_get(std::move(request));
}

}  // namespace kitefin::net
