#pragma once
// What a window looks like before and around its page: the colour behind the page (so no black
// or stale frame shows before the first paint or in the corners) and its rounded corners.

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "lib/command/command_registry.h"
#include "shell/win/web_view.h"

namespace kitefin::win {

// The page's own background: the main window follows the theme setting (`settings` in the
// store: "day", "night", or "auto" = day from 06:00 to 18:00 local time, as the page decides);
// the band has one look.
Rgb page_background(WindowLabel label, const std::optional<std::string>& settings_json, int local_hour);

// The page's panel radius in logical pixels.
int corner_radius(WindowLabel label);

// Windows 11 rounds the frame itself; elsewhere (Windows 10, wine) a window region of the
// page's radius does, set again on every size change. True when the system rounds it.
bool round_corners_by_system(HWND window);
void set_rounded_region(HWND window, int radius_px);

}  // namespace kitefin::win
