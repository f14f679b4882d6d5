/*
 * Resolves the /proc/self/exe link, with a bare program name as the fallback.
 */
#include "lib/platform/executable_path.h"

#include <system_error>

namespace kitefin {

std::filesystem::path executable_path() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path("kitefin") : path;
}

}  // namespace kitefin
