#pragma once
// The program's built-in configuration and the optional provider configuration file.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/result.h"

namespace kitefin {

struct Size {
  int width = 0;
  int height = 0;
};

struct Position {
  int x = 0;
  int y = 0;
};

// One window as the shell creates it at startup; sizes and positions in logical pixels.
struct WindowConfig {
  std::string label;
  std::string page;
  std::string title;
  Size inner_size;
  std::optional<Position> initial_position;  // none: placed by the platform
  std::optional<Size> min_size;
  bool resizable = true;
  bool visible = true;
  bool decorations = false;
  bool shadow = false;
  bool transparent = true;
  bool always_on_top = true;
  bool skip_taskbar = false;
};

struct AppConfig {
  std::string identifier;
  std::string version;
  std::string product_name;
  std::vector<WindowConfig> windows;

  const WindowConfig* window(std::string_view label) const;
};

// Built into the program; never read from a file.
const AppConfig& builtin_app_config();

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
