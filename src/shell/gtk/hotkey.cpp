/*
 * Binds one global key combination through keybinder and forwards its presses to the stored
 * callback. A change goes through parsing, grabbing, releasing the old grab and only then storing,
 * so a refused combination leaves the previous key and callback working.
 */
#include "shell/gtk/hotkey.h"

#include <utility>

#include <gtk/gtk.h>
#include <keybinder.h>

namespace kitefin::gtk {

KeybinderHotkey::KeybinderHotkey() { keybinder_init(); }

KeybinderHotkey::~KeybinderHotkey() { clear(); }

void KeybinderHotkey::on_key(const char*, void* self) {
  auto* hotkey = static_cast<KeybinderHotkey*>(self);
  if (hotkey->on_press_) hotkey->on_press_();
}

Result<void> KeybinderHotkey::set(const std::string& accelerator, std::function<void()> on_press) {
  guint key = 0;
  GdkModifierType mods{};
  gtk_accelerator_parse(accelerator.c_str(), &key, &mods);
  if (key == 0) return Error{"无法识别的组合键: " + accelerator};
  // Setting the combination already held skips the grab and only replaces the callback.
  if (accelerator != bound_) {
    // The new grab first: when the system refuses it, the old one still holds.
    if (!keybinder_bind(accelerator.c_str(), on_key, this)) return Error{"该组合键已被其他程序占用"};
    if (!bound_.empty()) keybinder_unbind_all(bound_.c_str());
    bound_ = accelerator;
  }
  on_press_ = std::move(on_press);
  return {};
}

void KeybinderHotkey::clear() {
  // Also reached from the destructor, so keybinder is not left with a pointer to a dead object.
  if (!bound_.empty()) keybinder_unbind_all(bound_.c_str());
  bound_.clear();
  on_press_ = nullptr;
}

}  // namespace kitefin::gtk
