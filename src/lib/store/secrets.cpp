/*
 * Accepts names of 1 to 64 lowercase ASCII letters, digits and underscores.
 */
#include "lib/store/secrets.h"

namespace kitefin {

bool is_valid_secret_name(const std::string& name) {
  return !name.empty() && name.size() <= 64 &&
         name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") == std::string::npos;
}

}  // namespace kitefin
