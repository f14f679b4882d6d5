#pragma once
// Desktop mode on Windows with the WebView2 runtime present: two windows hosting web views, the
// tray icon and the page bridge, all on the UI thread. A later start hands over to the running
// program (same data directory) and leaves.

#include <filesystem>

#include "lib/startup/startup.h"
#include "shell/log_file.h"
#include "shell/win/web_view.h"

namespace kitefin::win {

struct ShellEnd {
  int status = 0;
  // The web views could not be made or kept failing: the caller goes on in browser mode.
  bool fallback = false;
};

// Runs until the quit command or the tray's quit item. A failed setup prints "error while
// running kitefin" with the cause.
ShellEnd run_webview_shell(Core& core, RegisterCommands register_commands, const WebView2Loader& loader,
                           LogFile& log);

// Where the web views keep their data: the local (never roaming) application data, or the data
// directory when KITEFIN_DATA_DIR names one.
std::filesystem::path web_view_data_dir(const Core& core);

}  // namespace kitefin::win
