#pragma once
// The boss key's grab on Windows: RegisterHotKey, reported to a message-only window of its own.

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "lib/desktop/global_hotkey.h"
#include "shell/win/win_support.h"

namespace kitefin::win {

struct KeyCombination {
  UINT modifiers = 0;  // MOD_CONTROL, MOD_ALT, MOD_SHIFT, MOD_WIN
  UINT key = 0;        // a virtual-key code
};

// The settings page's GTK notation ("<Control><Alt>h", "<Super>Page_Up") as Win32 values; nullopt
// for a text that is not one modifier-led combination of the keys the page records.
std::optional<KeyCombination> parse_accelerator(std::string_view accelerator);

class Win32Hotkey final : public GlobalHotkey {
 public:
  // On the UI thread: presses arrive through its message loop.
  Win32Hotkey();
  ~Win32Hotkey() override;
  Win32Hotkey(const Win32Hotkey&) = delete;
  Win32Hotkey& operator=(const Win32Hotkey&) = delete;

  Result<void> set(const std::string& accelerator, std::function<void()> on_press) override;
  void clear() override;

 private:
  static LRESULT CALLBACK proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  UniqueWindow window_;
  std::string bound_;
  int id_ = 0;  // of the registration held; 0 for none
  std::function<void()> on_press_;
};

}  // namespace kitefin::win
