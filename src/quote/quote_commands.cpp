/*
 * Registers the commands that list quote sources, fetch quotes from one of them and search stocks.
 * The listing is built once, at registration, and served from that copy. The other two start
 * coroutines that turn a failed result into a CommandError and a good one into JSON. The handlers
 * hold copies of what they need and a share of the source registry, so the arguments of the
 * registration need not outlive it.
 */
#include "quote/quote_commands.h"

#include <memory>
#include <utility>

#include "quote/search.h"

namespace kitefin::quote {

namespace {

using boost::asio::awaitable;

// Coroutines take everything by value: nothing they use may live in the caller's frame.
awaitable<CommandResult> fetch_quotes(std::shared_ptr<const SourceRegistry> sources, std::string source,
                                      std::vector<std::string> codes) {
  // This frame's own shared_ptr keeps the registry alive across the co_await below.
  const QuoteSource* found = sources->find(source);
  if (!found) co_return CommandError(unknown_source_text(source));
  auto quotes = co_await found->fetch(std::move(codes));
  if (!quotes) co_return CommandError(quotes.error());
  co_return CommandResult(to_json(*quotes));
}

awaitable<CommandResult> search(std::string origin, std::string token, std::string keyword,
                                std::chrono::milliseconds timeout) {
  auto hits = co_await search_stocks(std::move(origin), std::move(token), std::move(keyword), timeout);
  if (!hits) co_return CommandError(hits.error());
  co_return CommandResult(to_json(*hits));
}

}  // namespace

// `sources` must not be null: it is dereferenced here to build the listing.
void register_quote_commands(CommandRegistry& registry, std::shared_ptr<const SourceRegistry> sources,
                             const ProviderConfig& providers, net::HttpTiming timing) {

  OrderedJson listing = OrderedJson::array();
  for (const auto& source : sources->all()) {
    // nlohmann reads a braced list of string-keyed pairs as an object, so each entry becomes one
    // with id and name.
    listing.push_back({{"id", std::string(source->id())}, {"name", std::string(source->name())}});
  }
  registry.add_sync("list_sources", std::tuple{}, [listing](const CallContext&) { return CommandResult(listing); });

  // The argument descriptors stand in the same order as the handler's parameters after the
  // context.
  registry.add_async("fetch_quotes", std::tuple{args::text("source"), args::texts("codes")},
                     [sources](const CallContext&, std::string source, std::vector<std::string> codes) {
                       return fetch_quotes(sources, std::move(source), std::move(codes));
                     });

  registry.add_async("search_stocks", std::tuple{args::text("keyword")},
                     [origin = providers.origin("eastmoney_search"), token = providers.search_token,
                      timeout = timing.one_shot_timeout](const CallContext&, std::string keyword) {
                       // origin and token are copied because the handler keeps them for later
                       // calls; only the keyword belongs to this one and can be moved.
                       return search(origin, token, std::move(keyword), timeout);
                     });
}

}  // namespace kitefin::quote
