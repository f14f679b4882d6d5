/*
 * Computes where the windows belong and applies the results through `WindowPlatform`. The pure
 * functions calculate in 64-bit or floating-point values and narrow to int at the end; the
 * controller reads the current geometry, asks one of them for a target and moves the window. Move
 * and resize events of the main window pass a throttle on their way to `save_geometry`, whose
 * record `prepare_main` reads back at setup. Until `attach_store` has supplied a store, saves are
 * dropped silently.
 */
#include "lib/window/window_rules.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "lib/store/kv_store.h"

namespace kitefin {

namespace {

// Platforms park a minimised window far off screen (Windows uses -32000).
constexpr std::int64_t kParkedBelow = -29'999;
// The integer constants from here on are physical pixels and are used unscaled; the `double` ones
// are logical lengths, multiplied by the monitor's scale where they are used.
constexpr std::int64_t kMinVisibleStrip = 120;
constexpr std::int64_t kEdgeMargin = 24;
constexpr std::int64_t kParkedTopOffset = 80;
constexpr std::int64_t kSnapDistance = 24;
constexpr int kFallbackOuterWidth = 360;
constexpr Size kFallbackOuterSize{360, 640};
constexpr int kMinRestoredWidth = 200;
constexpr int kMinRestoredHeight = 300;
constexpr double kBandLogicalWidth = 86;
constexpr double kBandLogicalHeight = 320;
constexpr double kBandEdgeGap = 8;
constexpr double kBandMinHeight = 70;
constexpr double kBandMaxHeight = 720;
constexpr double kDockedStrip = 6;
constexpr double kUndockedGap = 12;

int clamp_to_int(std::int64_t v) {
  return static_cast<int>(std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// A scaled length cut to a whole number; negative lengths become 0.
int whole_pixels(double v) {
  // Written as a negated test so that NaN also ends up as 0; converting NaN or an out-of-range
  // value to int would be undefined.
  if (!(v > 0)) return 0;
  return v >= std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(v);
}

// One coordinate is enough: -30000 on either axis counts as parked, -29999 does not.
bool is_parked(std::int64_t x, std::int64_t y) { return x < kParkedBelow || y < kParkedBelow; }

}  // namespace

std::string format_win_state(const WindowGeometry& g) {
  // The ordered variant keeps the keys as listed; the plain json type would sort them to h, w, x,
  // y.
  nlohmann::ordered_json record{{"x", g.outer_position.x},
                                {"y", g.outer_position.y},
                                {"w", g.inner_size.width},
                                {"h", g.inner_size.height}};
  return record.dump();
}

RestoredGeometry parse_win_state(std::string_view text) {
  RestoredGeometry restored;
  // With exceptions off, malformed text parses to a discarded value, which is not an object and so
  // restores nothing.
  const auto record = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!record.is_object()) return restored;

  // Whole numbers only: 360.0 or "360" is not a size.
  auto size_member = [&](const char* key) -> std::optional<std::int64_t> {
    auto it = record.find(key);
    if (it == record.end() || !it->is_number_integer()) return std::nullopt;
    // The parser holds non-negative integers as unsigned. Checking the range before leaving that
    // type keeps a huge number from wrapping into a negative one.
    if (it->is_number_unsigned()) {
      auto v = it->get<std::uint64_t>();
      return v <= std::numeric_limits<std::uint32_t>::max() ? std::optional<std::int64_t>(v) : std::nullopt;
    }
    auto v = it->get<std::int64_t>();
    return v >= 0 && v <= std::numeric_limits<std::uint32_t>::max() ? std::optional(v) : std::nullopt;
  };
  // Unlike a size, a coordinate may be negative, as on a monitor to the left of the primary one.
  // Only values beyond the signed 64-bit range are refused here; the clamp to int comes later.
  auto coordinate_member = [&](const char* key) -> std::optional<std::int64_t> {
    auto it = record.find(key);
    if (it == record.end() || !it->is_number_integer()) return std::nullopt;
    if (it->is_number_unsigned()) {
      auto v = it->get<std::uint64_t>();
      if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    }
    return it->get<std::int64_t>();
  };

  const auto w = size_member("w");
  const auto h = size_member("h");
  // The size is taken whole or not at all: 199 by 640 is dropped, 200 by 300 is kept. The position
  // below is judged separately, so it can be restored without the size.
  if (w && h && *w >= kMinRestoredWidth && *h >= kMinRestoredHeight) {
    restored.inner_size = Size{clamp_to_int(*w), clamp_to_int(*h)};
  }
  const auto x = coordinate_member("x");
  const auto y = coordinate_member("y");
  if (x && y) restored.outer_position = Position{clamp_to_int(*x), clamp_to_int(*y)};
  return restored;
}

std::optional<Position> keep_on_screen_target(const Rect& work, std::optional<Position> outer,
                                              std::optional<int> outer_width) {
  // An unknown position is treated as 0,0, so on a work area starting there the function answers
  // that no move is needed.
  const std::int64_t x = outer ? outer->x : 0;
  const std::int64_t y = outer ? outer->y : 0;
  const std::int64_t w = outer_width.value_or(kFallbackOuterWidth);
  const std::int64_t left = work.x, top = work.y, width = work.width, height = work.height;

  std::int64_t nx, ny;
  if (is_parked(x, y)) {
    // A parked window goes near the top right corner: with a 1920-wide work area at 0,0 and a
    // width of 360, it lands at x = 1920 - 360 - 24 = 1536, y = 80.
    nx = left + width - w - kEdgeMargin;
    ny = top + kParkedTopOffset;
  } else {
    // On the same work area, x = 1900 is pulled back to 1800, leaving 120 pixels in view. On the
    // left the limit is -240, and a window beyond it, say at -300, is brought fully inside at 24.
    nx = std::min(x, left + width - kMinVisibleStrip);
    if (nx < left - w + kMinVisibleStrip) nx = left + kEdgeMargin;
    // The top bound is applied last, so it wins when the work area is shorter than the strip.
    ny = std::max(top, std::min(y, top + height - kMinVisibleStrip));
  }
  if (nx == x && ny == y) return std::nullopt;
  return Position{clamp_to_int(nx), clamp_to_int(ny)};
}

Position snap_target(const Rect& frame, std::optional<Position> outer, std::optional<Size> outer_size) {
  const std::int64_t x = outer ? outer->x : 0;
  const std::int64_t y = outer ? outer->y : 0;
  const Size size = outer_size.value_or(kFallbackOuterSize);
  const std::int64_t w = size.width, h = size.height;
  const std::int64_t mx = frame.x, my = frame.y, f = frame.width, g = frame.height;

  std::int64_t nx = x;
  // The distance is signed, so a window hanging past the left edge is pulled in too. On a
  // 1920-wide frame at 0, a 360-wide window at x = 20 goes to 0; at 1540 its right gap is 20, so
  // it goes to 1560. The left edge is tested first and wins when both are near.
  if (x - mx < kSnapDistance) {
    nx = mx;
  } else if ((mx + f) - (x + w) < kSnapDistance) {
    nx = mx + f - w;
  }
  std::int64_t ny = y;
  if (y < my) {
    ny = my;
  } else if (y + h > my + g) {
    ny = my + g - h;
  }
  return Position{clamp_to_int(nx), clamp_to_int(ny)};
}

// For a 1920 by 1040 work area at 0,0 and scale 1.5, the band is 129 by 480 with a gap of 12,
// which puts it at x = 1920 - 129 - 12 = 1779 and y = (1040 - 480) / 2 = 280.
BandPlacement band_placement(const Rect& work, double scale) {
  const int bw = whole_pixels(kBandLogicalWidth * scale);
  const int bh = whole_pixels(kBandLogicalHeight * scale);
  const std::int64_t gap = static_cast<std::int64_t>(std::floor(kBandEdgeGap * scale));
  const std::int64_t x = std::int64_t{work.x} + work.width - bw - gap;
  const std::int64_t y = std::int64_t{work.y} + (std::int64_t{work.height} - bh) / 2;  // truncates toward zero
  return {Size{bw, bh}, Position{clamp_to_int(x), clamp_to_int(y)}};
}

Size band_size_for_height(double logical_height, double scale) {
  // The limits apply to the logical height, before scaling: a request for 50 at scale 2 becomes
  // 70, giving 172 by 140 pixels.
  const double height = std::min(std::max(logical_height, kBandMinHeight), kBandMaxHeight);
  return Size{whole_pixels(kBandLogicalWidth * scale), whole_pixels(height * scale)};
}

Position dock_toggle_target(const Rect& frame, double scale, std::optional<Position> outer,
                            std::optional<int> outer_width) {
  const double x = outer ? outer->x : 0;
  const int y = outer ? outer->y : 0;
  const double w = outer_width.value_or(kFallbackOuterWidth);
  const double mx = frame.x, f = frame.width;
  const double u = x - mx;

  // The window's centre decides the side, and an exact middle counts as right.
  const bool right_side = f / 2 <= u + w / 2;
  // Touching an edge already counts as docked, with a pixel or two of tolerance. On a 1920-wide
  // frame at scale 1, a 360-wide window at x = 1500 is not docked and slides to 1914, leaving 6
  // pixels in view; from 1914 it counts as docked and returns to 1548.
  const bool docked = u < 1 || u + w >= f - 2;
  double nx;
  if (docked) {
    nx = right_side ? mx + f - w - kUndockedGap * scale : mx + kUndockedGap * scale;
  } else {
    const double strip = std::floor(kDockedStrip * scale);
    nx = right_side ? mx + f - strip : mx + strip - w;
  }
  return Position{clamp_to_int(static_cast<std::int64_t>(std::trunc(nx))), y};
}

bool SaveThrottle::admit(std::int64_t now_ms) {
  const std::int64_t elapsed = now_ms >= last_ms_ ? now_ms - last_ms_ : 0;
  // Exactly 400 ms is still too soon. A refused call leaves `last_ms_` alone, so a steady stream
  // of events is still admitted once per interval. Nothing is queued: a refused change reaches the
  // store only through a later save.
  if (elapsed <= kIntervalMs) return false;
  last_ms_ = now_ms;
  return true;
}

// --- WindowController ----------------------------------------------------------------------------

std::int64_t WindowController::system_wall_clock_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

WindowController::WindowController(WindowPlatform& platform, Clock wall_clock_ms)
    : platform_(platform), clock_(std::move(wall_clock_ms)) {}

void WindowController::prepare_main(KvStore& store) {
  platform_.set_always_on_top(WindowLabel::main, true);
  restore_geometry(store);
  // Must follow the restore, because the remembered position may belong to a monitor that is no
  // longer there.
  keep_on_screen(WindowLabel::main);
}

void WindowController::restore_geometry(KvStore& store) {
  auto stored = store.get(kWinStateKey);
  // A failed read and a missing record are treated alike: the window keeps the geometry it was
  // created with.
  if (!stored || !*stored) return;
  const RestoredGeometry restored = parse_win_state(**stored);
  if (restored.inner_size) platform_.set_inner_size(WindowLabel::main, *restored.inner_size);
  if (restored.outer_position) platform_.move(WindowLabel::main, *restored.outer_position);
}

void WindowController::keep_on_screen(WindowLabel window) {
  auto monitor = platform_.current_monitor(window);
  // A window that lies on no monitor still needs a work area to return to, so the primary one
  // stands in.
  if (!monitor) monitor = platform_.primary_monitor();
  if (!monitor) return;
  const auto width = platform_.outer_size(window);
  const auto target = keep_on_screen_target(monitor->work_area, platform_.outer_position(window),
                                            width ? std::optional(width->width) : std::nullopt);
  if (target) platform_.move(window, *target);
}

void WindowController::show_main() {
  if (platform_.exists(WindowLabel::main)) {
    platform_.show(WindowLabel::main);
    platform_.unminimize(WindowLabel::main);
    platform_.focus(WindowLabel::main);
  }
  platform_.hide(WindowLabel::band);
}

void WindowController::save_geometry(WindowLabel window) {
  // An unknown visibility counts as hidden, so only a definite yes lets the save go on.
  if (platform_.is_visible(window) != std::optional(true)) return;
  // The outer position and inner size are the pair that `restore_geometry` hands back to `move`
  // and `set_inner_size`; mixing in an outer size would make a window with a frame grow at each
  // restart.
  const auto outer = platform_.outer_position(window);
  const auto inner = platform_.inner_size(window);
  if (!outer || !inner) return;
  if (is_parked(outer->x, outer->y)) return;
  if (!store_) return;
  (void)store_->set(kWinStateKey, format_win_state({*outer, *inner}));  // a failed write only loses this save
}

void WindowController::throttled_save(WindowLabel window) {
  if (throttle_.admit(clock_())) save_geometry(window);
}

void WindowController::snap_main() {
  const auto monitor = platform_.current_monitor(WindowLabel::main);
  if (!monitor) return;
  const auto outer = platform_.outer_position(WindowLabel::main);
  const Position target = snap_target(monitor->frame, outer, platform_.outer_size(WindowLabel::main));
  // Moving to where it already is would only echo another move event.
  const Position current = outer.value_or(Position{});
  if (target.x != current.x || target.y != current.y || !outer) platform_.move(WindowLabel::main, target);
}

void WindowController::on_main_moved() {
  // Snapping goes first so that the save does not record the spot the window is about to leave.
  snap_main();
  throttled_save(WindowLabel::main);
}

void WindowController::on_main_resized() { throttled_save(WindowLabel::main); }

void WindowController::remember_main_geometry() {
  last_main_position_ = platform_.outer_position(WindowLabel::main);
  last_main_size_ = platform_.inner_size(WindowLabel::main);
}

void WindowController::on_main_configured() {
  const auto position = platform_.outer_position(WindowLabel::main);
  const auto size = platform_.inner_size(WindowLabel::main);
  // With nothing remembered, the first reading counts as a change. A failed reading counts as
  // none, but it clears the memory, so the next good one is a change again.
  const bool resized = size && (!last_main_size_ || size->width != last_main_size_->width ||
                                size->height != last_main_size_->height);
  const bool moved = position && (!last_main_position_ || position->x != last_main_position_->x ||
                                  position->y != last_main_position_->y);
  // Recorded before the handlers run, so a configure that arrives during them is compared with
  // this geometry and not the older one.
  last_main_size_ = size;
  last_main_position_ = position;
  if (resized) on_main_resized();
  if (moved) {
    on_main_moved();
    // Snapping may have moved it again.
    last_main_position_ = platform_.outer_position(WindowLabel::main);
  }
}

void WindowController::on_main_close_requested() {
  save_geometry(WindowLabel::main);  // first: a hidden window's geometry is not saved
  hide_to_tray(WindowLabel::main);
}

void WindowController::set_always_on_top(WindowLabel caller, bool pinned) {
  platform_.set_always_on_top(caller, pinned);
}

void WindowController::resize_band(WindowLabel caller, double logical_height) {
  const auto monitor = platform_.current_monitor(caller);
  // Without a monitor there is no scale to convert the logical height with, so the size is left
  // alone.
  if (!monitor) return;
  platform_.set_inner_size(caller, band_size_for_height(logical_height, monitor->scale));
}

void WindowController::show_band(WindowLabel caller) {
  // Leaving early keeps the caller visible; hiding it with no band to show would leave the user
  // without a window.
  if (!platform_.exists(WindowLabel::band)) return;
  // A band already showing stays where the user may have dragged it.
  if (platform_.is_visible(WindowLabel::band) != std::optional(true)) {
    if (const auto monitor = platform_.current_monitor(caller)) {
      const BandPlacement placement = band_placement(monitor->work_area, monitor->scale);
      platform_.set_inner_size(WindowLabel::band, placement.inner_size);
      platform_.move(WindowLabel::band, placement.outer_position);
    }
  }
  platform_.show(WindowLabel::band);
  platform_.set_always_on_top(WindowLabel::band, true);
  platform_.hide(caller);
}

void WindowController::restore_main(WindowLabel caller) {
  if (platform_.exists(WindowLabel::main)) {
    platform_.show(WindowLabel::main);
    platform_.unminimize(WindowLabel::main);
    // Comes after unminimising, so the check sees the restored window's position and not a parked
    // one.
    keep_on_screen(WindowLabel::main);
    platform_.focus(WindowLabel::main);
  }
  platform_.hide(caller);
}

void WindowController::hide_to_tray(WindowLabel caller) {
  platform_.hide(caller);
  platform_.hide(WindowLabel::band);
}

void WindowController::minimize_window(WindowLabel caller) { platform_.minimize(caller); }

void WindowController::toggle_dock_edge(WindowLabel caller) {
  const auto monitor = platform_.current_monitor(caller);
  if (!monitor) return;
  const auto width = platform_.outer_size(caller);
  platform_.move(caller, dock_toggle_target(monitor->frame, monitor->scale, platform_.outer_position(caller),
                                            width ? std::optional(width->width) : std::nullopt));
}

void WindowController::quit(WindowLabel caller) {
  // Saves directly, past the throttle, and before the exit request, while the window can still be
  // read.
  save_geometry(caller);
  platform_.request_exit();
}

}  // namespace kitefin
