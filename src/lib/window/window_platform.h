#pragma once
// The little the window rules need from a desktop: monitors, and per window its geometry,
// visibility and the basic operations. Everything is in physical pixels. A read that fails
// answers nothing; an operation on a window that no longer exists does nothing.

#include <optional>

#include "lib/command/command_registry.h"
#include "lib/window/window_config.h"

namespace kitefin {

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

struct Monitor {
  Rect frame;      // the whole monitor
  Rect work_area;  // minus panels and task bars
  double scale = 1.0;
};

class WindowPlatform {
 public:
  virtual ~WindowPlatform() = default;

  virtual std::optional<Monitor> current_monitor(WindowLabel window) = 0;
  virtual std::optional<Monitor> primary_monitor() = 0;

  virtual bool exists(WindowLabel window) = 0;
  virtual std::optional<bool> is_visible(WindowLabel window) = 0;
  // The top-left corner of the frame.
  virtual std::optional<Position> outer_position(WindowLabel window) = 0;
  virtual std::optional<Size> outer_size(WindowLabel window) = 0;
  // The page area.
  virtual std::optional<Size> inner_size(WindowLabel window) = 0;

  virtual void move(WindowLabel window, Position outer) = 0;
  virtual void set_inner_size(WindowLabel window, Size inner) = 0;
  virtual void show(WindowLabel window) = 0;
  virtual void hide(WindowLabel window) = 0;
  virtual void minimize(WindowLabel window) = 0;
  virtual void unminimize(WindowLabel window) = 0;
  virtual void focus(WindowLabel window) = 0;
  virtual void set_always_on_top(WindowLabel window, bool on_top) = 0;

  // Ends the event loop; the process then exits with status 0.
  virtual void request_exit() = 0;
};

}  // namespace kitefin
