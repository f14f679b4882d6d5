/*
 * Turns the text of a key combination into Win32 values and keeps at most one system-wide
 * registration for it. Win32Hotkey::set parses the text, registers it and stores the callback;
 * Windows reports a press as WM_HOTKEY to the object's own window, where proc runs that callback.
 * A failed set leaves the earlier binding and its callback in force.
 */
#include "shell/win/hotkey.h"

#include <array>
#include <utility>

namespace kitefin::win {

namespace {

constexpr const wchar_t* kHotkeyClass = L"kitefin.hotkey";

struct Named {
  std::string_view name;
  UINT value;
};

constexpr std::array<Named, 4> kModifiers{{
    {"<Control>", MOD_CONTROL},
    {"<Alt>", MOD_ALT},
    {"<Shift>", MOD_SHIFT},
    {"<Super>", MOD_WIN},
}};

constexpr std::array<Named, 7> kNamedKeys{{
    {"Space", VK_SPACE},
    {"Home", VK_HOME},
    {"End", VK_END},
    {"Page_Up", VK_PRIOR},
    {"Page_Down", VK_NEXT},
    {"Insert", VK_INSERT},
    {"Pause", VK_PAUSE},
}};

// Letters and digits have virtual-key codes equal to their upper-case ASCII codes, so "h" and "H"
// both give 0x48. Named keys must match in case.
std::optional<UINT> parse_key(std::string_view key) {
  if (key.size() == 1) {
    const char c = key[0];
    if (c >= 'a' && c <= 'z') return static_cast<UINT>(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z') return static_cast<UINT>(c);
    if (c >= '0' && c <= '9') return static_cast<UINT>(c);
    return std::nullopt;
  }
  // "F12" gives n = 12 and VK_F1 + 11; "F0" and "F13" are refused. A lone "F" was taken as a
  // letter above.
  if ((key.size() == 2 || key.size() == 3) && key[0] == 'F') {
    int n = 0;
    for (char c : key.substr(1)) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + (c - '0');
    }
    if (n >= 1 && n <= 12) return static_cast<UINT>(VK_F1 + n - 1);
    return std::nullopt;
  }
  for (const Named& named : kNamedKeys) {
    if (named.name == key) return named.value;
  }
  return std::nullopt;
}

}  // namespace

// Strips modifiers from the front until no "<" is left, then reads the rest as one key.
// "<Control><Alt>h" gives MOD_CONTROL | MOD_ALT, which is 3, and the key 'H'. An unknown modifier
// or an empty rest gives nullopt.
std::optional<KeyCombination> parse_accelerator(std::string_view accelerator) {
  KeyCombination combination;
  while (!accelerator.empty() && accelerator.front() == '<') {
    const auto* modifier = [&]() -> const Named* {
      for (const Named& m : kModifiers) {
        if (accelerator.substr(0, m.name.size()) == m.name) return &m;
      }
      return nullptr;
    }();
    if (!modifier) return std::nullopt;
    combination.modifiers |= modifier->value;
    accelerator.remove_prefix(modifier->name.size());
  }
  // Shift alone would take a character away from typing, as the settings page knows too.
  if ((combination.modifiers & ~static_cast<UINT>(MOD_SHIFT)) == 0) return std::nullopt;
  const auto key = parse_key(accelerator);
  if (!key) return std::nullopt;
  combination.key = *key;
  return combination;
}

Win32Hotkey::Win32Hotkey() : window_(message_window(kHotkeyClass, proc, this)) {}

Win32Hotkey::~Win32Hotkey() { clear(); }

Result<void> Win32Hotkey::set(const std::string& accelerator, std::function<void()> on_press) {
  const auto combination = parse_accelerator(accelerator);
  if (!combination) return Error{"无法识别的组合键: " + accelerator};
  // For the text already bound just the callback changes; Windows would refuse a second
  // registration of the same keys.
  if (accelerator != bound_) {
    if (!window_) return Error{"无法注册组合键"};
    // The new registration first, under the other id: when the system refuses it, the old one
    // still holds. Held down, the key reports once, not once per repeat.
    const int next = id_ == 1 ? 2 : 1;
    if (!RegisterHotKey(window_.get(), next, combination->modifiers | MOD_NOREPEAT, combination->key)) {
      return Error{"该组合键已被其他程序占用"};
    }
    if (id_) UnregisterHotKey(window_.get(), id_);
    id_ = next;
    bound_ = accelerator;
  }
  on_press_ = std::move(on_press);
  return {};
}

void Win32Hotkey::clear() {
  if (id_) UnregisterHotKey(window_.get(), id_);
  id_ = 0;
  bound_.clear();
  on_press_ = nullptr;
}

LRESULT CALLBACK Win32Hotkey::proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = reinterpret_cast<Win32Hotkey*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self && message == WM_HOTKEY) {
    // The id check drops a press that was queued under a registration since replaced or cleared.
    if (static_cast<int>(wparam) == self->id_ && self->on_press_) self->on_press_();
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace kitefin::win
