#pragma once
// The desktop facilities the pages call directly: opening web links and starting at login.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "lib/base/result.h"
#include "lib/command/command_registry.h"

namespace kitefin {

// Only http and https links leave the program; anything else could start a local handler.
Result<void> check_web_url(std::string_view url);

// The XDG autostart entry that starts `executable` at login, with no arguments (Linux).
std::string autostart_entry_text(const std::filesystem::path& executable);

// Starting `executable` at login, with no arguments. The entry lives, on Linux, in the desktop
// file ${XDG_CONFIG_HOME:-$HOME/.config}/autostart/<name>.desktop; on Windows, in the value
// <name> (the quoted program path) of the current user's key
// Software\Microsoft\Windows\CurrentVersion\Run: `entry_file` is then that key path with the
// value name as its last element.
class Autostart {
 public:
  Autostart(std::filesystem::path entry_file, std::filesystem::path executable);

  static std::filesystem::path default_entry_file(std::string_view name);

  bool is_enabled() const;
  Result<void> enable() const;
  Result<void> disable() const;

 private:
  std::filesystem::path entry_file_;
  std::filesystem::path executable_;
};

// Opens a checked web URL with the desktop's default handler.
using UrlLauncher = std::function<Result<void>(const std::string& url)>;

// `plugin:opener|open_url`, `plugin:autostart|is_enabled`, `plugin:autostart|enable`,
// `plugin:autostart|disable`.
void register_shell_facilities(CommandRegistry& registry, UrlLauncher launch, const Autostart& autostart);

}  // namespace kitefin
