/*
 * Ignores SIGXFSZ for the whole process, so oversized writes return EFBIG.
 */
#include "lib/platform/file_size_limit.h"

#include <csignal>

namespace kitefin {

void fail_writes_past_file_size_limit() { std::signal(SIGXFSZ, SIG_IGN); }

}  // namespace kitefin
