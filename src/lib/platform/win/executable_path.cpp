/*
 * Finds the running program's full path, doubling the buffer until the system call's result fits.
 */
#include <windows.h>

#include <string>

#include "lib/platform/executable_path.h"

namespace kitefin {

std::filesystem::path executable_path() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return "kitefin.exe";
    // A length equal to the buffer size means the path was cut off.
    if (n < path.size()) return std::filesystem::path(path.substr(0, n));
    path.resize(path.size() * 2);
  }
}

}  // namespace kitefin
