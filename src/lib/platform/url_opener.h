#pragma once

#include <string>

#include "lib/base/result.h"

namespace kitefin {

// Opens a web link (checked by check_web_url) with the user's default browser (Windows:
// ShellExecuteW; the GTK shell has its own).
Result<void> open_with_default_browser(const std::string& url);

}  // namespace kitefin
