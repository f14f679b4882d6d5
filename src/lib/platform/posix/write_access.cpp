/*
 * Tells a denied write from other failures: a missing file yields false.
 */
#include "lib/platform/write_access.h"

#include <unistd.h>

#include <cerrno>

namespace kitefin {

bool refuses_writes(const std::filesystem::path& path) {
  if (::access(path.c_str(), W_OK) == 0) return false;
  return errno == EACCES || errno == EPERM || errno == EROFS;
}

}  // namespace kitefin
