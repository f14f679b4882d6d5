/*
 * Supplies an empty body on Windows, so calling it changes nothing.
 */
#include "lib/platform/file_size_limit.h"

namespace kitefin {

void fail_writes_past_file_size_limit() {}

}  // namespace kitefin
