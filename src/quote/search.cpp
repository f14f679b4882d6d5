/*
 * Builds the suggestion URL, awaits a single GET and turns the decoded body into hits. A failed
 * outcome becomes an Error, while a body of an unexpected shape comes out as an empty list.
 */
#include "quote/search.h"

#include "net/http_fetcher.h"
#include "net/text_decode.h"

namespace kitefin::quote {

// The strings are taken by value: the coroutine suspends at the request, and references could
// outlive the caller's arguments by then.
boost::asio::awaitable<Result<std::vector<SearchHit>>> search_stocks(std::string search_origin, std::string token,
                                                                     std::string keyword,
                                                                     std::chrono::milliseconds timeout) {
  std::string url = search_origin + "/api/suggest/get?" + suggest_query(keyword, token);
  net::HttpOutcome outcome = co_await net::one_shot_get(std::move(url), {}, timeout);
  if (!outcome.ok()) {
    // Once the answer has begun the request was sent: only the cause is reported then.
    if (outcome.failure.during_body) co_return Error{outcome.failure.description};
    co_return Error{"搜索请求失败: " + outcome.failure.description};
  }
  co_return parse_search_hits(net::decode_body(outcome.response->body, outcome.response->content_type));
}

}  // namespace kitefin::quote
