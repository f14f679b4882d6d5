/*
 * Does nothing, as POSIX programs inherit their standard streams when started.
 */
#include "lib/platform/console.h"

namespace kitefin {

void connect_standard_streams() {}

}  // namespace kitefin
