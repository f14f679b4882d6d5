/*
 * Fills the buffer in a loop, because getrandom may deliver fewer bytes than requested.
 */
#include <sys/random.h>

#include "lib/platform/system_random.h"

namespace kitefin {

void fill_system_random(unsigned char* bytes, std::size_t size) {
  std::size_t filled = 0;
  while (filled < size) {
    const ssize_t n = getrandom(bytes + filled, size - filled, 0);
    if (n > 0) filled += static_cast<std::size_t>(n);
  }
}

}  // namespace kitefin
