/*
 * Finds a provider by id, taking the first match in list order, and words the error for an unknown
 * id. The pointer handed out stays owned by the registry.
 */
#include "quote/quote_source.h"

namespace kitefin::quote {

const QuoteSource* SourceRegistry::find(std::string_view id) const {
  for (const auto& source : sources_) {
    if (source->id() == id) return source.get();
  }
  return nullptr;
}

std::string unknown_source_text(std::string_view id) { return "未知数据源: " + std::string(id); }

}  // namespace kitefin::quote
