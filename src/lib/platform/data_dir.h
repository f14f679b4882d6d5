#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace kitefin {

// The data directory of `identifier`: KITEFIN_DATA_DIR when set and not empty (the directory
// itself), else the platform's per-user place. None when no place can be found.
std::optional<std::filesystem::path> app_data_dir(std::string_view identifier);

// The platform's per-user place: ${XDG_DATA_HOME:-$HOME/.local/share}/<identifier> on Linux,
// the roaming application-data known folder + <identifier> on Windows.
std::optional<std::filesystem::path> platform_app_data_dir(std::string_view identifier);

// An environment variable read as a path (wide on Windows, so any name survives); none when
// unset or empty.
std::optional<std::filesystem::path> environment_path(const char* name);

}  // namespace kitefin
