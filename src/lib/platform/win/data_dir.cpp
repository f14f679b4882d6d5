/*
 * Finds the roaming data folder through the shell and reads environment variables as wide paths.
 */
#include <windows.h>
#include <shlobj.h>

#include <cstdlib>
#include <string>

#include "lib/platform/data_dir.h"

namespace kitefin {

std::optional<std::filesystem::path> platform_app_data_dir(std::string_view identifier) {
  PWSTR folder = nullptr;
  const HRESULT found = SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &folder);
  std::optional<std::filesystem::path> dir;
  // The path copies the text, so `folder` can be freed below.
  if (SUCCEEDED(found) && folder) dir = std::filesystem::path(folder) / identifier;
  CoTaskMemFree(folder);  // owed even when the call failed
  return dir;
}

std::optional<std::filesystem::path> environment_path(const char* name) {
  // Widens byte by byte, which is right only for ASCII variable names; `name` must not be null.
  const std::wstring wide_name(name, name + std::char_traits<char>::length(name));
  const wchar_t* value = _wgetenv(wide_name.c_str());
  if (!value || !*value) return std::nullopt;
  return std::filesystem::path(value);
}

}  // namespace kitefin
