#pragma once

#include "lib/startup.h"

namespace kitefin {

// Browser mode: serves the pages and commands on 127.0.0.1 until `quit_app` or a signal.
// Returns the process exit status.
int run_serve_mode(Core& core, RegisterCommands register_commands, unsigned short port);

}  // namespace kitefin
