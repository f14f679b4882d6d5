#pragma once

#include <filesystem>

namespace kitefin {

// Whether the file system refuses writes to `path` (a file or a directory). Asked of the
// system rather than judged from modes: it also answers for root (an immutable file, a
// read-only mount). A path that is missing or cannot be asked is not called unwritable.
bool refuses_writes(const std::filesystem::path& path);

}  // namespace kitefin
