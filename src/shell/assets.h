#pragma once
// The page assets embedded in the program at build time.

#include <string_view>
#include <vector>

namespace kitefin {

struct Asset {
  std::string_view path;  // relative to ui/, with "/" separators
  std::string_view bytes;
};

// Generated at build time from ui/.
const std::vector<Asset>& embedded_assets();

const Asset* find_asset(std::string_view path);
std::string_view mime_type(std::string_view path);

}  // namespace kitefin
