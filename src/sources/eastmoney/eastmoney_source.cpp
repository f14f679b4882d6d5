/*
 * Fetches quotes with one HTTP GET: codes become secids, the secids become a query, and the
 * decoded body goes to parse_ulist. When no code converts, or the request fails, the result is an
 * Error; a reply of another shape gives an empty list instead.
 */
#include "sources/eastmoney/eastmoney_source.h"

#include "net/http_fetcher.h"
#include "net/text_decode.h"
#include "quote/codes.h"
#include "sources/eastmoney/eastmoney_parser.h"

namespace kitefin::eastmoney {

EastmoneySource::EastmoneySource(std::string push_origin, std::chrono::milliseconds timeout)
    : push_origin_(std::move(push_origin)), timeout_(timeout) {}

namespace {

// Parameters are by value because the coroutine's frame then owns them; references could dangle by
// the time it resumes.
boost::asio::awaitable<quote::QuoteList> fetch_ulist(std::string push_origin, std::chrono::milliseconds timeout,
                                                     std::vector<std::string> codes) {
  std::vector<std::string> secids;
  for (const auto& code : codes) {
    // Codes without a secid are dropped and the rest still asked for.
    if (auto secid = quote::eastmoney_secid(code)) secids.push_back(std::move(*secid));
  }
  if (secids.empty()) co_return Error{"没有可识别的代码"};
  std::string url = push_origin + "/api/qt/ulist.np/get?" + ulist_query(secids);
  net::HttpOutcome outcome = co_await net::one_shot_get(std::move(url), {}, timeout);
  if (!outcome.ok()) co_return Error{outcome.failure.description};
  co_return parse_ulist(net::decode_body(outcome.response->body, outcome.response->content_type));
}

}  // namespace

boost::asio::awaitable<quote::QuoteList> EastmoneySource::fetch(std::vector<std::string> codes) const {
  return fetch_ulist(push_origin_, timeout_, std::move(codes));
}

}  // namespace kitefin::eastmoney
