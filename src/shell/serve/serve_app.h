#pragma once

#include <functional>
#include <string>

#include "lib/startup/startup.h"

namespace kitefin {

// Browser mode: serves the pages and commands on 127.0.0.1 until `quit_app` or a signal.
// Prints "serving <page url>" once the server listens, then calls `on_serving` with that url
// and `on_stoppable` with a stop that any thread may call (the desktop fallback's tray quits
// through it) until `on_stoppable` is called again with an empty one, when the server ends.
// Returns the process exit status.
int run_serve_mode(Core& core, RegisterCommands register_commands, unsigned short port,
                   const std::function<void(const std::string& page_url)>& on_serving = {},
                   const std::function<void(std::function<void()> stop)>& on_stoppable = {});

}  // namespace kitefin
