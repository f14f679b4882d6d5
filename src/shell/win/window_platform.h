#pragma once
// The window rules' platform on Win32. The program's manifest makes the process per-monitor
// DPI aware (v2) before any code runs, so Win32 speaks physical pixels like the rules do.

#include <windows.h>

#include <functional>
#include <optional>

#include "lib/window/per_window.h"
#include "lib/window/window_platform.h"

namespace kitefin::win {

class Win32WindowPlatform final : public WindowPlatform {
 public:
  // `request_exit` leaves the message loop through `post_to_ui`, so the answer to the quit call
  // goes out first.
  explicit Win32WindowPlatform(std::function<void(std::function<void()>)> post_to_ui);

  void adopt(WindowLabel label, HWND window) { windows_[label] = window; }
  void forget(WindowLabel label) { windows_[label] = nullptr; }
  HWND window(WindowLabel label) const { return windows_[label]; }

  std::optional<Monitor> current_monitor(WindowLabel label) override;
  std::optional<Monitor> primary_monitor() override;
  bool exists(WindowLabel label) override { return window(label) != nullptr; }
  std::optional<bool> is_visible(WindowLabel label) override;
  std::optional<Position> outer_position(WindowLabel label) override;
  std::optional<Size> outer_size(WindowLabel label) override;
  std::optional<Size> inner_size(WindowLabel label) override;
  void move(WindowLabel label, Position outer) override;
  void set_inner_size(WindowLabel label, Size inner) override;
  void show(WindowLabel label) override;
  void hide(WindowLabel label) override;
  void minimize(WindowLabel label) override;
  void unminimize(WindowLabel label) override;
  void focus(WindowLabel label) override;
  void set_always_on_top(WindowLabel label, bool on_top) override;
  void request_exit() override;

 private:
  std::function<void(std::function<void()>)> post_to_ui_;
  PerWindow<HWND> windows_;
};

// The monitor's frame, its work area (task bar excluded) and its scale, or nothing.
std::optional<Monitor> describe_monitor(HMONITOR monitor);

}  // namespace kitefin::win
