/*
 * Lets KITEFIN_DATA_DIR override the platform's directory; `identifier` is ignored in that case.
 */
#include "lib/platform/data_dir.h"

namespace kitefin {

std::optional<std::filesystem::path> app_data_dir(std::string_view identifier) {
  if (auto chosen = environment_path("KITEFIN_DATA_DIR")) return chosen;
  return platform_app_data_dir(identifier);
}

}  // namespace kitefin
