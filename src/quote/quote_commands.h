#pragma once

#include <memory>

#include "lib/command/command_registry.h"
#include "lib/startup/provider_config.h"
#include "net/http_fetcher.h"
#include "quote/quote_source.h"

namespace kitefin::quote {

// `list_sources` and `fetch_quotes` over `sources`, `search_stocks`.
void register_quote_commands(CommandRegistry& registry, std::shared_ptr<const SourceRegistry> sources,
                             const ProviderConfig& providers, net::HttpTiming timing = {});

}  // namespace kitefin::quote
