#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace kitefin {

// The per-user application-data directory of `identifier`:
// ${XDG_DATA_HOME:-$HOME/.local/share}/<identifier>. None when neither variable gives a path.
std::optional<std::filesystem::path> app_data_dir(std::string_view identifier);

}  // namespace kitefin
