#pragma once
// Desktop mode on Linux: GTK 3 windows with WebKitGTK web views, the tray icon and the page
// bridge, all on the main thread.

#include "lib/startup/startup.h"

namespace kitefin {

// Window placement needs X11: under a Wayland session GTK is sent to XWayland. Call before
// anything touches GTK.
void prefer_x11_backend();

// Runs until the quit command, the tray's quit item or SIGINT/SIGTERM. Returns the process
// exit status; a failed setup prints "error while running kitefin" with the cause.
int run_desktop_mode(Core& core, RegisterCommands register_commands);

}  // namespace kitefin
