// The Windows shell's parts that need no web view, on real Win32 windows (under wine in CI).
#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "lib/desktop/global_hotkey.h"
#include "shell/win/hotkey.h"
#include "shell/win/single_instance.h"
#include "shell/win/tray.h"
#include "shell/win/ui_thread.h"
#include "shell/win/window_look.h"
#include "shell/win/window_platform.h"

namespace kitefin::win {
namespace {

// Runs this thread's messages until `done` holds or five seconds pass.
bool pump_until(const std::function<bool()>& done) {
  // A steady clock keeps the limit at five seconds even if the system time is changed meanwhile.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // Sleeps until a message arrives, but for 50 ms at most, so a condition that changes without a
    // message is still noticed.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  }
  return true;
}

// Lets a unique_ptr own a GDI region, which has to be freed with DeleteObject.
struct RegionCloser {
  void operator()(HRGN region) const { DeleteObject(region); }
};
using UniqueRegion = std::unique_ptr<std::remove_pointer_t<HRGN>, RegionCloser>;

// Modifying an icon fails when it does not exist, so the result answers the question. The probe
// has a side effect: it replaces the tooltip of an icon that is there.
bool icon_present(HWND owner) {
  NOTIFYICONDATAW probe{};
  probe.cbSize = sizeof probe;
  probe.hWnd = owner;
  probe.uID = Tray::kIconId;
  probe.uFlags = NIF_TIP;
  wcscpy(probe.szTip, L"probe");
  return Shell_NotifyIconW(NIM_MODIFY, &probe) != FALSE;
}

TEST(UiThreadTest, WorkFromOtherThreadsRunsHereInOrder) {
  UiThread ui;
  std::vector<int> ran;
  std::atomic<bool> all_on_ui{true};
  const DWORD ui_id = GetCurrentThreadId();
  std::thread poster([&] {
    for (int i = 0; i < 3; ++i) {
      // The counter is captured by value because the loop has long ended when the work runs; the
      // rest outlives it and is captured by reference.
      ui.post([&, i] {
        if (GetCurrentThreadId() != ui_id) all_on_ui = false;
        ran.push_back(i);
      });
    }
    EXPECT_FALSE(ui.is_current());
  });
  // Joining before any message is pumped works only because post returns without waiting for the
  // work; a blocking post would hang here.
  poster.join();
  EXPECT_TRUE(ui.is_current());
  ASSERT_TRUE(pump_until([&] { return ran.size() == 3; }));
  // No lock is needed for ran: it is filled by work on this thread, while messages are pumped.
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
  EXPECT_TRUE(all_on_ui);
}

TEST(UiThreadTest, WorkStillQueuedWhenItEndsIsDroppedNotRun) {
  // The shared pointer serves as a counter of living copies of the queued work.
  auto token = std::make_shared<int>(0);
  bool ran = false;
  {
    UiThread ui;
    ui.post([token, &ran] { ran = true; });
    // One reference is the test's own and one belongs to the queued closure.
    EXPECT_EQ(token.use_count(), 2);
  }
  EXPECT_FALSE(ran);
  // Back to one reference: the destructor released the closure and did not merely skip running it.
  EXPECT_EQ(token.use_count(), 1) << "the queued work was freed";
}

TEST(SingleInstanceTest, ALaterStartHandsOverToTheFirstOfItsDataDirectory) {
  const std::wstring key = instance_key(L"C:\\Users\\a\\AppData\\Roaming\\com.kitefin.orla");
  int forward = 0;
  // Held by pointer so that it can be destroyed in the middle of the test.
  auto first = std::make_unique<SingleInstance>(key, [&forward] { ++forward; });
  ASSERT_TRUE(first->first());

  SingleInstance later(key, [] { ADD_FAILURE() << "a later start is never asked to come forward"; });
  EXPECT_FALSE(later.first());
  EXPECT_TRUE(later.hand_over());
  // The hand-over reaches the first instance through this thread's messages, so its callback runs
  // only while they are pumped.
  ASSERT_TRUE(pump_until([&] { return forward == 1; }));

  // Another data directory is another program.
  SingleInstance other(instance_key(L"D:\\kitefin-data"), [] {});
  EXPECT_TRUE(other.first());

  // Once the first is gone the next start is the first again.
  first.reset();
  // The object later is still alive at this point, so this also shows that a start that came
  // second does not keep the key occupied.
  SingleInstance next(key, [] {});
  EXPECT_TRUE(next.first());
}

// Windows treats these spellings as the same directory, so they must share a key; otherwise two
// programs could work on one data directory.
TEST(SingleInstanceTest, KeysFoldCaseAndSeparatorsButTellDirectoriesApart) {
  EXPECT_EQ(instance_key(L"C:\\Data\\kitefin"), instance_key(L"c:/data/KITEFIN"));
  EXPECT_EQ(instance_key(L"C:\\Data\\kitefin"), instance_key(L"C:\\Data\\.\\kitefin"));
  EXPECT_NE(instance_key(L"C:\\Data\\kitefin"), instance_key(L"C:\\Data\\kitefin2"));
}

// Its removal at the end cannot be told apart here from its window's: wine forgets the icons of
// windows that are gone.
TEST(TrayTest, TheIconShowsWithTheTrayAndItsClicksShowTheMainWindow) {
  int shown = 0;
  Tray tray(Tray::Actions{.show_main = [&shown] { ++shown; }, .quit = [] { ADD_FAILURE(); }});
  ASSERT_TRUE(tray.shown());
  EXPECT_TRUE(icon_present(tray.window()));
  for (UINT event : {UINT(NIN_SELECT), UINT(NIN_KEYSELECT), UINT(NIN_BALLOONUSERCLICK)}) {
    // The low word of the last argument carries the event and the high word the icon id.
    // SendMessageW returns after the window has handled it, so the count is complete without
    // pumping.
    SendMessageW(tray.window(), Tray::kIconMessage, 0, MAKELPARAM(event, Tray::kIconId));
  }
  EXPECT_EQ(shown, 3);
  tray.notify("涨跌报警", "贵州茅台 +5.02%");  // a balloon leaves the icon in place
  EXPECT_TRUE(icon_present(tray.window()));

  // Hiding removes the icon from the task bar but keeps the tray's window, so it can be shown
  // again later.
  tray.set_shown(false);  // the boss key
  EXPECT_FALSE(icon_present(tray.window()));
  EXPECT_FALSE(tray.shown());
  tray.set_shown(true);
  EXPECT_TRUE(icon_present(tray.window()));
}

TEST(HotkeyTest, AcceleratorsOfTheSettingsPageBecomeWin32Combinations) {
  struct Case {
    const char* accelerator;
    UINT modifiers;
    UINT key;
  };
  for (const Case& c : {
           // Letters map to upper-case virtual key codes, so "h" is 'H'.
           Case{"<Control><Alt>h", MOD_CONTROL | MOD_ALT, 'H'},
           Case{"<Shift><Super>Page_Up", MOD_SHIFT | MOD_WIN, VK_PRIOR},
           Case{"<Control>F12", MOD_CONTROL, VK_F12},
           Case{"<Alt>0", MOD_ALT, '0'},
           Case{"<Control><Alt>Pause", MOD_CONTROL | MOD_ALT, VK_PAUSE},
       }) {
    const auto parsed = parse_accelerator(c.accelerator);
    ASSERT_TRUE(parsed) << c.accelerator;
    EXPECT_EQ(parsed->modifiers, c.modifiers) << c.accelerator;
    EXPECT_EQ(parsed->key, c.key) << c.accelerator;
  }
  // A combination needs Control, Alt or Super, since Shift alone is not enough, and then exactly
  // one known key. Function keys are accepted at F12 but not at F0 or F13, and <Ctrl> is not a
  // spelling of <Control>.
  for (const char* refused : {"", "h", "<Shift>h", "<Control>", "<Ctrl>h", "<Control>hh", "<Control>F13",
                              "<Control>F0", "<Control>Escape", "<Control>é"}) {
    EXPECT_FALSE(parse_accelerator(refused)) << refused;
  }
}

// Whether a combination is free, asked the way another program would.
bool combination_free(UINT modifiers, UINT key) {
  // Hotkeys are system-wide, so registering fails while anyone holds the combination, this process
  // included. A successful probe is undone at once, or it would itself occupy the combination.
  if (!RegisterHotKey(nullptr, 0x7000, modifiers, key)) return false;
  UnregisterHotKey(nullptr, 0x7000);
  return true;
}

TEST(HotkeyTest, ARefusedCombinationKeepsTheOneHeldAndClearingFreesIt) {
  Win32Hotkey first;
  ASSERT_TRUE(first.set("<Control><Alt>F9", [] {}));
  EXPECT_FALSE(combination_free(MOD_CONTROL | MOD_ALT, VK_F9));

  // Two objects in one process compete for a combination just as two programs would.
  Win32Hotkey second;
  ASSERT_TRUE(second.set("<Control><Alt>F10", [] {}));
  const auto taken = second.set("<Control><Alt>F9", [] {});
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error(), "该组合键已被其他程序占用");
  // A failed set must not release what is already held, or the user would be left with no hotkey
  // after a refused change.
  EXPECT_FALSE(combination_free(MOD_CONTROL | MOD_ALT, VK_F10)) << "the old grab still holds";

  const auto unknown = second.set("<Control>Escape", [] {});
  ASSERT_FALSE(unknown);
  // Text that cannot be parsed gets a message of its own that repeats it, distinct from the one
  // for a combination in use.
  EXPECT_EQ(unknown.error(), "无法识别的组合键: <Control>Escape");

  ASSERT_TRUE(second.set("<Control><Alt>F11", [] {}));  // a change lets the old one go
  EXPECT_TRUE(combination_free(MOD_CONTROL | MOD_ALT, VK_F10));
  first.clear();
  EXPECT_TRUE(combination_free(MOD_CONTROL | MOD_ALT, VK_F9));
}

// Types a combination: the keys go down in the given order and up in reverse, so the modifiers are
// held while the last key is struck. Everything goes out in one SendInput call, which keeps other
// input from getting in between, and no key stays down for the next press.
void press_keys(std::initializer_list<WORD> keys) {
  std::vector<INPUT> inputs;
  for (WORD key : keys) {
    INPUT down{};
    down.type = INPUT_KEYBOARD;
    down.ki.wVk = key;
    inputs.push_back(down);
  }
  for (auto it = std::rbegin(keys); it != std::rend(keys); ++it) {
    INPUT up{};
    up.type = INPUT_KEYBOARD;
    up.ki.wVk = *it;
    up.ki.dwFlags = KEYEVENTF_KEYUP;
    inputs.push_back(up);
  }
  SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

TEST(HotkeyTest, TheBossKeyHidesWhatWasShownAndBringsBackExactlyThat) {
  Win32WindowPlatform platform([](std::function<void()>) {});
  std::vector<UniqueWindow> windows;
  for (WindowLabel label : {WindowLabel::main, WindowLabel::band}) {
    // Without WS_VISIBLE both windows start hidden. STATIC is a system class, so none has to be
    // registered.
    windows.emplace_back(CreateWindowExW(0, L"STATIC", L"probe", WS_POPUP, 10, 10, 50, 50, nullptr, nullptr,
                                         GetModuleHandleW(nullptr), nullptr));
    ASSERT_TRUE(windows.back());
    platform.adopt(label, windows.back().get());
  }
  platform.show(WindowLabel::band);  // the band only, as when the main window is docked away
  std::vector<bool> tray;
  // The callback stands in for the tray and records each state the boss key asks for.
  BossKey boss(platform, [&tray](bool shown) { tray.push_back(shown); });
  boss.set_hide_tray(true);
  // Declared after boss and platform, so it is destroyed before them and its callback cannot
  // outlive what it refers to.
  Win32Hotkey hotkey;
  int presses = 0;
  ASSERT_TRUE(hotkey.set("<Control><Alt>F8", [&] {
    ++presses;
    boss.press();
  }));

  press_keys({VK_CONTROL, VK_MENU, VK_F8});
  ASSERT_TRUE(pump_until([&] { return presses == 1; }));
  // is_visible returns an optional, so comparing with false also fails when the platform does not
  // know the window.
  EXPECT_EQ(platform.is_visible(WindowLabel::band), false);
  EXPECT_EQ(platform.is_visible(WindowLabel::main), false);

  press_keys({VK_CONTROL, VK_MENU, VK_F8});
  ASSERT_TRUE(pump_until([&] { return presses == 2; }));
  EXPECT_EQ(platform.is_visible(WindowLabel::band), true);
  EXPECT_EQ(platform.is_visible(WindowLabel::main), false) << "what was hidden before stays hidden";
  // One entry per press: the tray goes with the windows and comes back with them.
  EXPECT_EQ(tray, (std::vector<bool>{false, true}));

  // Another combination does nothing: input arrives in order, so the next press counts once.
  press_keys({VK_CONTROL, VK_F8});
  press_keys({VK_CONTROL, VK_MENU, VK_F8});
  // Waiting for at least three and then comparing exactly lets a press counted twice show up.
  ASSERT_TRUE(pump_until([&] { return presses >= 3; }));
  EXPECT_EQ(presses, 3);
}

TEST(WindowPlatformTest, MonitorsReportTheWorkAreaWithoutTheTaskBar) {
  Win32WindowPlatform platform([](std::function<void()>) {});
  const auto primary = platform.primary_monitor();
  ASSERT_TRUE(primary);
  RECT work{};
  // Asks the system directly for the primary monitor's work area, to compare with what the
  // platform reports.
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
  EXPECT_EQ(primary->work_area.x, work.left);
  EXPECT_EQ(primary->work_area.y, work.top);
  // Windows gives edges while the platform gives a position and a size, so the width is right -
  // left. The origin need not be 0 when the task bar sits at the left or top.
  EXPECT_EQ(primary->work_area.width, work.right - work.left);
  EXPECT_EQ(primary->work_area.height, work.bottom - work.top);
  EXPECT_EQ(primary->frame.width, GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ(primary->frame.height, GetSystemMetrics(SM_CYSCREEN));
  EXPECT_GE(primary->scale, 1.0);
}

TEST(WindowPlatformTest, OperatesOnTheWindowsItWasGivenInPhysicalPixels) {
  std::vector<std::function<void()>> posted;
  // Posted work is only collected here, never run, so the test can count it without anything
  // exiting.
  Win32WindowPlatform platform([&posted](std::function<void()> work) { posted.push_back(std::move(work)); });
  HWND window = CreateWindowExW(0, L"STATIC", L"probe", WS_POPUP, 10, 10, 50, 50, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(window, nullptr);
  // The test owns the window; the platform is handed the bare handle.
  UniqueWindow owned(window);
  platform.adopt(WindowLabel::band, window);

  EXPECT_FALSE(platform.exists(WindowLabel::main));
  // Queries about a label without a window answer nullopt rather than a size of zero.
  EXPECT_EQ(platform.inner_size(WindowLabel::main), std::nullopt);
  platform.move(WindowLabel::main, Position{1, 1});  // no window: nothing happens

  platform.set_inner_size(WindowLabel::band, Size{172, 640});
  // Negative coordinates are valid on Windows, for example on a monitor left of the primary one,
  // and must come back unchanged.
  platform.move(WindowLabel::band, Position{-40, 300});
  const auto inner = platform.inner_size(WindowLabel::band);
  const auto outer = platform.outer_size(WindowLabel::band);
  const auto at = platform.outer_position(WindowLabel::band);
  ASSERT_TRUE(inner && outer && at);
  EXPECT_EQ(inner->width, 172);
  EXPECT_EQ(inner->height, 640);
  EXPECT_EQ(outer->width, 172) << "a frameless window is all page";
  EXPECT_EQ(at->x, -40);
  EXPECT_EQ(at->y, 300);

  EXPECT_EQ(platform.is_visible(WindowLabel::band), false);
  platform.show(WindowLabel::band);
  EXPECT_EQ(platform.is_visible(WindowLabel::band), true);
  for (bool on_top : {true, false}) {
    platform.set_always_on_top(WindowLabel::band, on_top);
    // The style is read from the window itself, so the check does not rest on what the platform
    // remembers.
    EXPECT_EQ((GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0, on_top);
  }
  platform.hide(WindowLabel::band);
  EXPECT_EQ(platform.is_visible(WindowLabel::band), false);

  platform.request_exit();
  EXPECT_EQ(posted.size(), 1u) << "the exit waits for the UI thread's turn";

  // The window still exists at this point; forgetting only ends the platform's link to it.
  platform.forget(WindowLabel::band);
  EXPECT_FALSE(platform.exists(WindowLabel::band));
  EXPECT_EQ(platform.outer_position(WindowLabel::band), std::nullopt);
}

TEST(TrayTest, ACloseSentToItsWindowQuitsAsTheMenuDoes) {
  int quits = 0;
  Tray tray(Tray::Actions{.show_main = [] { ADD_FAILURE(); }, .quit = [&quits] { ++quits; }});
  // Found the way the installer finds it: a top-level window of its class.
  EXPECT_EQ(FindWindowW(Tray::kWindowClass, nullptr), tray.window());
  // Sent, not posted, so the quit action has run when the call returns.
  SendMessageW(tray.window(), WM_CLOSE, 0, 0);
  EXPECT_EQ(quits, 1);
  // Default handling of WM_CLOSE would destroy the window, so the tray has to intercept it and
  // leave the end to the quit action.
  EXPECT_TRUE(IsWindow(tray.window())) << "the quit decides, not the close";
}

// In automatic mode day runs from hour 6 up to 17: hour 5 gives night, 6 day and 18 night. Missing
// settings, broken JSON and a theme that is not text fall back to that rule, while a named theme
// ignores the hour. The band has one colour whatever the theme.
TEST(WindowLookTest, TheColourBehindThePageIsThePagesOwnForTheTheme) {
  struct Case {
    WindowLabel label;
    std::optional<std::string> settings;
    int hour;
    Rgb colour;
  };
  const Rgb night{0x0e, 0x0e, 0x11}, day{0xf1, 0xeb, 0xdf}, band{0x0a, 0x0c, 0x10};
  for (const Case& c : {
           Case{WindowLabel::main, std::nullopt, 12, day},
           Case{WindowLabel::main, std::nullopt, 5, night},
           Case{WindowLabel::main, R"({"theme":"auto"})", 18, night},
           Case{WindowLabel::main, R"({"theme":"auto"})", 6, day},
           Case{WindowLabel::main, R"({"theme":"night"})", 12, night},
           Case{WindowLabel::main, R"({"theme":"day"})", 23, day},
           Case{WindowLabel::main, R"({"theme":7})", 23, night},
           Case{WindowLabel::main, "not json", 12, day},
           Case{WindowLabel::band, R"({"theme":"day"})", 12, band},
       }) {
    const Rgb got = page_background(c.label, c.settings, c.hour);
    // The channels are compared as tuples, so one check covers all three.
    EXPECT_EQ(std::tie(got.r, got.g, got.b), std::tie(c.colour.r, c.colour.g, c.colour.b))
        << c.settings.value_or("(none)") << " at " << c.hour;
  }
}

TEST(WindowLookTest, WithoutTheSystemsCornersARegionRoundsTheWindow) {
  UniqueWindow window(CreateWindowExW(0, L"STATIC", L"probe", WS_POPUP, 10, 10, 100, 200, nullptr, nullptr,
                                      GetModuleHandleW(nullptr), nullptr));
  ASSERT_TRUE(window);
  // Where the system rounds the corners no region is needed, and there would be nothing to examine
  // below.
  if (round_corners_by_system(window.get())) GTEST_SKIP() << "this system rounds windows itself";
  set_rounded_region(window.get(), 18);
  // GetWindowRgn copies into a region that must already exist, so an empty one is made first. The
  // copy belongs to the test and can be freed by it.
  UniqueRegion region(CreateRectRgn(0, 0, 0, 0));
  // COMPLEXREGION means more than a single rectangle, which a plain uncut window would not give.
  ASSERT_EQ(GetWindowRgn(window.get(), region.get()), COMPLEXREGION);
  // Points are relative to the window, not the screen: (0, 0) is its top left corner even though
  // it stands at (10, 10).
  EXPECT_FALSE(PtInRegion(region.get(), 0, 0)) << "the corner is cut";
  EXPECT_TRUE(PtInRegion(region.get(), 50, 100));
  // The middle of the top edge of a window 100 wide lies well clear of both corners, so only the
  // corners may be missing.
  EXPECT_TRUE(PtInRegion(region.get(), 50, 0)) << "the edge between corners stays";
}

}  // namespace
}  // namespace kitefin::win
