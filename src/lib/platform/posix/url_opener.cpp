/*
 * Hands a link to the desktop's default handler through GIO, after repeating the web-link check
 * for callers that skipped it.
 */
#include <gio/gio.h>

#include "lib/desktop/shell_facilities.h"
#include "lib/platform/url_opener.h"

namespace kitefin {

Result<void> open_with_default_browser(const std::string& url) {
  if (auto checked = check_web_url(url); !checked) return checked;
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return {};
  // Copied before the GError is freed.
  std::string cause = error ? error->message : "未知原因";
  if (error) g_error_free(error);
  return Error{"无法打开链接: " + cause};
}

}  // namespace kitefin
