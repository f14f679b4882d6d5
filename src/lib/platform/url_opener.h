#pragma once

#include <string>

#include "lib/base/result.h"

namespace kitefin {

// Opens a web link (checked by check_web_url) with the user's default browser (Windows:
// ShellExecuteW; Linux: GIO's default handler for the URI).
Result<void> open_with_default_browser(const std::string& url);

}  // namespace kitefin
