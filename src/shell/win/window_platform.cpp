/*
 * Answers the window rules' questions and carries out their orders by turning a WindowLabel into
 * its HWND and making plain Win32 calls on it. A label has a window only between adopt and forget;
 * outside that, queries on it return nothing and commands on it do nothing. Size, position and
 * monitor queries also return nothing when the Win32 call fails, so callers can't tell the two
 * cases apart. Both monitor queries meet in describe_monitor, which joins the monitor's rectangles
 * with a scale worked out from its DPI.
 */
#include "shell/win/window_platform.h"

#include <algorithm>

#include "shell/pixels.h"
#include "shell/win/win_support.h"

namespace kitefin::win {

namespace {

Rect to_rect(const RECT& r) { return Rect{r.left, r.top, r.right - r.left, r.bottom - r.top}; }

// GetDpiForMonitor lives in shcore.dll (Windows 8.1 and later); without it the system DPI holds.
unsigned monitor_dpi(HMONITOR monitor) {
  using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
  // Static, so the lookup runs once and its result, null included, serves every later call.
  static const auto get_dpi = find_export<GetDpiForMonitorFn>(L"shcore.dll", "GetDpiForMonitor");
  UINT dpi_x = 0, dpi_y = 0;
  constexpr int kEffectiveDpi = 0;  // MDT_EFFECTIVE_DPI
  if (get_dpi && SUCCEEDED(get_dpi(monitor, kEffectiveDpi, &dpi_x, &dpi_y))) return dpi_x;
  HDC screen = GetDC(nullptr);
  const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 0;
  if (screen) ReleaseDC(nullptr, screen);
  return static_cast<unsigned>(std::max(dpi, 0));
}

std::optional<RECT> window_rect(HWND w) {
  RECT r{};
  if (!w || !GetWindowRect(w, &r)) return std::nullopt;
  return r;
}

}  // namespace

std::optional<Monitor> describe_monitor(HMONITOR monitor) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (!monitor || !GetMonitorInfoW(monitor, &info)) return std::nullopt;
  return Monitor{to_rect(info.rcMonitor), to_rect(info.rcWork), scale_for_dpi(monitor_dpi(monitor))};
}

Win32WindowPlatform::Win32WindowPlatform(std::function<void(std::function<void()>)> post_to_ui)
    : post_to_ui_(std::move(post_to_ui)) {}

std::optional<Monitor> Win32WindowPlatform::current_monitor(WindowLabel label) {
  HWND w = window(label);
  if (!w) return std::nullopt;
  // Nearest, so a window moved off every screen still gets a monitor.
  return describe_monitor(MonitorFromWindow(w, MONITOR_DEFAULTTONEAREST));
}

std::optional<Monitor> Win32WindowPlatform::primary_monitor() {
  // The primary monitor's top left corner is the origin of desktop coordinates.
  return describe_monitor(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY));
}

std::optional<bool> Win32WindowPlatform::is_visible(WindowLabel label) {
  HWND w = window(label);
  if (!w) return std::nullopt;
  return IsWindowVisible(w) != FALSE;
}

std::optional<Position> Win32WindowPlatform::outer_position(WindowLabel label) {
  const auto r = window_rect(window(label));
  if (!r) return std::nullopt;
  return Position{r->left, r->top};
}

std::optional<Size> Win32WindowPlatform::outer_size(WindowLabel label) {
  const auto r = window_rect(window(label));
  if (!r) return std::nullopt;
  return Size{r->right - r->left, r->bottom - r->top};
}

std::optional<Size> Win32WindowPlatform::inner_size(WindowLabel label) {
  RECT r{};
  HWND w = window(label);
  if (!w || !GetClientRect(w, &r)) return std::nullopt;
  return Size{r.right, r.bottom};
}

void Win32WindowPlatform::move(WindowLabel label, Position outer) {
  if (HWND w = window(label)) {
    SetWindowPos(w, nullptr, outer.x, outer.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

// SetWindowPos takes the whole window's size, so the frame is measured as outer minus client and
// added back. With an outer width of 816 over a client width of 800, asking for 1000 sets 1016.
// Requests below 1 count as 1.
void Win32WindowPlatform::set_inner_size(WindowLabel label, Size inner) {
  HWND w = window(label);
  const auto outer = window_rect(w);
  RECT client{};
  if (!outer || !GetClientRect(w, &client)) return;
  // The frame keeps its thickness: the outer size grows by what the client area must.
  const int width = std::max(1, inner.width) + (outer->right - outer->left) - client.right;
  const int height = std::max(1, inner.height) + (outer->bottom - outer->top) - client.bottom;
  SetWindowPos(w, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32WindowPlatform::show(WindowLabel label) {
  if (HWND w = window(label)) ShowWindow(w, SW_SHOW);
}
void Win32WindowPlatform::hide(WindowLabel label) {
  if (HWND w = window(label)) ShowWindow(w, SW_HIDE);
}
void Win32WindowPlatform::minimize(WindowLabel label) {
  if (HWND w = window(label)) ShowWindow(w, SW_MINIMIZE);
}
void Win32WindowPlatform::unminimize(WindowLabel label) {
  // SW_RESTORE would also shrink a maximized window, so it is sent only to a minimized one.
  if (HWND w = window(label); w && IsIconic(w)) ShowWindow(w, SW_RESTORE);
}
void Win32WindowPlatform::focus(WindowLabel label) {
  HWND w = window(label);
  if (!w) return;
  // SW_SHOW alone would leave a minimized window minimized.
  ShowWindow(w, IsIconic(w) ? SW_RESTORE : SW_SHOW);
  SetForegroundWindow(w);
}
void Win32WindowPlatform::set_always_on_top(WindowLabel label, bool on_top) {
  if (HWND w = window(label)) {
    // No SWP_NOZORDER here, unlike in the move and resize calls: the z-order is what changes.
    SetWindowPos(w, on_top ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
}

void Win32WindowPlatform::request_exit() {
  // PostQuitMessage reaches only the calling thread's queue, so it has to run on the UI thread.
  post_to_ui_([] { PostQuitMessage(0); });
}

}  // namespace kitefin::win
