#pragma once
// Placement, snapping, docking and the remembered geometry of the two windows. The geometry
// arithmetic is pure; `WindowController` applies it through a `WindowPlatform` and is the
// desktop's `WindowShell`. Everything runs on the main thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "lib/window/window_platform.h"
#include "lib/window/window_shell.h"

namespace kitefin {

class KvStore;

inline constexpr const char* kWinStateKey = "win_state";

// --- the stored geometry record ----------------------------------------------------------------

struct WindowGeometry {
  Position outer_position;
  Size inner_size;
};

// {"x":1500,"y":120,"w":360,"h":640}
std::string format_win_state(const WindowGeometry& geometry);

// What a stored record restores: the size only when it is big enough to use, the position
// whenever both coordinates are whole numbers. Anything unusable restores nothing.
struct RestoredGeometry {
  std::optional<Size> inner_size;
  std::optional<Position> outer_position;
};
RestoredGeometry parse_win_state(std::string_view text);

// --- pure placement rules ------------------------------------------------------------------------

// Where keep-on-screen puts a window, or nothing when it may stay where it is.
std::optional<Position> keep_on_screen_target(const Rect& work_area, std::optional<Position> outer,
                                              std::optional<int> outer_width);

// Where the main window lands after a move: stuck to a near side edge, never past top or bottom.
Position snap_target(const Rect& monitor_frame, std::optional<Position> outer, std::optional<Size> outer_size);

struct BandPlacement {
  Size inner_size;
  Position outer_position;
};
// The band at the right edge of the work area, vertically centred.
BandPlacement band_placement(const Rect& work_area, double scale);

// The band's size for a page-requested logical height.
Size band_size_for_height(double logical_height, double scale);

// Slides a window off its nearer side edge, or back in when it is already docked.
Position dock_toggle_target(const Rect& monitor_frame, double scale, std::optional<Position> outer,
                            std::optional<int> outer_width);

// At most one save per interval; a clock that went backwards counts as no time passed.
class SaveThrottle {
 public:
  static constexpr std::int64_t kIntervalMs = 400;
  bool admit(std::int64_t now_ms);

 private:
  std::int64_t last_ms_ = 0;
};

// --- the rules applied to real windows ------------------------------------------------------------

class WindowController final : public WindowShell {
 public:
  using Clock = std::function<std::int64_t()>;  // wall-clock milliseconds

  explicit WindowController(WindowPlatform& platform, Clock wall_clock_ms = system_wall_clock_ms);

  // The store becomes reachable once it is registered at setup.
  void attach_store(KvStore* store) { store_ = store; }

  // Setup: always on top, the remembered geometry, then keep-on-screen.
  void prepare_main(KvStore& store);

  void keep_on_screen(WindowLabel window);
  void show_main();
  void save_geometry(WindowLabel window);
  void throttled_save(WindowLabel window);

  // The main window's event handler.
  void on_main_moved();
  void on_main_resized();
  // A configure of the main window (moved, resized, or neither): told apart against the geometry
  // last seen, which `remember_main_geometry` sets when the window is (re)mapped.
  void on_main_configured();
  void remember_main_geometry();
  // A system close request (Alt+F4, the window menu, the taskbar, the window manager): saves the
  // geometry at once, then hides the main window and the band as `hide_to_tray` does, so the
  // tray can always bring the window back. Shells destroy windows only when the program quits.
  void on_main_close_requested();

  // WindowShell
  void set_always_on_top(WindowLabel caller, bool pinned) override;
  void resize_band(WindowLabel caller, double logical_height) override;
  void show_band(WindowLabel caller) override;
  void restore_main(WindowLabel caller) override;
  void hide_to_tray(WindowLabel caller) override;
  void minimize_window(WindowLabel caller) override;
  void toggle_dock_edge(WindowLabel caller) override;
  void quit(WindowLabel caller) override;

  static std::int64_t system_wall_clock_ms();

 private:
  void restore_geometry(KvStore& store);
  void snap_main();

  WindowPlatform& platform_;
  Clock clock_;
  KvStore* store_ = nullptr;
  SaveThrottle throttle_;
  std::optional<Size> last_main_size_;
  std::optional<Position> last_main_position_;
};

}  // namespace kitefin
