/*
 * Checks the window geometry rules at two levels. The pure functions (record format and parsing,
 * keep-on-screen, snapping, band placement, docking, throttling) run on tables of plain numbers.
 * The controller then runs against a fake desktop that holds window state in memory, logs the
 * calls it gets and never sends events, so a test changes a window's state and calls the matching
 * handler itself. Saved geometry goes through a real KvStore in a temporary directory, and time
 * comes from a counter the tests advance by hand.
 */
#include "lib/window/window_rules.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/temp_dir.h"

#include "lib/store/kv_store.h"

namespace kitefin {

// Found by argument lookup, so they must sit in the types' namespace.
bool operator==(Position a, Position b) { return a.x == b.x && a.y == b.y; }
bool operator==(Size a, Size b) { return a.width == b.width && a.height == b.height; }
// Lets a failed comparison print as (1500, 120); without it GoogleTest would dump the raw bytes of
// the struct.
std::ostream& operator<<(std::ostream& os, Position p) { return os << "(" << p.x << ", " << p.y << ")"; }
std::ostream& operator<<(std::ostream& os, Size s) { return os << s.width << "x" << s.height; }

namespace {

namespace fs = std::filesystem;


// A desktop with monitors side by side; a window's monitor is the one holding its centre.
class FakeDesktop final : public WindowPlatform {
 public:
  // The defaults describe an ordinary visible window. Assigning a whole Window with designated
  // initializers resets each field not named to these values, which the tests rely on when they
  // replace a window's state.
  struct Window {
    bool exists = true;
    bool visible = true;
    bool minimized = false;
    bool on_top = false;
    Position outer{};
    Size inner{};
    // False makes position and sizes read as nullopt while the window still exists, which stands
    // for a failed geometry query.
    bool readable = true;
  };

  std::vector<Monitor> monitors;
  std::map<WindowLabel, Window> windows;
  // Calls in order, as operation and window name, such as "move main". Tests compare it to prove
  // both the sequence and the absence of extra calls.
  std::vector<std::string> log;
  int exit_requests = 0;

  Window& main() { return windows[WindowLabel::main]; }
  Window& band() { return windows[WindowLabel::band]; }

  std::optional<Monitor> current_monitor(WindowLabel label) override {
    // Indexing the map inserts a default window for a label not seen before, so a label counts as
    // existing until a test sets exists to false.
    const Window& w = windows[label];
    // Uses the stored geometry even when the window is marked unreadable, so the monitor lookup
    // and the position query can disagree. At x 1500 and width 360 the centre is 1680.
    const int cx = w.outer.x + w.inner.width / 2;
    const int cy = w.outer.y + w.inner.height / 2;
    for (const Monitor& m : monitors) {
      const Rect& f = m.frame;
      // The right and bottom bounds are exclusive, so a centre at exactly 1920 belongs to the
      // monitor that starts at 1920 and not to the one that ends there.
      if (cx >= f.x && cx < f.x + f.width && cy >= f.y && cy < f.y + f.height) return m;
    }
    return std::nullopt;
  }
  std::optional<Monitor> primary_monitor() override {
    // The first monitor in the list is the primary one, so order matters when a test sets up more
    // than one.
    return monitors.empty() ? std::nullopt : std::optional(monitors.front());
  }
  bool exists(WindowLabel label) override { return windows[label].exists; }
  std::optional<bool> is_visible(WindowLabel label) override {
    return windows[label].exists ? std::optional(windows[label].visible) : std::nullopt;
  }
  std::optional<Position> outer_position(WindowLabel label) override {
    return readable(label) ? std::optional(windows[label].outer) : std::nullopt;
  }
  std::optional<Size> outer_size(WindowLabel label) override {
    return readable(label) ? std::optional(windows[label].inner) : std::nullopt;  // frameless: outer = inner
  }
  std::optional<Size> inner_size(WindowLabel label) override {
    return readable(label) ? std::optional(windows[label].inner) : std::nullopt;
  }
  void move(WindowLabel label, Position p) override {
    // Logged before the existence check: the log shows what the controller asked for, even where a
    // missing window makes the call do nothing.
    record("move", label);
    if (windows[label].exists) windows[label].outer = p;
  }
  void set_inner_size(WindowLabel label, Size s) override {
    record("resize", label);
    if (windows[label].exists) windows[label].inner = s;
  }
  void show(WindowLabel label) override {
    record("show", label);
    windows[label].visible = true;
  }
  void hide(WindowLabel label) override {
    record("hide", label);
    windows[label].visible = false;
  }
  void minimize(WindowLabel label) override {
    record("minimize", label);
    windows[label].minimized = true;
  }
  void unminimize(WindowLabel label) override {
    record("unminimize", label);
    windows[label].minimized = false;
  }
  void focus(WindowLabel label) override { record("focus", label); }
  void set_always_on_top(WindowLabel label, bool on) override {
    record("on_top", label);
    windows[label].on_top = on;
  }
  void request_exit() override { ++exit_requests; }

 private:
  bool readable(WindowLabel label) { return windows[label].exists && windows[label].readable; }
  void record(const char* op, WindowLabel label) { log.push_back(std::string(op) + " " + std::string(window_name(label))); }
};

// 1920 × 1080 at 100 %, a 40 px task bar at the bottom.
Monitor plain_monitor() { return Monitor{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0}; }

using testing::TempDir;

// Common start for the controller tests: one plain monitor, the main window visible at 1500, 120
// and the band hidden at the origin. Members are destroyed in reverse order, so the controller
// goes before the store and desktop it refers to, and the store goes before its directory object.
class WindowControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop.monitors = {plain_monitor()};
    desktop.main() = {.outer = {1500, 120}, .inner = {360, 640}};
    desktop.band() = {.visible = false, .outer = {0, 0}, .inner = {86, 320}};
    auto opened = KvStore::open(dir.path());
    ASSERT_TRUE(opened) << opened.error();
    store = std::move(opened).value();
    // The controller gets a bare pointer; the fixture keeps ownership, so the store must stay in
    // place for the whole test.
    controller.attach_store(store.get());
  }

  // The raw saved record, or nullopt when none was written. A failed read also gives nullopt but
  // marks the test as failed, so the two cannot be confused.
  std::optional<std::string> stored_state() {
    auto value = store->get(kWinStateKey);
    EXPECT_TRUE(value) << value.error();
    return value ? *value : std::nullopt;
  }

  TempDir dir;
  std::unique_ptr<KvStore> store;
  FakeDesktop desktop;
  std::int64_t now_ms = 1'000'000;
  // The lambda reads now_ms at each call, so raising the field in a test is enough to move the
  // controller's clock.
  WindowController controller{desktop, [this] { return now_ms; }};
};

// --- the stored record ---------------------------------------------------------------------------

TEST(WinStateTest, WritesCompactRecordInFixedOrder) {
  // The text is compared byte for byte, so key order and the lack of spaces are part of the
  // format. The second record has negative coordinates, as found on a monitor left of the primary
  // one.
  EXPECT_EQ(format_win_state({{1500, 120}, {360, 640}}), R"({"x":1500,"y":120,"w":360,"h":640})");
  EXPECT_EQ(format_win_state({{-1910, -8}, {400, 700}}), R"({"x":-1910,"y":-8,"w":400,"h":700})");
}

// Size and position are judged separately: a bad width or height drops the size alone, and a bad x
// or y drops the position alone. Only text that is no JSON object, or holds neither complete pair,
// loses both.
TEST(WinStateTest, ParseRules) {
  struct Case {
    const char* text;
    std::optional<Size> size;
    std::optional<Position> position;
  };
  // The smallest accepted size is 200 by 300, both inclusive. A parked position of -32000 is still
  // returned here, since correcting it is the job of the keep-on-screen rule.
  const std::vector<Case> cases{
      {R"({"x":1500,"y":120,"w":360,"h":640})", Size{360, 640}, Position{1500, 120}},
      {R"({"h":640,"w":360,"y":120,"x":1500})", Size{360, 640}, Position{1500, 120}},  // order is free
      {R"({"x":10,"y":20,"w":150,"h":640})", std::nullopt, Position{10, 20}},         // too narrow
      {R"({"x":10,"y":20,"w":360,"h":299})", std::nullopt, Position{10, 20}},         // too short
      {R"({"x":10,"y":20,"w":200,"h":300})", Size{200, 300}, Position{10, 20}},       // smallest usable
      {R"({"x":-32000,"y":-32000,"w":360,"h":640})", Size{360, 640}, Position{-32000, -32000}},
      {R"({"x":1,"y":2,"w":-360,"h":640})", std::nullopt, Position{1, 2}},             // negative size
      {R"({"x":1,"y":2,"w":360.0,"h":640})", std::nullopt, Position{1, 2}},            // not whole
      {R"({"x":1,"y":2,"w":"360","h":640})", std::nullopt, Position{1, 2}},            // text
      {R"({"x":1,"y":2,"w":5000000000,"h":640})", std::nullopt, Position{1, 2}},       // beyond 32 bits
      {R"({"x":1.5,"y":2,"w":360,"h":640})", Size{360, 640}, std::nullopt},            // fractional x
      {R"({"x":1,"w":360,"h":640})", Size{360, 640}, std::nullopt},                    // y missing
      {R"({"x":null,"y":2,"w":360,"h":640})", Size{360, 640}, std::nullopt},
      {R"({"w":360})", std::nullopt, std::nullopt},
      {R"([1500,120,360,640])", std::nullopt, std::nullopt},
      {R"("x")", std::nullopt, std::nullopt},
      {"not json", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {R"({"x":1,"y":2,"w":360,"h":640)", std::nullopt, std::nullopt},  // truncated
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const RestoredGeometry r = parse_win_state(c.text);
    EXPECT_EQ(r.inner_size, c.size);
    EXPECT_EQ(r.outer_position, c.position);
  }
}

// --- pure rules ------------------------------------------------------------------------------------

TEST(KeepOnScreenTest, Targets) {
  // The full screen less a 40 px task bar, so the lower limit comes from 1040 and not 1080.
  const Rect work{0, 0, 1920, 1040};
  struct Case {
    const char* what;
    std::optional<Position> outer;
    std::optional<int> width;
    std::optional<Position> expected;
  };
  // At least 120 px must stay reachable. On the right x is capped at 1920 - 120 = 1800. On the
  // left, x -240 with width 360 leaves exactly 120 and stays, while -241 leaves 119 and moves to
  // 24. A coordinate at the parked value resets both axes: x becomes 1920 - 360 - 24 = 1536 and y
  // becomes 80. Nullopt means no move is needed.
  const std::vector<Case> cases{
      {"inside stays", Position{1500, 120}, 360, std::nullopt},
      {"right edge leaves 120 px", Position{1850, 120}, 360, Position{1800, 120}},
      {"left edge keeps 120 px", Position{-240, 120}, 360, std::nullopt},
      {"further left comes back in", Position{-241, 120}, 360, Position{24, 120}},
      {"above the top", Position{100, -50}, 360, Position{100, 0}},
      {"below the bottom", Position{100, 1000}, 360, Position{100, 920}},
      {"parked x", Position{-32000, 500}, 360, Position{1536, 80}},
      {"parked y only", Position{400, -30000}, 400, Position{1496, 80}},
      {"just above the parked line", Position{-29999, 500}, 360, Position{24, 500}},
      {"unreadable position is the origin", std::nullopt, 360, std::nullopt},
      {"unreadable width counts as 360", Position{-241, 120}, std::nullopt, Position{24, 120}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(keep_on_screen_target(work, c.outer, c.width), c.expected);
  }
  // A work area that does not start at the origin (second monitor, panel on top).
  EXPECT_EQ(keep_on_screen_target({1920, 30, 1280, 994}, Position{1000, 10}, 360), (Position{1944, 30}));
}

// Unlike the keep-on-screen rule, this one returns a position in each case, equal to the input
// when nothing snaps.
TEST(SnapTest, StickyEdgesAndVerticalBounds) {
  const Rect frame{0, 0, 1920, 1080};
  const Size size{360, 640};
  struct Case {
    const char* what;
    Position outer;
    Position expected;
  };
  // A side edge attracts when the gap is under 24 px: 23 snaps to 0, 24 stays. A gap of 20 on the
  // right gives 1920 - 360 = 1560. Vertically there is no attraction, just a clamp to 0 through
  // 1080 - 640 = 440.
  const std::vector<Case> cases{
      {"10 px from the left touches it", {10, 200}, {0, 200}},
      {"23 px from the left touches it", {23, 200}, {0, 200}},
      {"24 px from the left stays", {24, 200}, {24, 200}},
      {"past the left edge touches it", {-50, 200}, {0, 200}},
      {"30 px from the right stays", {1920 - 360 - 30, 200}, {1530, 200}},
      {"20 px from the right touches it", {1920 - 360 - 20, 200}, {1560, 200}},
      {"above the top comes down", {500, -40}, {500, 0}},
      {"below the bottom comes up", {500, 600}, {500, 440}},
      {"in the middle stays", {800, 300}, {800, 300}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(snap_target(frame, c.outer, size), c.expected);
  }
  // The full monitor counts, not the work area; a monitor right of the first.
  EXPECT_EQ(snap_target({1920, 0, 2560, 1440}, Position{1930, 1000}, size), (Position{1920, 800}));
  // Unreadable: the origin and 360 × 640.
  EXPECT_EQ(snap_target(frame, std::nullopt, std::nullopt), (Position{0, 0}));
}

TEST(BandPlacementTest, RightEdgeOfWorkAreaVerticallyCentred) {
  // Width 86, height 320 and the 8 px gap are logical values multiplied by the scale. The vertical
  // offset is (1040 - 320) / 2 = 360.
  const BandPlacement at100 = band_placement({0, 0, 1920, 1040}, 1.0);
  EXPECT_EQ(at100.inner_size, (Size{86, 320}));
  EXPECT_EQ(at100.outer_position, (Position{1920 - 86 - 8, 360}));

  // At 1.5 the numbers become 129, 480 and a gap of 12, and the offset is (1560 - 480) / 2 = 540.
  const BandPlacement at150 = band_placement({0, 0, 2880, 1560}, 1.5);
  EXPECT_EQ(at150.inner_size, (Size{129, 480}));
  EXPECT_EQ(at150.outer_position, (Position{2880 - 129 - 12, 540}));

  // 125 %: 107.5 → 107, 400, gap ⌊10⌋; odd leftover height rounds toward zero.
  const BandPlacement at125 = band_placement({100, 50, 1600, 901}, 1.25);
  EXPECT_EQ(at125.inner_size, (Size{107, 400}));
  // The work area's own origin is added last: x is 100 + 1600 - 107 - 10 = 1583, and y is 50 plus
  // (901 - 400) / 2 = 250.5 cut to 250.
  EXPECT_EQ(at125.outer_position, (Position{100 + 1600 - 107 - 10, 50 + 250}));

  // A work area lower than the band: negative offset, still truncated toward zero.
  EXPECT_EQ(band_placement({0, 0, 800, 301}, 1.0).outer_position, (Position{800 - 86 - 8, -9}));
}

TEST(BandSizeTest, HeightClampedThenScaled) {
  struct Case {
    double height;
    double scale;
    Size expected;
  };
  // The clamp to 70 through 720 comes before scaling. Height 40 at 1.5 becomes 70 and then 105;
  // scaling first would give 60, clamped to 70. Fractions are cut off, so 250.7 gives 250.
  const std::vector<Case> cases{
      {40, 1.0, {86, 70}},      {1000, 1.0, {86, 720}}, {70, 1.0, {86, 70}},      {720, 1.0, {86, 720}},
      {250.7, 1.0, {86, 250}},  {40, 1.5, {129, 105}},  {1000, 1.5, {129, 1080}}, {-5, 2.0, {172, 140}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.height) + " @ " + std::to_string(c.scale));
    EXPECT_EQ(band_size_for_height(c.height, c.scale), c.expected);
  }
}

TEST(DockToggleTest, SlidesOffNearerEdgeAndBack) {
  const Rect frame{0, 0, 1920, 1080};
  struct Case {
    const char* what;
    double scale;
    Position outer;
    Position expected;
  };
  // The window's centre picks the side: x 780 plus 180 is 960, exactly the middle, and goes right.
  // Docking leaves a strip of 6 px times the scale, so x is 1914 at 100 % and 1911 at 150 %.
  // Coming back leaves a gap of 12 px times the scale, so 1920 - 360 - 12 = 1548. A window that
  // merely touches an edge already counts as docked and moves inward.
  const std::vector<Case> cases{
      {"right half slides out right", 1.0, {1400, 100}, {1914, 100}},
      {"left half slides out left", 1.0, {200, 100}, {6 - 360, 100}},
      {"docked right comes back", 1.0, {1914, 100}, {1920 - 360 - 12, 100}},
      {"docked left comes back", 1.0, {-354, 100}, {12, 100}},
      {"touching the right edge counts as docked", 1.0, {1920 - 360 - 2, 100}, {1548, 100}},
      {"touching the left edge counts as docked", 1.0, {0, 100}, {12, 100}},
      {"centred counts as right", 1.0, {780, 100}, {1914, 100}},
      {"150 % strip", 1.5, {1400, 100}, {1911, 100}},
      {"150 % back in", 1.5, {1911, 100}, {1920 - 360 - 18, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(dock_toggle_target(frame, c.scale, c.outer, 360), c.expected);
  }
  // Relative to the monitor's own left edge.
  EXPECT_EQ(dock_toggle_target({1920, 0, 1280, 1024}, 1.0, Position{2700, 5}, 360), (Position{3194, 5}));
}

TEST(SaveThrottleTest, AtMostOncePer400Ms) {
  // One instance carries the time of the last admitted call. Refused calls must not change it: had
  // the call at 5'000 been recorded, 10'801 would pass, yet it is refused as exactly 400 ms after
  // 10'401.
  SaveThrottle throttle;
  EXPECT_TRUE(throttle.admit(10'000));
  EXPECT_FALSE(throttle.admit(10'200));
  EXPECT_FALSE(throttle.admit(10'400));  // exactly 400 ms is not more than 400
  EXPECT_TRUE(throttle.admit(10'401));
  EXPECT_FALSE(throttle.admit(5'000));   // the clock went back: no time has passed
  EXPECT_FALSE(throttle.admit(10'801));
  EXPECT_TRUE(throttle.admit(10'802));
}

// --- the rules on windows ----------------------------------------------------------------------------

TEST_F(WindowControllerTest, SetupWithoutStoredStateOnlyPinsAndKeepsOnScreen) {
  controller.prepare_main(*store);
  EXPECT_TRUE(desktop.main().on_top);
  EXPECT_EQ(desktop.main().outer, (Position{1500, 120}));
  EXPECT_EQ(desktop.main().inner, (Size{360, 640}));

  // On a smaller screen the configured 1500, 120 is pulled in.
  desktop.monitors = {Monitor{{0, 0, 1280, 1024}, {0, 0, 1280, 984}, 1.0}};
  // The centre, at 1680, is now off the 1280 px monitor, so the primary monitor supplies the work
  // area. The cap is 1280 - 120 = 1160.
  desktop.main().outer = {1500, 120};
  controller.prepare_main(*store);
  EXPECT_EQ(desktop.main().outer, (Position{1160, 120}));
}

TEST_F(WindowControllerTest, SetupRestoresStoredGeometry) {
  ASSERT_TRUE(store->set(kWinStateKey, R"({"x":300,"y":200,"w":400,"h":700})"));
  controller.prepare_main(*store);
  EXPECT_EQ(desktop.main().outer, (Position{300, 200}));
  EXPECT_EQ(desktop.main().inner, (Size{400, 700}));
}

TEST_F(WindowControllerTest, NarrowStoredWidthKeepsSizeButRestoresPosition) {
  // Width 150 is under the minimum of 200, so the whole size is dropped, including the usable
  // height 700, and the window keeps its configured 360 by 640.
  ASSERT_TRUE(store->set(kWinStateKey, R"({"x":300,"y":200,"w":150,"h":700})"));
  controller.prepare_main(*store);
  EXPECT_EQ(desktop.main().inner, (Size{360, 640}));
  EXPECT_EQ(desktop.main().outer, (Position{300, 200}));
}

TEST_F(WindowControllerTest, ParkedStoredPositionIsRestoredThenKeptOnScreen) {
  ASSERT_TRUE(store->set(kWinStateKey, R"({"x":-32000,"y":-32000,"w":360,"h":640})"));
  // The parked window sits on no monitor: the primary one is used.
  controller.prepare_main(*store);
  EXPECT_EQ(std::count(desktop.log.begin(), desktop.log.end(), "move main"), 2);  // restored, then corrected
  EXPECT_EQ(desktop.main().outer, (Position{1920 - 360 - 24, 80}));
}

TEST_F(WindowControllerTest, UnusableStoredTextChangesNothing) {
  // Cut off after the key, so it does not parse; setup must go on with the configured geometry.
  ASSERT_TRUE(store->set(kWinStateKey, "{\"x\":"));
  controller.prepare_main(*store);
  EXPECT_EQ(desktop.main().outer, (Position{1500, 120}));
  EXPECT_EQ(desktop.main().inner, (Size{360, 640}));
}

TEST_F(WindowControllerTest, MoveSnapsThenSavesAtMostOncePer400Ms) {
  desktop.main().outer = {10, 200};
  controller.on_main_moved();
  // The handler moves the window before it saves, so the record holds the snapped x 0 and not the
  // dragged 10.
  EXPECT_EQ(desktop.main().outer, (Position{0, 200}));
  EXPECT_EQ(stored_state(), R"({"x":0,"y":200,"w":360,"h":640})");

  now_ms += 300;
  desktop.main().outer = {800, 300};
  controller.on_main_moved();
  EXPECT_EQ(stored_state(), R"({"x":0,"y":200,"w":360,"h":640})");  // inside the throttle

  // 401 ms after the first save, the first moment a new one is admitted. The record takes the
  // geometry as it is now, so it also picks up the move to 800, 300 that the throttle had skipped.
  now_ms += 101;
  desktop.main().inner = {400, 700};
  controller.on_main_resized();
  EXPECT_EQ(stored_state(), R"({"x":800,"y":300,"w":400,"h":700})");
}

TEST_F(WindowControllerTest, DragNearRightEdge) {
  desktop.main().outer = {1920 - 360 - 30, 200};
  controller.on_main_moved();
  EXPECT_EQ(desktop.main().outer.x, 1530);
  // The clock has not moved since the first event: snapping applies to each move, whether or not
  // its save is throttled.
  desktop.main().outer = {1920 - 360 - 20, 200};
  controller.on_main_moved();
  EXPECT_EQ(desktop.main().outer.x, 1560);
}

TEST_F(WindowControllerTest, MoveOffAnyMonitorNeitherSnapsNorFails) {
  // The centre lies on no monitor, so there is no frame to snap to. The move is saved all the
  // same, and it falls to the keep-on-screen rule to bring such a position back later.
  desktop.main().outer = {5000, 5000};
  controller.on_main_moved();
  EXPECT_EQ(desktop.main().outer, (Position{5000, 5000}));
  EXPECT_EQ(stored_state(), R"({"x":5000,"y":5000,"w":360,"h":640})");
}

TEST_F(WindowControllerTest, CloseRequestSavesAtOnceAndHidesBothUntilShowMain) {
  desktop.band().visible = true;
  desktop.main().outer = {800, 300};
  controller.on_main_moved();  // starts the throttle interval
  desktop.main().outer = {900, 310};
  // Comes in the same millisecond as the previous save, so a throttled save would lose 900, 310.
  // Closing has to bypass the interval, and it hides the windows without destroying them or asking
  // for exit.
  controller.on_main_close_requested();
  EXPECT_EQ(stored_state(), R"({"x":900,"y":310,"w":360,"h":640})");
  EXPECT_TRUE(desktop.main().exists);
  EXPECT_FALSE(desktop.main().visible);
  EXPECT_FALSE(desktop.band().visible);
  EXPECT_EQ(desktop.exit_requests, 0);

  // The tray's show-main brings it back where it was; a second close behaves the same.
  controller.show_main();
  EXPECT_TRUE(desktop.main().visible);
  EXPECT_FALSE(desktop.band().visible);
  EXPECT_EQ(desktop.main().outer, (Position{900, 310}));
  now_ms += 100;  // still inside the throttle interval
  desktop.main().outer = {700, 200};
  controller.on_main_close_requested();
  EXPECT_EQ(stored_state(), R"({"x":700,"y":200,"w":360,"h":640})");
  EXPECT_FALSE(desktop.main().visible);
}

TEST_F(WindowControllerTest, QuitSavesAtOnce) {
  desktop.main().outer = {800, 300};
  controller.on_main_moved();  // starts the throttle interval
  desktop.main().outer = {950, 320};
  // Also in the same millisecond as the last save. The geometry must be written without
  // throttling, since no later event would get the chance.
  controller.quit(WindowLabel::main);
  EXPECT_EQ(stored_state(), R"({"x":950,"y":320,"w":360,"h":640})");
  EXPECT_EQ(desktop.exit_requests, 1);
}

TEST_F(WindowControllerTest, SaveSkipsHiddenParkedAndUnreadableWindows) {
  desktop.main().visible = false;
  // Each case must leave the key absent: hidden, then visible but parked, then on screen but
  // unreadable. The conditions are set one at a time, so each proves its own check.
  controller.save_geometry(WindowLabel::main);
  EXPECT_EQ(stored_state(), std::nullopt);

  desktop.main().visible = true;
  desktop.main().outer = {-32000, -32000};
  controller.save_geometry(WindowLabel::main);
  EXPECT_EQ(stored_state(), std::nullopt);

  desktop.main().outer = {10, 10};
  desktop.main().readable = false;
  controller.save_geometry(WindowLabel::main);
  EXPECT_EQ(stored_state(), std::nullopt);

  // Quitting still exits when nothing could be saved.
  controller.quit(WindowLabel::main);
  EXPECT_EQ(desktop.exit_requests, 1);
}

TEST_F(WindowControllerTest, ShowBandPlacesItOnceAndHidesCaller) {
  controller.show_band(WindowLabel::main);
  EXPECT_TRUE(desktop.band().visible);
  EXPECT_TRUE(desktop.band().on_top);
  EXPECT_FALSE(desktop.main().visible);
  EXPECT_EQ(desktop.band().inner, (Size{86, 320}));
  // With the 100 % monitor this is 1826, 360. The position is computed on the first showing alone.
  EXPECT_EQ(desktop.band().outer, (Position{1920 - 86 - 8, (1040 - 320) / 2}));

  // The user drags the band; a second call leaves it there and still hides the caller.
  desktop.band().outer = {1000, 100};
  // The first call hid the main window, so it is made visible again to prove that the second call
  // hides its caller too.
  desktop.main().visible = true;
  controller.show_band(WindowLabel::main);
  EXPECT_EQ(desktop.band().outer, (Position{1000, 100}));
  EXPECT_FALSE(desktop.main().visible);
}

TEST_F(WindowControllerTest, ShowBandAt150PercentScale) {
  desktop.monitors = {Monitor{{0, 0, 2880, 1620}, {0, 0, 2880, 1560}, 1.5}};
  controller.show_band(WindowLabel::main);
  EXPECT_EQ(desktop.band().inner, (Size{129, 480}));
  EXPECT_EQ(desktop.band().outer.x + desktop.band().inner.width, 2880 - 12);
  EXPECT_EQ(desktop.band().outer.y, (1560 - 480) / 2);
}

TEST_F(WindowControllerTest, ShowBandWithoutBandOrMonitor) {
  desktop.band().exists = false;
  controller.show_band(WindowLabel::main);
  // Without a band the caller must stay visible, or the user would be left with no window at all.
  EXPECT_TRUE(desktop.main().visible);  // nothing to stand in for it

  desktop.band().exists = true;
  desktop.main().outer = {9000, 9000};  // on no monitor: shown unplaced
  controller.show_band(WindowLabel::main);
  EXPECT_TRUE(desktop.band().visible);
  // The band itself sits on the monitor at the origin, so this shows that placement follows the
  // calling window's monitor and does not fall back to the primary one. The earlier call without a
  // band must not count as a placement.
  EXPECT_EQ(desktop.band().outer, (Position{0, 0}));
  EXPECT_FALSE(desktop.main().visible);
}

TEST_F(WindowControllerTest, ResizeBandClampsLogicalHeight) {
  // The work area's right edge less the width and gap, 1920 - 86 - 8. The monitor's scale is 1.0,
  // so the clamped logical heights 70 and 720 equal the pixel heights.
  desktop.band() = {.visible = true, .outer = {1826, 360}, .inner = {86, 320}};
  controller.resize_band(WindowLabel::band, 40);
  EXPECT_EQ(desktop.band().inner, (Size{86, 70}));
  controller.resize_band(WindowLabel::band, 1000);
  EXPECT_EQ(desktop.band().inner, (Size{86, 720}));
  EXPECT_EQ(desktop.band().outer, (Position{1826, 360}));  // position unchanged
}

TEST_F(WindowControllerTest, RestoreMainBringsItBackOnScreenAndHidesCaller) {
  desktop.main() = {.visible = false, .minimized = true, .outer = {-32000, -32000}, .inner = {360, 640}};
  desktop.band().visible = true;
  controller.restore_main(WindowLabel::band);
  EXPECT_TRUE(desktop.main().visible);
  EXPECT_FALSE(desktop.main().minimized);
  // The parked window is on no monitor, so the primary work area is used: x is 1920 - 360 - 24 and
  // y is 80.
  EXPECT_EQ(desktop.main().outer, (Position{1536, 80}));
  EXPECT_FALSE(desktop.band().visible);
  // The caller is hidden last, after the main window is already showing.
  EXPECT_EQ(desktop.log.back(), "hide band");
}

TEST_F(WindowControllerTest, ShowMainWithoutMainWindowOnlyHidesBand) {
  desktop.main().exists = false;
  desktop.band().visible = true;
  controller.show_main();
  EXPECT_FALSE(desktop.band().visible);
  // Comparing the whole log proves that no show, unminimize or focus call goes to a window that
  // does not exist.
  EXPECT_EQ(desktop.log, (std::vector<std::string>{"hide band"}));

  controller.restore_main(WindowLabel::band);  // from the band page: still only hides the band
  EXPECT_EQ(desktop.log, (std::vector<std::string>{"hide band", "hide band"}));
}

TEST_F(WindowControllerTest, ShowMainOrder) {
  desktop.main().visible = false;
  desktop.band().visible = true;
  controller.show_main();
  // There is no move in the log because 1500, 120 is already inside the work area, where the
  // keep-on-screen rule returns no target.
  EXPECT_EQ(desktop.log, (std::vector<std::string>{"show main", "unminimize main", "focus main", "hide band"}));
}

TEST_F(WindowControllerTest, HideToTrayHidesBoth) {
  desktop.band().visible = true;
  controller.hide_to_tray(WindowLabel::main);
  EXPECT_FALSE(desktop.main().visible);
  EXPECT_FALSE(desktop.band().visible);
}

TEST_F(WindowControllerTest, CommandsActOnTheCallingWindow) {
  CommandRegistry registry;
  register_window_commands(registry, controller);
  // Looks a command up by name and runs it as the given window, expecting a null result. A fatal
  // check inside leaves just this lambda, so the test body continues after it.
  auto call = [&](const char* name, Json args, WindowLabel window) {
    const auto* entry = registry.find(name);
    ASSERT_NE(entry, nullptr) << name;
    auto result = entry->sync(args, CallContext{window, store.get()});
    ASSERT_TRUE(result) << result.error();
    EXPECT_TRUE(result->is_null());
  };
  desktop.band() = {.visible = true, .outer = {1826, 360}, .inner = {86, 320}};
  call("set_always_on_top", {{"pinned", true}}, WindowLabel::band);
  EXPECT_TRUE(desktop.band().on_top);
  EXPECT_FALSE(desktop.main().on_top);
  call("resize_band", {{"height", 200}}, WindowLabel::band);
  EXPECT_EQ(desktop.band().inner, (Size{86, 200}));
  call("minimize_window", Json::object(), WindowLabel::main);
  EXPECT_TRUE(desktop.main().minimized);
  call("toggle_dock_edge", Json::object(), WindowLabel::main);
  // The centre, 1500 + 180 = 1680, is right of the middle, so the window slides out to 1920 - 6 =
  // 1914 and keeps its y.
  EXPECT_EQ(desktop.main().outer, (Position{1914, 120}));
  call("quit_app", Json::object(), WindowLabel::band);
  EXPECT_EQ(stored_state(), R"({"x":1826,"y":360,"w":86,"h":200})");  // the caller's geometry
  EXPECT_EQ(desktop.exit_requests, 1);
}

}  // namespace
}  // namespace kitefin
