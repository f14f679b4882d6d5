#pragma once
// The desktop mode of this platform: shell/gtk on Linux, shell/win on Windows, chosen by the
// build.

#include "lib/startup/startup.h"

namespace kitefin {

// Readies the process for desktop windows; call before the core starts. False when no window
// can be shown here (no display): browser mode then, the reason already on standard error.
bool prepare_desktop_mode();

// Runs until the quit command, the tray's quit item or a signal. Returns the process exit
// status.
int run_desktop_mode(Core& core, RegisterCommands register_commands);

}  // namespace kitefin
