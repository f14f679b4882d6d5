#include "quote/quote_source.h"

#include "sources/eastmoney/eastmoney_source.h"
#include "sources/sina/sina_source.h"

namespace kitefin::quote {

SourceRegistry::SourceRegistry(const ProviderConfig& providers, net::HttpTiming timing) {
  sources_.push_back(std::make_unique<sina::SinaSource>(providers.origin("sina_quote"), providers.origin("sina_web"),
                                                        timing.one_shot_timeout));
  sources_.push_back(
      std::make_unique<eastmoney::EastmoneySource>(providers.origin("eastmoney_push"), timing.one_shot_timeout));
}

const QuoteSource* SourceRegistry::find(std::string_view id) const {
  for (const auto& source : sources_) {
    if (source->id() == id) return source.get();
  }
  return nullptr;
}

std::string unknown_source_text(std::string_view id) { return "未知数据源: " + std::string(id); }

}  // namespace kitefin::quote
