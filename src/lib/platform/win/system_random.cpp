#include <windows.h>
#include <bcrypt.h>

#include "lib/platform/system_random.h"

namespace kitefin {

void fill_system_random(unsigned char* bytes, std::size_t size) {
  // The system-preferred generator needs no algorithm handle and does not fail on valid input.
  while (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, bytes, static_cast<ULONG>(size), BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
  }
}

}  // namespace kitefin
