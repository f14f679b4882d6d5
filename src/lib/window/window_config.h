#pragma once
// The program's built-in configuration: its identity and the windows the shell creates.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

}  // namespace kitefin
