#pragma once

#include "lib/command/command_registry.h"
#include "lib/startup/provider_config.h"
#include "net/http_fetcher.h"

namespace kitefin::kline {

// `fetch_kline`.
void register_kline_commands(CommandRegistry& registry, const ProviderConfig& providers, net::HttpTiming timing = {});

}  // namespace kitefin::kline
