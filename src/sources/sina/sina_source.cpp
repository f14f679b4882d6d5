/*
 * Turns a batch of stock codes into one GET with the codes comma-separated after /list= and the
 * web origin as Referer, then decodes the body and parses it into quotes. fetch only hands its
 * settings to a free coroutine, which does the work.
 */
#include "sources/sina/sina_source.h"

#include "net/http_fetcher.h"
#include "net/text_decode.h"
#include "sources/sina/sina_parser.h"

namespace kitefin::sina {

SinaSource::SinaSource(std::string quote_origin, std::string web_origin, std::chrono::milliseconds timeout)
    : quote_origin_(std::move(quote_origin)), web_origin_(std::move(web_origin)), timeout_(timeout) {}

namespace {

boost::asio::awaitable<quote::QuoteList> fetch_list(std::string quote_origin, std::string web_origin,
                                                    std::chrono::milliseconds timeout, std::vector<std::string> codes) {
  std::string url = quote_origin + "/list=";
  for (std::size_t i = 0; i < codes.size(); ++i) {
    if (i > 0) url += ',';
    url += codes[i];
  }
  std::vector<std::string> headers;
  headers.push_back("Referer: " + web_origin);
  net::HttpOutcome outcome = co_await net::one_shot_get(std::move(url), std::move(headers), timeout);
  if (!outcome.ok()) co_return Error{outcome.failure.description};
  co_return parse_quote_lines(net::decode_bom_or_gbk(outcome.response->body));
}

}  // namespace

boost::asio::awaitable<quote::QuoteList> SinaSource::fetch(std::vector<std::string> codes) const {
  // The coroutine takes its arguments by value, so its frame owns them and a pending request does
  // not depend on this object.
  return fetch_list(quote_origin_, web_origin_, timeout_, std::move(codes));
}

}  // namespace kitefin::sina
