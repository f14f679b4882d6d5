#pragma once

#include <filesystem>

namespace kitefin {

// The running program's own file, for entries that start it again (autostart). When the
// system cannot tell, the bare program name, which the platform then looks up on its path.
std::filesystem::path executable_path();

}  // namespace kitefin
