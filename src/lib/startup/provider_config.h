#pragma once
// The optional provider configuration file, `config.json` in the data directory.

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "lib/base/result.h"

namespace kitefin {

// Provider origins, service tokens and the demo flag, from `config.json` in the data directory.
struct ProviderConfig {
  std::map<std::string, std::string, std::less<>> origins;
  std::string search_token;
  std::string list_token;
  bool demo = false;

  // The origin for a known key; unknown keys are a programming error.
  const std::string& origin(std::string_view key) const;
};

ProviderConfig default_provider_config();

// Absent file: the defaults. Unreadable or invalid file: an error text naming the file.
Result<ProviderConfig> load_provider_config(const std::filesystem::path& file);
Result<ProviderConfig> parse_provider_config(std::string_view text, const std::string& file_name);

}  // namespace kitefin
