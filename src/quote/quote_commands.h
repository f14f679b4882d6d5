#pragma once

#include "lib/app_config.h"
#include "lib/command_registry.h"
#include "net/http_fetcher.h"

namespace kitefin::quote {

// `list_sources`, `fetch_quotes`, `search_stocks`.
void register_quote_commands(CommandRegistry& registry, const ProviderConfig& providers, net::HttpTiming timing = {});

}  // namespace kitefin::quote
