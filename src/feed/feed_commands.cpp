/*
 * Fetches market news, per-stock news and a sentiment reading from web providers and exposes the
 * three as async commands. Each operation requests a body or quotes, hands them to the pure
 * parsers or to the sentiment calculation, and returns records that the registered commands turn
 * into answers. The operations are coroutines that take their arguments by value, so a suspended
 * call does not depend on its caller's variables. Endpoints and the Eastmoney source handle are
 * resolved once at registration and copied into the handlers.
 */
#include "feed/feed_commands.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "lib/base/async.h"
#include "lib/command/command_answer.h"
#include "net/http_client.h"
#include "net/text_decode.h"
#include "quote/codes.h"

namespace kitefin::feed {

namespace {

using boost::asio::awaitable;

// The system clock is needed here, since a steady clock has no fixed relation to the Unix epoch.
std::string unix_millis_now() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

// Built outside the coroutine: g++ 12 mishandles temporaries of class type handed to one.
net::HttpRequest telegraph_request(const FeedEndpoints& endpoints) {
  net::HttpRequest request;
  request.url = endpoints.cls_telegraph + "/api/cache?app=CailianpressWeb&name=telegraph&os=web&sv=8.7.9";
  request.headers.push_back("Referer: " + endpoints.cls_referer);
  request.headers.push_back(std::string("User-Agent: ") + net::kDesktopUserAgent);
  request.timeout = endpoints.timing.one_shot_timeout;
  return request;
}

// One attempt; every failure reads as "nothing usable".
awaitable<NewsList> telegraph_news(FeedEndpoints endpoints) {
  auto request = telegraph_request(endpoints);
  net::HttpOutcome outcome = co_await net::http_get(std::move(request));
  // The empty list is the signal `fetch_news` tests before it turns to the fast news.
  if (!outcome.ok()) co_return NewsList{};
  const std::string text = net::decode_body(outcome.response->body, outcome.response->content_type);
  co_return parse_telegraph(text, endpoints.cls_web);
}

awaitable<Result<NewsList>> fast_news(FeedEndpoints endpoints) {
  auto body = co_await net::HttpFetcher(endpoints.timing)
                  .get_text(endpoints.eastmoney_fastnews +
                                "/comm/web/getFastNewsList?client=web&biz=web_724&fastColumn=102&sortEnd=0&pageSize=20"
                                "&req_trace=" +
                                unix_millis_now(),
                            endpoints.fastnews_referer);
  if (!body) co_return Error{"快讯请求失败: " + body.error()};
  auto items = parse_fast_news(*body, endpoints.finance_web);
  // The parser gives the same empty list for a wrong shape and for no news. Nothing follows this
  // source, so the empty list has to become an error here.
  if (items.empty()) co_return Error{kFastNewsEmptyText};
  co_return items;
}

// The quotes only supply display names. A null source or a failed fetch therefore gives no quotes,
// and the news items end up with an empty tag instead of being lost.
awaitable<std::vector<quote::Quote>> quotes_for_names(SourceHandle eastmoney, std::vector<std::string> codes) {
  if (!eastmoney) co_return std::vector<quote::Quote>{};
  auto quotes = co_await eastmoney->fetch(std::move(codes));
  if (!quotes) co_return std::vector<quote::Quote>{};
  co_return std::move(quotes).value();
}

// `secid` serves twice, in the query and as the stock recorded on each item. A failed request
// gives an empty list, so it adds nothing to the merge and leaves the other securities alone.
awaitable<NewsList> news_of_security(FeedEndpoints endpoints, std::string secid, std::string millis,
                                     std::string name) {
  auto body = co_await net::HttpFetcher(endpoints.timing)
                  .get_text(endpoints.eastmoney_stocknews + "/comm/web/getListInfo?client=web&mTypeAndCode=" + secid +
                                "&type=1&pageSize=6&req_trace=" + millis,
                            endpoints.quote_referer);
  if (!body) co_return NewsList{};
  co_return parse_stock_news(*body, secid, name);
}

}  // namespace

// `cls_web` is stored twice: with a slash as the Referer, and bare because article links append
// "/detail/" to it.
FeedEndpoints FeedEndpoints::from(const ProviderConfig& providers, net::HttpTiming timing) {
  return FeedEndpoints{.cls_telegraph = providers.origin("cls_telegraph"),
                       .cls_referer = providers.origin("cls_web") + "/",
                       .cls_web = providers.origin("cls_web"),
                       .eastmoney_fastnews = providers.origin("eastmoney_fastnews"),
                       .fastnews_referer = providers.origin("eastmoney_724_web") + "/",
                       .finance_web = providers.origin("eastmoney_finance_web"),
                       .eastmoney_stocknews = providers.origin("eastmoney_stocknews"),
                       .quote_referer = providers.origin("eastmoney_quote_web") + "/",
                       .timing = timing};
}

SourceHandle eastmoney_source(std::shared_ptr<const quote::SourceRegistry> sources) {
  const quote::QuoteSource* found = sources->find("eastmoney");
  if (!found) return nullptr;
  // This is shared_ptr's aliasing constructor: the handle points at the source but shares
  // ownership of the whole registry. `found` stays valid after the move because only the pointer
  // to the registry moves, not the registry.
  return SourceHandle(std::move(sources), found);
}

awaitable<Result<NewsList>> fetch_news(FeedEndpoints endpoints) {
  auto telegraph = co_await telegraph_news(endpoints);
  // The fast news request is not made until the telegraph has come back empty, so the two waiting
  // times add up. An error can only come from the second step.
  if (!telegraph.empty()) co_return telegraph;
  co_return co_await fast_news(endpoints);
}

awaitable<NewsList> fetch_stock_news(FeedEndpoints endpoints, SourceHandle eastmoney, std::vector<std::string> codes) {
  if (codes.empty()) co_return NewsList{};
  // `codes` is passed as a copy because the loop below still needs it. The names must arrive
  // before the news requests are built, as each request carries its security's name.
  const auto quotes = co_await quotes_for_names(eastmoney, codes);
  const std::string millis = unix_millis_now();

  std::vector<awaitable<NewsList>> requests;
  // With 12 codes the first 10 are looked at. If two of those cannot be converted, 8 requests go
  // out and codes 11 and 12 are still not tried.
  const std::size_t asked = std::min(codes.size(), kMaxStockNewsCodes);
  for (std::size_t i = 0; i < asked; ++i) {
    // An unconvertible code is skipped but has used up its place.
    auto secid = quote::eastmoney_secid(codes[i]);
    if (!secid) continue;
    requests.push_back(news_of_security(endpoints, std::move(*secid), millis, quote_name_for(codes[i], quotes)));
  }
  // Asio awaitables do not run until awaited, so the loop above only collects them and the
  // requests start here.
  const auto per_security = co_await task::all_of(std::move(requests));

  NewsList merged;
  for (const auto& items : per_security) merged.insert(merged.end(), items.begin(), items.end());
  // Sorting and the size limit apply to the merged list, so one busy security may fill more of it
  // than another.
  co_return newest_stock_news(std::move(merged));
}

awaitable<Result<SentimentReading>> fetch_sentiment(SourceHandle eastmoney) {
  if (!eastmoney) co_return Error{kSourceMissingText};
  std::vector<std::string> codes = kSentimentIndexCodes;
  auto quotes = co_await eastmoney->fetch(std::move(codes));
  if (!quotes) co_return Error{quotes.error()};
  // Without this check `read_sentiment` would turn an empty answer into score 0 and the label
  // "中性", which looks like a real reading.
  if (quotes->empty()) co_return Error{kIndexQuotesEmptyText};
  co_return read_sentiment(*quotes);
}

namespace {

// `fetch_stock_news` returns a plain list with no error state, so when nothing is found the
// command answers with an empty JSON array.
awaitable<CommandResult> stock_news_command(awaitable<NewsList> operation) {
  co_return CommandResult(to_json(co_await std::move(operation)));
}

}  // namespace

void register_feed_commands(CommandRegistry& registry, const ProviderConfig& providers,
                            std::shared_ptr<const quote::SourceRegistry> sources, net::HttpTiming timing) {
  const auto endpoints = FeedEndpoints::from(providers, timing);
  // The captured handle keeps the source registry alive as long as the handlers exist. If
  // "eastmoney" is not registered the handle is null: the sentiment command then answers with an
  // error, while stock news still works without names.
  const auto eastmoney = eastmoney_source(std::move(sources));
  registry.add_async("fetch_news", std::tuple{},
                     [endpoints](const CallContext&) { return as_command(fetch_news(endpoints)); });
  registry.add_async("fetch_stock_news", std::tuple{args::texts("codes")},
                     [endpoints, eastmoney](const CallContext&, std::vector<std::string> codes) {
                       return stock_news_command(fetch_stock_news(endpoints, eastmoney, std::move(codes)));
                     });
  registry.add_async("fetch_sentiment", std::tuple{},
                     [eastmoney](const CallContext&) { return as_command(fetch_sentiment(eastmoney)); });
}

}  // namespace kitefin::feed
