/*
 * Asks the C runtime about write permission; only EACCES counts as refusal, so a missing path
 * gives false.
 */
#include "lib/platform/write_access.h"

#include <io.h>

#include <cerrno>

namespace kitefin {

bool refuses_writes(const std::filesystem::path& path) {
  constexpr int kWrite = 2;
  if (::_waccess(path.c_str(), kWrite) == 0) return false;
  return errno == EACCES;
}

}  // namespace kitefin
