#pragma once
// Market news, per-stock news and the market sentiment reading, fetched on demand. Plain
// operations first, so other code can reuse them; the commands wrap them.

#include <memory>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "feed/feed_endpoints.h"
#include "feed/news_parser.h"
#include "feed/sentiment.h"
#include "lib/base/result.h"
#include "lib/command/command_registry.h"
#include "lib/startup/provider_config.h"
#include "net/http_fetcher.h"
#include "quote/quote_source.h"

namespace kitefin::feed {

inline constexpr std::size_t kMaxStockNewsCodes = 10;
inline constexpr const char* kFastNewsEmptyText = "快讯解析为空（接口字段可能变了，把原始返回打出来对一下）";
inline constexpr const char* kSourceMissingText = "eastmoney 数据源未注册";
inline constexpr const char* kIndexQuotesEmptyText = "情绪计算失败：指数行情为空";

// A quote source kept alive together with the registry that owns it; null when not registered.
using SourceHandle = std::shared_ptr<const quote::QuoteSource>;
SourceHandle eastmoney_source(std::shared_ptr<const quote::SourceRegistry> sources);

// Cailian Press's telegraph, or Eastmoney's fast news when that gives nothing usable.
boost::asio::awaitable<Result<NewsList>> fetch_news(FeedEndpoints endpoints);

// News of the first kMaxStockNewsCodes codes, asked together, named through `eastmoney`
// (may be null), newest first. Provider trouble only removes the securities it hit.
boost::asio::awaitable<NewsList> fetch_stock_news(FeedEndpoints endpoints, SourceHandle eastmoney,
                                                  std::vector<std::string> codes);

boost::asio::awaitable<Result<SentimentReading>> fetch_sentiment(SourceHandle eastmoney);

// `fetch_news`, `fetch_stock_news`, `fetch_sentiment`; names and index moves through the
// `eastmoney` member of `sources`.
void register_feed_commands(CommandRegistry& registry, const ProviderConfig& providers,
                            std::shared_ptr<const quote::SourceRegistry> sources, net::HttpTiming timing = {});

}  // namespace kitefin::feed
