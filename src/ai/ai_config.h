#pragma once
// The user's AI settings as every AI command receives them, resolved once per call.

#include <optional>
#include <string>
#include <string_view>

#include "lib/base/result.h"

namespace kitefin::ai {

inline constexpr std::string_view kDefaultModel = "deepseek-chat";
inline constexpr std::string_view kMissingKeyText = "未配置 AI API Key（设置页）";

struct AiConfig {
  std::string base;   // origin (and path) without trailing "/"
  std::string model;  // sent as given
  std::string key;    // trimmed; never logged nor put into an error text
};

// A blank base or model selects the default; a blank key fails before any request is made.
Result<AiConfig> resolve_config(std::string_view key, const std::optional<std::string>& base_url,
                                const std::optional<std::string>& model, std::string_view default_base);

}  // namespace kitefin::ai
