#pragma once
// Browser mode as the desktop program's fallback (no WebView2 runtime, or a web view that kept
// failing): the pages open in the default browser, and the program keeps a desktop program's
// manners — a tray icon ("在浏览器中打开", quit) and one running program per data directory,
// a later start opening the browser on the running one's address.

#include "lib/startup/startup.h"
#include "shell/log_file.h"

namespace kitefin::win {

int run_browser_fallback(Core& core, RegisterCommands register_commands, LogFile& log);

// A notice the user should see that must hold nothing up: the box waits on a thread of its own.
void show_notice_beside(std::string text, bool warning = true);

}  // namespace kitefin::win
