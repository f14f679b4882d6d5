#pragma once
// Desktop mode on Windows with the WebView2 runtime present: two windows hosting web views, the
// tray icon and the page bridge, all on the UI thread. A later start hands over to the running
// program (same data directory) and leaves.

#include "lib/startup.h"
#include "shell/win/web_view.h"

namespace kitefin::win {

// Runs until the quit command or the tray's quit item. Returns the process exit status; a failed
// setup prints "error while running kitefin" with the cause.
int run_webview_shell(Core& core, RegisterCommands register_commands, const WebView2Loader& loader);

}  // namespace kitefin::win
