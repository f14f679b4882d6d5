/*
 * Holds at most one key combination at a time, together with the callback to run when it is
 * pressed.
 */
#pragma once
// The boss key's grab on X11, through keybinder-3.0.

#include <functional>
#include <string>

#include "lib/desktop/global_hotkey.h"

namespace kitefin::gtk {

class KeybinderHotkey final : public GlobalHotkey {
 public:
  KeybinderHotkey();
  ~KeybinderHotkey() override;
  // Keybinder is given this object's address at binding time, so the object must stay where it is.
  KeybinderHotkey(const KeybinderHotkey&) = delete;
  KeybinderHotkey& operator=(const KeybinderHotkey&) = delete;

  Result<void> set(const std::string& accelerator, std::function<void()> on_press) override;
  void clear() override;

 private:
  static void on_key(const char* keystring, void* self);

  // The combination now grabbed; empty means there is none to release.
  std::string bound_;
  std::function<void()> on_press_;
};

}  // namespace kitefin::gtk
