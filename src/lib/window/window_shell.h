#pragma once
// What the window commands need from the platform. The desktop backend moves real windows;
// the browser-mode backend has no windows and only honours the exit request.

#include "lib/command/command_registry.h"

namespace kitefin {

class WindowShell {
 public:
  virtual ~WindowShell() = default;

  // `caller` is the window whose page made the call.
  virtual void set_always_on_top(WindowLabel caller, bool pinned) = 0;
  virtual void resize_band(WindowLabel caller, double logical_height) = 0;
  virtual void show_band(WindowLabel caller) = 0;
  virtual void restore_main(WindowLabel caller) = 0;
  virtual void hide_to_tray(WindowLabel caller) = 0;
  virtual void minimize_window(WindowLabel caller) = 0;
  virtual void toggle_dock_edge(WindowLabel caller) = 0;
  // Ends the process with status 0 once the current answer has gone out.
  virtual void quit(WindowLabel caller) = 0;
};

// Registers the window commands; every one answers null.
void register_window_commands(CommandRegistry& registry, WindowShell& shell);

}  // namespace kitefin
