/*
 * Settles the settings for one AI call: a blank key stops it, and absent optional values take
 * their defaults.
 */
#include "ai/ai_config.h"

#include "lib/base/text.h"

namespace kitefin::ai {

Result<AiConfig> resolve_config(std::string_view key, const std::optional<std::string>& base_url,
                                const std::optional<std::string>& model, std::string_view default_base) {
  AiConfig config;
  config.key = std::string(trim(key));
  if (config.key.empty()) return Error{std::string(kMissingKeyText)};

  std::string_view base = base_url ? trim(*base_url) : std::string_view();
  // Trailing slashes go because completions_url appends "/chat/completions": "host/v1//" becomes
  // "host/v1".
  if (base.empty()) base = default_base;
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  config.base = std::string(base);

  config.model = model && !is_blank(*model) ? *model : std::string(kDefaultModel);
  return config;
}

}  // namespace kitefin::ai
