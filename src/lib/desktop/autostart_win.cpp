/*
 * Switches starting at login on and off through one string value in the current user's registry.
 * The stored entry path names no file: each method splits it into the key to open and the value to
 * query, set or delete. Each call opens the key with just the access it needs and closes it on
 * return, so no handle is shared between calls.
 */
#include <windows.h>

#include "lib/desktop/shell_facilities.h"
#include "lib/platform/win_text.h"

namespace kitefin {

namespace fs = std::filesystem;

namespace {

// A registry key of the current user, closed with its scope.
struct Key {
  // Stays null when opening fails, so the early returns close nothing.
  HKEY handle = nullptr;
  ~Key() {
    if (handle) RegCloseKey(handle);
  }
};

// An entry path ending in Run\app gives the key path up to Run here, and the value name app below.
std::wstring key_path(const fs::path& entry) { return entry.parent_path().wstring(); }
std::wstring value_name(const fs::path& entry) { return entry.filename().wstring(); }

// The quotes keep a path with spaces, such as one under C:\Program Files, together as a single
// program name.
std::wstring quoted(const fs::path& executable) { return L"\"" + executable.wstring() + L"\""; }

}  // namespace

Autostart::Autostart(fs::path entry_file, fs::path executable)
    : entry_file_(std::move(entry_file)), executable_(std::move(executable)) {}

fs::path Autostart::default_entry_file(std::string_view name) {
  return fs::path(L"Software\\Microsoft\\Windows\\CurrentVersion\\Run") / fs::path(widen(name));
}

bool Autostart::is_enabled() const {
  Key key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, key_path(entry_file_).c_str(), 0, KEY_QUERY_VALUE, &key.handle) !=
      ERROR_SUCCESS) {
    return false;
  }
  DWORD type = 0;
  // Only the type is asked for, not the data. A value of a non-string type counts as disabled.
  return RegQueryValueExW(key.handle, value_name(entry_file_).c_str(), nullptr, &type, nullptr, nullptr) ==
             ERROR_SUCCESS &&
         (type == REG_SZ || type == REG_EXPAND_SZ);
}

Result<void> Autostart::enable() const {
  Key key;
  // Opens the key if it exists and creates it otherwise.
  LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, key_path(entry_file_).c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                                   nullptr, &key.handle, nullptr);
  if (status != ERROR_SUCCESS) return Error{"无法写入自启动项: " + system_message(status)};
  const std::wstring command = quoted(executable_);
  // The size is in bytes and includes the terminating null: a command of 10 characters is passed
  // as (10 + 1) * 2 = 22.
  status = RegSetValueExW(key.handle, value_name(entry_file_).c_str(), 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(command.c_str()),
                          static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
  if (status != ERROR_SUCCESS) return Error{"无法写入自启动项: " + system_message(status)};
  return {};
}

Result<void> Autostart::disable() const {
  Key key;
  LSTATUS status = RegOpenKeyExW(HKEY_CURRENT_USER, key_path(entry_file_).c_str(), 0, KEY_SET_VALUE, &key.handle);
  if (status == ERROR_FILE_NOT_FOUND) return {};
  if (status == ERROR_SUCCESS) status = RegDeleteValueW(key.handle, value_name(entry_file_).c_str());
  // Reached with the status of either the open or the delete. A missing value counts as success,
  // like a missing key above, so disabling twice is fine.
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
    return Error{"无法删除自启动项: " + system_message(status)};
  }
  return {};
}

}  // namespace kitefin
