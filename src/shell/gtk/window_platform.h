#pragma once
// The window rules' platform on GTK 3. GTK speaks logical pixels; the rules speak physical
// ones (logical × scale).

#include <gtk/gtk.h>

#include <optional>

#include "lib/window/per_window.h"
#include "lib/window/window_platform.h"

namespace kitefin::gtk {

class GtkWindowPlatform final : public WindowPlatform {
 public:
  // A fixed-size window cannot be resized by the user, only by the program.
  void adopt(WindowLabel label, GtkWindow* window, bool fixed_size);
  void forget(WindowLabel label) { windows_[label] = nullptr; }
  GtkWindow* window(WindowLabel label) const { return windows_[label]; }

  // Pinned by equal minimum and maximum sizes: GTK's own non-resizable mode would not let
  // the program shrink the window below its first size.
  static void fix_size(GtkWindow* w, int width, int height);

  std::optional<Monitor> current_monitor(WindowLabel label) override;
  std::optional<Monitor> primary_monitor() override;
  bool exists(WindowLabel label) override { return window(label) != nullptr; }
  std::optional<bool> is_visible(WindowLabel label) override;
  std::optional<Position> outer_position(WindowLabel label) override;
  // Frameless windows: the outer size is the inner size.
  std::optional<Size> outer_size(WindowLabel label) override { return inner_size(label); }
  std::optional<Size> inner_size(WindowLabel label) override;
  void move(WindowLabel label, Position outer) override;
  void set_inner_size(WindowLabel label, Size inner) override;
  void show(WindowLabel label) override;
  void hide(WindowLabel label) override;
  void minimize(WindowLabel label) override;
  void unminimize(WindowLabel label) override;
  void focus(WindowLabel label) override;
  void set_always_on_top(WindowLabel label, bool on_top) override;
  // Leaves the loop from an idle callback, so the answer to the quit call goes out first.
  void request_exit() override;

 private:
  PerWindow<GtkWindow*> windows_;
  PerWindow<bool> fixed_size_;
};

}  // namespace kitefin::gtk
