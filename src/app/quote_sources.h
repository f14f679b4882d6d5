#pragma once
// The quote sources the program offers: the one place that names the concrete providers, so
// quote/ knows only the interface and sources/ only implement it.

#include <memory>

#include "lib/startup/provider_config.h"
#include "net/http_fetcher.h"
#include "quote/quote_source.h"

namespace kitefin {

// Sina first: the registry order is the order the settings page offers.
std::shared_ptr<const quote::SourceRegistry> make_quote_sources(const ProviderConfig& providers,
                                                                net::HttpTiming timing = {});

}  // namespace kitefin
