#include <windows.h>
#include <shellapi.h>

#include "lib/desktop/shell_facilities.h"
#include "lib/platform/url_opener.h"
#include "lib/platform/win_text.h"

namespace kitefin {

Result<void> open_with_default_browser(const std::string& url) {
  if (auto checked = check_web_url(url); !checked) return checked;
  const auto started = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", widen(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // Values above 32 mean success; below are the documented error codes.
  if (started <= 32) return Error{"无法打开链接: " + system_message(static_cast<unsigned long>(started))};
  return {};
}

}  // namespace kitefin
