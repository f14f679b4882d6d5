#pragma once
// The boss key: one system-wide key combination that hides every kitefin window at once and,
// pressed again, brings back exactly what was shown. The grab belongs to the desktop shell
// (a GlobalHotkey); what to hide and restore is decided here, the same for every shell.

#include <functional>
#include <optional>
#include <string>

#include "lib/base/result.h"
#include "lib/command/command_registry.h"
#include "lib/window/window_platform.h"

namespace kitefin {

// A system-wide key grab, one combination at a time. `on_press` runs on the main thread.
class GlobalHotkey {
 public:
  virtual ~GlobalHotkey() = default;

  // Grabs `accelerator` (GTK notation: "<Control><Alt>h") in place of the current one. A
  // combination the system refuses (another program holds it) leaves the current grab alone.
  virtual Result<void> set(const std::string& accelerator, std::function<void()> on_press) = 0;
  virtual void clear() = 0;
};

class BossKey {
 public:
  // `show_tray(false)` takes the tray icon away, `show_tray(true)` brings it back.
  BossKey(WindowPlatform& windows, std::function<void(bool)> show_tray);

  void set_hide_tray(bool hide) { hide_tray_ = hide; }

  // Hides whatever is shown, or, when the last press hid it all and nothing came back since,
  // shows exactly that again.
  void press();

 private:
  struct Hidden {
    bool main = false;
    bool band = false;
    bool tray = false;
  };

  bool shown(WindowLabel window);

  WindowPlatform& windows_;
  std::function<void(bool)> show_tray_;
  bool hide_tray_ = false;
  std::optional<Hidden> hidden_;
};

// `plugin:hotkey|set` {accelerator, hide_tray} grabs the combination for the boss key;
// `plugin:hotkey|clear` lets it go. Both answer null, or the refusal as the error.
void register_hotkey_commands(CommandRegistry& registry, GlobalHotkey& hotkey, BossKey& boss);

}  // namespace kitefin
