#pragma once

#include "lib/app_config.h"
#include "lib/command_registry.h"
#include "net/http_fetcher.h"

namespace kitefin::kline {

// `fetch_kline`.
void register_kline_commands(CommandRegistry& registry, const ProviderConfig& providers, net::HttpTiming timing = {});

}  // namespace kitefin::kline
