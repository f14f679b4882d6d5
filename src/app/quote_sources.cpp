/*
 * Builds the list of quote sources from the configured origins and wraps it in a shared registry
 * that nobody can modify afterwards.
 */
#include "app/quote_sources.h"

#include <utility>
#include <vector>

#include "sources/eastmoney/eastmoney_source.h"
#include "sources/sina/sina_source.h"

namespace kitefin {

std::shared_ptr<const quote::SourceRegistry> make_quote_sources(const ProviderConfig& providers,
                                                                net::HttpTiming timing) {
  // The vector owns its sources through unique_ptr, so it can't be copied and has to be moved into
  // the registry.
  std::vector<std::unique_ptr<quote::QuoteSource>> sources;
  sources.push_back(std::make_unique<sina::SinaSource>(providers.origin("sina_quote"), providers.origin("sina_web"),
                                                       timing.one_shot_timeout));
  sources.push_back(
      std::make_unique<eastmoney::EastmoneySource>(providers.origin("eastmoney_push"), timing.one_shot_timeout));
  return std::make_shared<const quote::SourceRegistry>(std::move(sources));
}

}  // namespace kitefin
