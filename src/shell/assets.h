#pragma once
// The page assets embedded in the program at build time.

#include <optional>
#include <string>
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

// Nothing when a `%` is not followed by two hex digits.
std::optional<std::string> percent_decode(std::string_view in);

// The asset a page URL on `origin` (ending in "/") names, query and fragment aside; the bare
// origin names index.html. Nothing for other origins and unknown paths.
const Asset* asset_for_url(std::string_view url, std::string_view origin);

// The pages' Content-Security-Policy: everything from the app's own origin; besides it only the
// web fonts' style sheets and files and the holiday dataset's origin (of `holiday_data`, which
// may carry a path) are reached. Inline styles stay (the frame sets a few in its markup).
std::string content_security_policy(std::string_view holiday_data);

}  // namespace kitefin
