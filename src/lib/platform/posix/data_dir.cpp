/*
 * Finds the per-user data directory from environment variables and reads other variables as paths.
 * Nothing is created or checked on disk.
 */
#include <cstdlib>

#include "lib/platform/data_dir.h"

namespace kitefin {

std::optional<std::filesystem::path> platform_app_data_dir(std::string_view identifier) {
  // XDG says a relative XDG_DATA_HOME is invalid and must be ignored.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') {
    return std::filesystem::path(xdg) / identifier;
  }
  // HOME must be absolute as well, or the result would depend on the working directory.
  if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
    return std::filesystem::path(home) / ".local" / "share" / identifier;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> environment_path(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  return std::filesystem::path(value);
}

}  // namespace kitefin
