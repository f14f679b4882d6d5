// The shell against a runtime that lets it down: views that cannot be made send the user to
// browser mode with a word why; lost views are made again (up to twice in ten minutes), and a
// newer runtime is taken up when no window shows.

#include <algorithm>
#include <chrono>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "standin_program.h"

namespace kitefin {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::kBandPage;
using testing::kBandTitle;
using testing::kMainPage;
using testing::kMainTitle;
using testing::kOk;
using testing::line_of;
using testing::StandinProgram;
using testing::throughout;
using testing::wait_until_loaded;
using testing::window_texts;

// Reads the window's own visible state, so a window covered by others still counts as shown.
bool is_shown(HWND window) { return IsWindowVisible(window) != FALSE; }

// Searches everything printed so far, so it can be polled. The pattern ends in a newline, which
// keeps a half-written line from matching, and being static it is compiled only once.
bool serving_in_browser(StandinProgram& program) {
  static const std::regex serving(R"((^|\n)serving http://127\.0\.0\.1:\d+/\?token=[0-9a-f]+\n)");
  return std::regex_search(program.process().stdout_text(), serving);
}

// The notice telling the user the windows cannot be shown, with `words` in it; the program
// must not wait for it: browser mode serves while it is still up. Closed before returning.
void expect_browser_mode_beside_a_notice(StandinProgram& program, const std::vector<std::string>& words) {
  // Set inside the polling lambda and used after it to read, check and close the same box.
  HWND notice = nullptr;
  // A failed ASSERT returns from this helper only; the calling test goes on with its next
  // statement.
  ASSERT_TRUE(eventually([&] {
    // #32770 is the system's class for every dialog box, so the text has to pick out the right
    // one.
    for (HWND box : program.windows_of_class(L"#32770")) {
      if (window_texts(box).find("无法显示窗口") != std::string::npos) notice = box;
    }
    return notice != nullptr;
  })) << program.journal_text();
  const std::string text = window_texts(notice);
  for (const std::string& word : words) EXPECT_NE(text.find(word), std::string::npos) << word << " not in: " << text;

  // This must come before the notice is closed: a program blocked on its notice would never print
  // the line, and the wait would run out.
  EXPECT_TRUE(eventually([&] { return serving_in_browser(program); })) << program.process().stdout_text();
  EXPECT_TRUE(IsWindow(notice));
  PostMessageW(notice, WM_CLOSE, 0, 0);
  EXPECT_TRUE(eventually([&] { return !IsWindow(notice); }));
}

TEST(ShellFailures, AViewThatCannotBeMadeSendsTheUserToBrowserModeWithTheReason) {
  struct Case {
    const char* failure;
    const char* code;
  };
  const Case cases[] = {
      {"environment=0x80070005", "0x80070005"},
      {"controller=0x8007000E", "0x8007000E"},
  };
  // The failure is set through the environment at start, so each case needs a program of its own.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failure);
    StandinProgram program({.env = {{"KITEFIN_STANDIN_FAIL", c.failure}}});
    expect_browser_mode_beside_a_notice(program, {c.code});
    // The log is read afresh on each try, as the entry may come after the notice. The match is
    // case-sensitive: 0x8007000E must appear with its capital E.
    EXPECT_TRUE(eventually([&] {
      return testing::read_file(program.data_dir() / "kitefin.log").find(c.code) != std::string::npos;
    })) << testing::read_file(program.data_dir() / "kitefin.log");
  }
}

// Both windows' places, to tell that new views left them where they were.
std::vector<RECT> places(const StandinProgram& program) {
  std::vector<RECT> rects;
  for (const char* title : {kMainTitle, kBandTitle}) {
    RECT r{};
    GetWindowRect(program.window(title), &r);
    rects.push_back(r);
  }
  return rects;
}

// RECT has no operator==, hence the field-by-field comparison. Rectangles are paired by position,
// and lists of different lengths are unequal.
bool same_places(const std::vector<RECT>& a, const std::vector<RECT>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const RECT& x, const RECT& y) {
    return x.left == y.left && x.top == y.top && x.right == y.right && x.bottom == y.bottom;
  });
}

// Each window's page loaded `times` times in all.
void expect_pages_loaded(const StandinProgram& program, std::size_t times) {
  // The journal keeps the lines of earlier loads, so the count includes the first one: after one
  // loss `times` is 2.
  for (const auto& [title, page] : {std::pair{kMainTitle, kMainPage}, std::pair{kBandTitle, kBandPage}}) {
    EXPECT_TRUE(program.wait_for_count(line_of("controller", {title, kOk}), times)) << title;
    EXPECT_TRUE(program.wait_for_count(line_of("completed", {title, page, "1"}), times))
        << title << "\n" << program.journal_text();
  }
}

TEST(ShellFailures, ALostBrowserOrRendererGetsBothViewsMadeAgainInPlace) {
  // The second loss names only the main window, yet both views are expected to be made again.
  const std::vector<std::string> losses[] = {{"browser-exit"}, {"render-failure", kMainTitle}};
  for (const auto& loss : losses) {
    SCOPED_TRACE(loss[0]);
    StandinProgram program;
    wait_until_loaded(program);
    HWND main = program.window(kMainTitle);
    ASSERT_TRUE(main && eventually([&] { return is_shown(main); }));
    // Taken once the main window is up, so that its first showing cannot pass for a move.
    const auto before = places(program);

    ASSERT_EQ(program.send(loss), true);
    EXPECT_TRUE(program.wait_for_count(line_of("environment", {}), 2)) << program.journal_text();
    expect_pages_loaded(program, 2);
    // A completed load does not prove the bridge works; this call makes the round trip through the
    // new view.
    const auto answer = program.call(kMainTitle, "db_get", {{"key", "nothing"}});
    ASSERT_TRUE(answer) << "the new view's page gets no answers\n" << program.journal_text();
    EXPECT_TRUE(answer->contains("ok")) << answer->dump();

    // The wait above needed a second environment; the exact count also rules out a third.
    EXPECT_EQ(program.count(line_of("environment")), 2u) << "made again more than once\n" << program.journal_text();
    for (const char* title : {kMainTitle, kBandTitle}) {
      EXPECT_EQ(program.count(line_of("close", {title})), 1u) << "the lost view was not closed: " << title;
    }
    EXPECT_TRUE(same_places(before, places(program)));
    EXPECT_TRUE(is_shown(main));
    EXPECT_FALSE(is_shown(program.window(kBandTitle))) << "the new views brought the band up";
  }
}

TEST(ShellFailures, TheThirdLossWithinTenMinutesEndsInBrowserMode) {
  StandinProgram program;
  wait_until_loaded(program);
  // `views` is the total per window, the first included: 2 after the first loss, 3 after the
  // second.
  for (std::size_t views = 2; views <= 3; ++views) {
    ASSERT_EQ(program.send({"browser-exit"}), true);
    expect_pages_loaded(program, views);
    // The helper's EXPECTs do not stop the test; without this, the next losses would be sent to a
    // program already off course.
    if (::testing::Test::HasFailure()) return;
  }

  ASSERT_EQ(program.send({"browser-exit"}), true);
  // No words are asked for, so only the notice's own text is matched.
  expect_browser_mode_beside_a_notice(program, {});
  // One environment from the start and two remakes make 3; the third loss must not add a fourth.
  EXPECT_EQ(program.count(line_of("environment")), 3u) << program.journal_text();
}

// A newer runtime would make the views flicker as they are made again: it waits until neither
// window shows.
TEST(ShellFailures, ANewerRuntimeIsTakenUpOnceNoWindowShows) {
  struct Case {
    const char* shown;
    const char* title;
    std::function<void(StandinProgram&)> show;
    std::function<void(StandinProgram&)> hide;
  };
  // The main window comes up by itself, so its `show` does nothing. The band is brought up by a
  // call from the main page and closed with WM_CLOSE.
  const Case cases[] = {
      {"the main window", kMainTitle, [](StandinProgram&) {},
       [](StandinProgram& program) { ASSERT_TRUE(program.call(kMainTitle, "hide_to_tray")); }},
      {"the band", kBandTitle, [](StandinProgram& program) { ASSERT_TRUE(program.call(kMainTitle, "show_band")); },
       [](StandinProgram& program) { PostMessageW(program.window(kBandTitle), WM_CLOSE, 0, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    StandinProgram program;
    wait_until_loaded(program);
    HWND main = program.window(kMainTitle);
    HWND band = program.window(kBandTitle);
    ASSERT_TRUE(main && band);
    ASSERT_TRUE(eventually([&] { return is_shown(main); }));
    c.show(program);
    ASSERT_TRUE(eventually([&] { return is_shown(program.window(c.title)); }));

    ASSERT_EQ(program.send({"new-version", "131.0.2903.99"}), true);
    ASSERT_TRUE(program.call(kMainTitle, "db_get", {{"key", "nothing"}}));  // the news has reached the shell
    // That nothing happens can only be watched for a while: the count must stay at the first
    // environment for the whole second.
    EXPECT_TRUE(throughout([&] { return program.count(line_of("environment")) == 1; }, 1s))
        << "made again under the user's eyes\n" << program.journal_text();

    c.hide(program);
    // Both windows must be hidden before a second environment is due, whichever one the case had
    // up.
    ASSERT_TRUE(eventually([&] { return !is_shown(main) && !is_shown(band); }));
    EXPECT_TRUE(program.wait_for_count(line_of("environment", {}), 2)) << program.journal_text();
    expect_pages_loaded(program, 2);
    EXPECT_FALSE(is_shown(main) || is_shown(band)) << "the new views brought a window up";
  }
}

}  // namespace
}  // namespace kitefin
