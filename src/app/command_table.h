#pragma once
// The composition root: the one place that knows every feature module.

#include "lib/startup/startup.h"

namespace kitefin {

class WindowShell;

// The whole command table: every subsystem registers its commands here.
void register_commands(Core& core, WindowShell& shell);

}  // namespace kitefin
