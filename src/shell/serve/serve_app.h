#pragma once

#include <functional>
#include <string>

#include "lib/startup.h"

namespace kitefin {

// Browser mode: serves the pages and commands on 127.0.0.1 until `quit_app` or a signal.
// Prints "serving <page url>" once the server listens, then calls `on_serving` with that url.
// Returns the process exit status.
int run_serve_mode(Core& core, RegisterCommands register_commands, unsigned short port,
                   const std::function<void(const std::string& page_url)>& on_serving = {});

}  // namespace kitefin
