#pragma once
// The tray icon: "显示主窗" (or what the show item is named) and "退出 kitefin" in its menu; a
// click shows the main window. Notifications show as its balloons (Windows 10 and later turn
// them into system toasts). Its window, of class `kitefin.tray`, is how the installer finds a
// running program: a WM_CLOSE to it quits, as the menu's quit item does.

#include <windows.h>
#include <shellapi.h>

#include <functional>
#include <string>
#include <string_view>

#include "shell/win/win_support.h"

namespace kitefin::win {

// The program icon at `size` physical pixels, from the embedded picture.
UniqueIcon program_icon(int size);

class Tray {
 public:
  struct Actions {
    std::function<void()> show_main;
    std::function<void()> quit;
    std::string show_text = "显示主窗";
  };
  static constexpr const wchar_t* kWindowClass = L"kitefin.tray";
  static constexpr UINT kIconId = 1;
  // What the icon reports its clicks with.
  static constexpr UINT kIconMessage = WM_APP + 3;

  // On the UI thread. The icon comes back when Explorer restarts.
  explicit Tray(Actions actions);
  // Removes the icon.
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  // False when no tray took the icon (no shell running).
  bool shown() const { return shown_; }
  // Takes the icon away (false) or brings it back (true): the boss key hides it with the windows.
  void set_shown(bool shown);
  void notify(std::string_view title, std::string_view text);

  // The window the icon reports to.
  HWND window() const { return window_.get(); }

 private:
  static LRESULT CALLBACK proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  NOTIFYICONDATAW icon_data(UINT flags) const;
  void add_icon();
  void remove_icon();
  void on_icon_event(UINT event);
  void show_menu();

  Actions actions_;
  UniqueIcon icon_;
  UniqueWindow window_;
  bool shown_ = false;
  bool wanted_ = true;  // false while the boss key keeps it away
  bool version_4_ = false;
};

}  // namespace kitefin::win
