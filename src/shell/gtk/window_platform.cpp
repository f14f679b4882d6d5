/*
 * Carries out window operations on GTK windows looked up by label, converting between the physical
 * pixels callers use and GTK's logical ones. Reads multiply by the integer scale and writes divide
 * by it, so a value that is not a multiple of the scale comes back rounded down. A label with no
 * window yields an empty optional from queries and makes commands do nothing. Windows are held as
 * bare pointers, so forget() must be called before a window is destroyed.
 */
#include "shell/gtk/window_platform.h"

#include <algorithm>
#include <cmath>

#include "shell/gtk/gtk_support.h"

namespace kitefin::gtk {

namespace {

int scale_of(GtkWindow* w) { return std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(w))); }

// Position and size are both scaled by the monitor's own factor: at scale 2, a 1920×1080 monitor
// at x = 1920 becomes 3840×2160 at x = 3840. A null monitor gives an empty result, so callers pass
// lookups straight in.
std::optional<Monitor> describe(GdkMonitor* monitor) {
  if (!monitor) return std::nullopt;
  GdkRectangle frame{}, work{};
  gdk_monitor_get_geometry(monitor, &frame);
  gdk_monitor_get_workarea(monitor, &work);
  const int s = std::max(1, gdk_monitor_get_scale_factor(monitor));
  auto physical = [s](const GdkRectangle& r) { return Rect{r.x * s, r.y * s, r.width * s, r.height * s}; };
  return Monitor{physical(frame), physical(work), static_cast<double>(s)};
}

}  // namespace

void GtkWindowPlatform::adopt(WindowLabel label, GtkWindow* window, bool fixed_size) {
  windows_[label] = window;
  fixed_size_[label] = fixed_size;
}

void GtkWindowPlatform::fix_size(GtkWindow* w, int width, int height) {
  GdkGeometry hints{};
  hints.min_width = hints.max_width = width;
  hints.min_height = hints.max_height = height;
  // Only the limits named by the flags are read from the struct; leaving out either one would let
  // the window be resized in that direction.
  gtk_window_set_geometry_hints(w, nullptr, &hints, static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
}

// The centre is worked out in logical pixels, as the display lookup expects: x = 100 with width
// 800 looks up x = 500. Scaling happens only in describe().
std::optional<Monitor> GtkWindowPlatform::current_monitor(WindowLabel label) {
  GtkWindow* w = window(label);
  if (!w) return std::nullopt;
  int x = 0, y = 0, width = 0, height = 0;
  gtk_window_get_position(w, &x, &y);
  gtk_window_get_size(w, &width, &height);
  // The monitor holding the window's centre, or the nearest one.
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(gtk_widget_get_display(GTK_WIDGET(w)), x + width / 2,
                                                         y + height / 2);
  return describe(monitor);
}

std::optional<Monitor> GtkWindowPlatform::primary_monitor() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  // A display may name no primary monitor, as on Wayland; the first one then stands in. With no
  // monitors the result is empty.
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  return describe(monitor);
}

std::optional<bool> GtkWindowPlatform::is_visible(WindowLabel label) {
  GtkWindow* w = window(label);
  if (!w) return std::nullopt;
  // This is the widget's own shown flag, so a minimized window still counts as visible.
  return gtk_widget_get_visible(GTK_WIDGET(w)) != FALSE;
}

std::optional<Position> GtkWindowPlatform::outer_position(WindowLabel label) {
  GtkWindow* w = window(label);
  if (!w) return std::nullopt;
  int x = 0, y = 0;
  gtk_window_get_position(w, &x, &y);
  const int s = scale_of(w);
  return Position{x * s, y * s};
}

std::optional<Size> GtkWindowPlatform::inner_size(WindowLabel label) {
  GtkWindow* w = window(label);
  if (!w) return std::nullopt;
  int width = 0, height = 0;
  gtk_window_get_size(w, &width, &height);
  const int s = scale_of(w);
  return Size{width * s, height * s};
}

void GtkWindowPlatform::move(WindowLabel label, Position outer) {
  GtkWindow* w = window(label);
  if (!w) return;
  const double s = scale_of(w);
  // Dividing as doubles and flooring rounds the same way on both sides of zero: at scale 2, x = 3
  // gives 1 and x = -3 gives -2. Integer division would give -1, pulling windows on monitors left
  // of the origin towards it.
  gtk_window_move(w, static_cast<int>(std::floor(outer.x / s)), static_cast<int>(std::floor(outer.y / s)));
}

void GtkWindowPlatform::set_inner_size(WindowLabel label, Size inner) {
  GtkWindow* w = window(label);
  if (!w) return;
  // X11 caps window sizes at 32767.
  const int s = scale_of(w);
  // The lower bound matters because GTK needs positive sizes: at scale 2, a width of 801 gives
  // 400, and a width of 1 divides to 0 and is raised to 1.
  const int width = std::clamp(inner.width / s, 1, 32767);
  const int height = std::clamp(inner.height / s, 1, 32767);
  // The pinned limits must change before the resize, or the old equal minimum and maximum would
  // hold the window at its previous size.
  if (fixed_size_[label]) fix_size(w, width, height);
  gtk_window_resize(w, width, height);
}

void GtkWindowPlatform::show(WindowLabel label) {
  if (GtkWindow* w = window(label)) gtk_widget_show(GTK_WIDGET(w));
}
void GtkWindowPlatform::hide(WindowLabel label) {
  if (GtkWindow* w = window(label)) gtk_widget_hide(GTK_WIDGET(w));
}
void GtkWindowPlatform::minimize(WindowLabel label) {
  if (GtkWindow* w = window(label)) gtk_window_iconify(w);
}
void GtkWindowPlatform::unminimize(WindowLabel label) {
  if (GtkWindow* w = window(label)) gtk_window_deiconify(w);
}
void GtkWindowPlatform::focus(WindowLabel label) {
  // Presenting also shows a hidden window and restores a minimized one, so this does more than
  // move the keyboard focus.
  if (GtkWindow* w = window(label)) gtk_window_present(w);
}
void GtkWindowPlatform::set_always_on_top(WindowLabel label, bool on_top) {
  if (GtkWindow* w = window(label)) gtk_window_set_keep_above(w, on_top);
}

void GtkWindowPlatform::request_exit() {
  post_to_main([] { gtk_main_quit(); });
}

}  // namespace kitefin::gtk
