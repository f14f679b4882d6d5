// The shell's two windows against the stand-in runtime: a close never loses one, the tray and
// the band bring the main window back, and a window comes up once its page is there, or after
// the shell's limit when the page takes too long.

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "standin_program.h"

namespace kitefin {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::index_of;
using testing::kBandTitle;
using testing::kMainPage;
using testing::kMainTitle;
using testing::line_of;
using testing::StandinProgram;
using testing::throughout;
using testing::wait_until_loaded;

constexpr UINT kTrayIconMessage = WM_APP + 3;
constexpr const char* kHoldNavigation = "KITEFIN_STANDIN_HOLD_NAVIGATION";

bool shown(HWND window) { return IsWindowVisible(window) != FALSE; }

// As a user's key presses arrive: at the window that has the keyboard.
bool press_alt_f4_on(HWND window) {
  SetForegroundWindow(window);
  if (!eventually([&] { return GetForegroundWindow() == window; }, 10s)) return false;
  INPUT keys[4]{};
  const WORD codes[4] = {VK_MENU, VK_F4, VK_F4, VK_MENU};
  for (int i = 0; i < 4; ++i) {
    keys[i].type = INPUT_KEYBOARD;
    keys[i].ki.wVk = codes[i];
    keys[i].ki.dwFlags = i < 2 ? 0 : KEYEVENTF_KEYUP;
  }
  return SendInput(4, keys, sizeof(INPUT)) == 4;
}

// A click on the tray icon, as the tray reports it to the icon's window.
void click_tray_icon(HWND tray) { PostMessageW(tray, kTrayIconMessage, 1, MAKELPARAM(NIN_SELECT, 1)); }

// The main window's place and inner size, as the store keeps them.
nlohmann::json geometry_of(HWND window) {
  RECT frame{}, client{};
  GetWindowRect(window, &frame);
  GetClientRect(window, &client);
  return {{"x", frame.left}, {"y", frame.top}, {"w", client.right}, {"h", client.bottom}};
}

std::optional<nlohmann::json> stored_geometry(StandinProgram& program) {
  const auto answer = program.call(kMainTitle, "db_get", {{"key", "win_state"}});
  if (!answer || !answer->contains("ok") || !(*answer)["ok"].is_string()) return std::nullopt;
  return nlohmann::json::parse((*answer)["ok"].get<std::string>(), nullptr, false);
}

TEST(ShellWindows, AClosedWindowHidesAndTheTrayBringsTheMainWindowBack) {
  struct Way {
    const char* name;
    std::function<bool(HWND)> close;
  };
  const Way ways[] = {
      {"WM_CLOSE", [](HWND main) { return PostMessageW(main, WM_CLOSE, 0, 0) != FALSE; }},
      {"Alt+F4", press_alt_f4_on},
  };
  StandinProgram program;
  wait_until_loaded(program);
  HWND main = program.window(kMainTitle);
  HWND band = program.window(kBandTitle);
  HWND tray = nullptr;
  ASSERT_TRUE(eventually([&] {
    const auto trays = program.windows_of_class(L"kitefin.tray");
    tray = trays.empty() ? nullptr : trays.front();
    return tray != nullptr;
  }));
  ASSERT_TRUE(main && band);
  ASSERT_TRUE(eventually([&] { return shown(main); }));

  // Both may be up at once (the boss key brings back what it hid); closing the band leaves the
  // main window be.
  ShowWindow(band, SW_SHOWNOACTIVATE);
  ASSERT_TRUE(eventually([&] { return shown(band); }));
  PostMessageW(band, WM_CLOSE, 0, 0);
  EXPECT_TRUE(eventually([&] { return !shown(band); }));
  EXPECT_TRUE(shown(main));
  EXPECT_EQ(program.window(kBandTitle), band) << "the band was destroyed";

  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    ShowWindow(band, SW_SHOWNOACTIVATE);
    ASSERT_TRUE(eventually([&] { return shown(band) && shown(main); }));
    const nlohmann::json geometry = geometry_of(main);

    ASSERT_TRUE(way.close(main));
    EXPECT_TRUE(eventually([&] { return !shown(main) && !shown(band); }))
        << "main shown: " << shown(main) << ", band shown: " << shown(band);
    EXPECT_EQ(program.window(kMainTitle), main) << "the main window was destroyed";
    EXPECT_EQ(program.window(kBandTitle), band) << "the band was destroyed";
    EXPECT_EQ(stored_geometry(program), std::optional(geometry));

    click_tray_icon(tray);
    EXPECT_TRUE(eventually([&] { return shown(main); }));
    EXPECT_FALSE(shown(band));
  }
}

// The band's grip, double-clicked, has its page ask for the main window.
TEST(ShellWindows, TheBandsRestoreBringsBackTheMainWindow) {
  StandinProgram program;
  wait_until_loaded(program);
  HWND main = program.window(kMainTitle);
  HWND band = program.window(kBandTitle);
  ASSERT_TRUE(main && band);
  ASSERT_TRUE(eventually([&] { return shown(main); }));

  ASSERT_TRUE(program.call(kMainTitle, "show_band")) << program.journal_text();
  ASSERT_TRUE(eventually([&] { return shown(band) && !shown(main); }));

  const auto answer = program.call(kBandTitle, "restore_main");
  ASSERT_TRUE(answer) << program.journal_text();
  EXPECT_TRUE(answer->contains("ok")) << answer->dump();
  EXPECT_TRUE(eventually([&] { return shown(main) && !shown(band); }))
      << "main shown: " << shown(main) << ", band shown: " << shown(band);
}

// A window comes up with its page, not empty before it: the main window waits for its page's
// first navigation to complete.
TEST(ShellWindows, TheMainWindowShowsOnceItsPageHasLoaded) {
  using Clock = std::chrono::steady_clock;
  StandinProgram program({.env = {{kHoldNavigation, "1"}}});
  // The shell's 3 s limit starts just before its first call on the runtime: the page is released
  // well before the limit could show the window, which must come up before the limit would.
  ASSERT_TRUE(program.wait_for(line_of("environment"))) << program.journal_text();
  const auto limit_ends = Clock::now() + 2900ms;
  ASSERT_TRUE(program.wait_for(line_of("held", {kMainTitle, kMainPage}))) << program.journal_text();
  HWND main = program.window(kMainTitle);
  ASSERT_TRUE(main);

  const auto watch = std::min<Clock::duration>(1s, limit_ends - 1400ms - Clock::now());
  if (watch < 300ms) GTEST_SKIP() << "the program took too long to start to tell its page from its time limit";
  EXPECT_TRUE(throughout([&] { return !shown(main); }, std::chrono::duration_cast<std::chrono::milliseconds>(watch)))
      << "shown while its page was still loading";

  ASSERT_EQ(program.send({"release", kMainTitle}), true);
  EXPECT_TRUE(eventually([&] { return shown(main); },
                         std::chrono::duration_cast<std::chrono::milliseconds>(limit_ends - Clock::now())))
      << "not shown by its page's completion";
  const auto lines = program.journal();
  const std::size_t completed = index_of(lines, line_of("completed", {kMainTitle, kMainPage, "1"}));
  const std::size_t visible = index_of(lines, line_of("visible", {kMainTitle, "1"}));
  ASSERT_LT(completed, lines.size()) << program.journal_text();
  EXPECT_LT(completed, visible) << program.journal_text();
}

// A page that never completes keeps its window away for at most the shell's limit (3 s).
TEST(ShellWindows, TheMainWindowShowsAfterAWhileWhenItsPageNeverCompletes) {
  StandinProgram program({.env = {{kHoldNavigation, "1"}}});
  std::optional<std::chrono::steady_clock::time_point> environment_seen, shown_at;
  ASSERT_TRUE(eventually(
      [&] {
        const auto now = std::chrono::steady_clock::now();
        if (!environment_seen && program.count(line_of("environment"))) environment_seen = now;
        HWND main = program.window(kMainTitle);
        if (main && shown(main)) shown_at = now;
        return shown_at.has_value();
      },
      30s))
      << program.journal_text();
  ASSERT_TRUE(environment_seen) << program.journal_text();

  EXPECT_GE(*shown_at - program.started(), 2500ms) << "shown before the limit, with its page unfinished";
  // From the shell's start, which its first call on the runtime follows closely.
  EXPECT_LE(*shown_at - *environment_seen, 10s);
  EXPECT_EQ(program.count(line_of("completed", {kMainTitle})), 0u) << program.journal_text();
}

}  // namespace
}  // namespace kitefin
