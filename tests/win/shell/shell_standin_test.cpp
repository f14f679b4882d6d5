// The Windows shell (kitefin.exe in desktop mode) against the stand-in WebView2 runtime: what
// it asks of the runtime at start, how its web views are set up and how it answers the pages'
// calls and requests.

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include <gtest/gtest.h>

#include "lib/platform/win_text.h"
#include "shell/page_bridge_script.h"
#include "shell/win/bridge_script.h"
#include "standin_program.h"

namespace kitefin {
namespace {

using testing::index_of;
using testing::JournalLine;
using testing::kBandPage;
using testing::kBandTitle;
using testing::kMainPage;
using testing::kMainTitle;
using testing::kOk;
using testing::line_of;
using testing::StandinProgram;
using testing::wait_until_loaded;

// A page's call as the bridge script sends it: a command that needs no network and answers null.
std::string db_get_call(int id) {
  return R"({"kind":"invoke","id":)" + std::to_string(id) +
         R"(,"command":"db_get","args":{"key":"nothing"}})";
}

std::string answer_of(int id) { return R"({"id":)" + std::to_string(id) + R"(,"ok":null})"; }

// The value of header `name` in a `resource` line's headers field ("Name: value|Name: value").
std::optional<std::string> header(const JournalLine& resource, std::string_view name) {
  std::string_view rest = resource.at(4);
  while (!rest.empty()) {
    const auto bar = rest.find('|');
    const std::string_view one = rest.substr(0, bar);
    if (one.starts_with(name) && one.substr(name.size()).starts_with(": ")) {
      return std::string(one.substr(name.size() + 2));
    }
    rest = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
  }
  return std::nullopt;
}

// Each setting the shell put on the view of window `title`, by name, with the value it put last.
std::map<std::string, std::string> settings_of(const StandinProgram& program, std::string_view title) {
  std::map<std::string, std::string> settings;
  for (const JournalLine& line : program.journal()) {
    if (line.size() < 3 || line[0] != "settings" || line[1] != title) continue;
    const auto equals = line[2].find('=');
    settings[line[2].substr(0, equals)] = equals == std::string::npos ? "" : line[2].substr(equals + 1);
  }
  return settings;
}

TEST(ShellOnStandin, StartsOneEnvironmentInTheDataDirectoryAndLoadsBothPagesFromTheOwnOrigin) {
  StandinProgram program;
  const std::string web_data = narrow((program.data_dir() / "webview").wstring());
  ASSERT_TRUE(program.wait_for(line_of("environment", {web_data, kOk}))) << program.journal_text();

  for (const auto& [title, page] : {std::pair{kMainTitle, kMainPage}, std::pair{kBandTitle, kBandPage}}) {
    SCOPED_TRACE(title);
    EXPECT_TRUE(program.wait_for(line_of("controller", {title, kOk}))) << program.journal_text();
    const auto resource = program.wait_for(line_of("resource", {title, page}));
    ASSERT_TRUE(resource) << program.journal_text();
    EXPECT_EQ(resource->at(3), "200");
    EXPECT_TRUE(header(*resource, "Content-Type").value_or("").starts_with("text/html")) << resource->at(4);
    EXPECT_GT(std::stoul(resource->at(5)), 0u) << "the page's bytes";
    EXPECT_TRUE(program.wait_for(line_of("completed", {title, page, "1"}))) << program.journal_text();

    // The bridge (the shared client and this shell's adapter, whole) must be in place before
    // the page's own scripts run.
    const auto lines = program.journal();
    const std::size_t script = index_of(lines, line_of("script", {title}));
    const std::size_t navigate = index_of(lines, line_of("navigate", {title, page}));
    EXPECT_LT(navigate, lines.size()) << program.journal_text();
    EXPECT_LT(script, navigate) << program.journal_text();
    ASSERT_LT(script, lines.size());
    EXPECT_EQ(lines[script].at(2), std::to_string(page_bridge_script(win::kBridgeAdapter).size()));
  }
  // Each view is shown exactly when its window is (the band starts hidden).
  for (const char* title : {kMainTitle, kBandTitle}) {
    SCOPED_TRACE(title);
    HWND window = program.window(title);
    ASSERT_TRUE(window);
    EXPECT_TRUE(testing::eventually([&] {
      const auto lines = program.journal();
      const auto last = std::find_if(lines.rbegin(), lines.rend(), line_of("visible", {title}));
      return last != lines.rend() && last->at(2) == (IsWindowVisible(window) ? "1" : "0");
    })) << program.journal_text();
  }
  EXPECT_EQ(program.count(line_of("environment")), 1u) << program.journal_text();
  EXPECT_EQ(program.count(line_of("controller")), 2u) << program.journal_text();
}

TEST(ShellOnStandin, AnswersACallFromItsOwnPageInTheWindowItCameFrom) {
  StandinProgram program;
  wait_until_loaded(program);

  for (const auto& [title, page, id] : {std::tuple{kMainTitle, kMainPage, 7}, std::tuple{kBandTitle, kBandPage, 8}}) {
    SCOPED_TRACE(title);
    ASSERT_EQ(program.send({"message", title, page, db_get_call(id)}), true);
    EXPECT_TRUE(program.wait_for(line_of("post", {title, answer_of(id)}))) << program.journal_text();
  }
}

TEST(ShellOnStandin, LeavesACallFromAForeignSourceUnanswered) {
  StandinProgram program;
  wait_until_loaded(program);

  ASSERT_EQ(program.send({"message", kMainTitle, "https://evil.example/", db_get_call(7)}), true);
  ASSERT_EQ(program.send({"message", kMainTitle, kMainPage, db_get_call(8)}), true);
  ASSERT_TRUE(program.wait_for(line_of("post", {kMainTitle, answer_of(8)}))) << program.journal_text();
  EXPECT_EQ(program.count(line_of("post", {kMainTitle, answer_of(7)})), 0u) << program.journal_text();
}

TEST(ShellOnStandin, ServesTheEmbeddedAssetsWithTheirTypesAndNothingElse) {
  struct Case {
    const char* uri;
    const char* status;
    std::optional<std::string> type;  // none: no Content-Type at all
  };
  const Case cases[] = {
      {"https://kitefin.app/app.css", "200", "text/css"},
      {"https://kitefin.app/band.js", "200", "text/javascript"},
      {"https://kitefin.app/logo.png", "200", "image/png"},
      {"https://kitefin.app/no-such-file.css", "404", std::nullopt},
      {"https://kitefin.app/../secrets.txt", "404", std::nullopt},
  };
  StandinProgram program;
  wait_until_loaded(program);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    ASSERT_EQ(program.send({"request", kMainTitle, c.uri}), true);
    const auto resource = program.wait_for(line_of("resource", {kMainTitle, c.uri}));
    ASSERT_TRUE(resource) << program.journal_text();
    EXPECT_EQ(resource->at(3), c.status);
    const auto type = header(*resource, "Content-Type");
    if (c.type) {
      EXPECT_TRUE(type.value_or("").starts_with(*c.type)) << resource->at(4);
      EXPECT_GT(std::stoul(resource->at(5)), 0u);
    } else {
      EXPECT_FALSE(type) << resource->at(4);
    }
  }
}

// A program's window, not a browser: nothing of the browser's own (status bar, zoom, keys,
// autofill, swipes, its menu) unless the developer asks for the tools.
TEST(ShellOnStandin, QuietensBothViewsAndOpensTheDevToolsOnlyWhenAsked) {
  struct Case {
    const char* name;
    std::vector<StandinProgram::Variable> env;
    std::map<std::string, std::string> expected;
  };
  const std::map<std::string, std::string> quiet{
      {"AreDevToolsEnabled", "0"},       {"IsStatusBarEnabled", "0"},
      {"IsZoomControlEnabled", "0"},     {"AreBrowserAcceleratorKeysEnabled", "0"},
      {"IsGeneralAutofillEnabled", "0"}, {"IsPasswordAutosaveEnabled", "0"},
      {"IsPinchZoomEnabled", "0"},       {"IsSwipeNavigationEnabled", "0"},
      // The stand-in cannot trim the menu (no ICoreWebView2_11): the whole menu goes.
      {"AreDefaultContextMenusEnabled", "0"},
  };
  const Case cases[] = {
      {"by default", {}, quiet},
      {"with KITEFIN_DEVTOOLS=1",
       {{"KITEFIN_DEVTOOLS", "1"}},
       {{"AreDevToolsEnabled", "1"},
        {"IsStatusBarEnabled", "0"},
        {"IsZoomControlEnabled", "0"},
        {"IsGeneralAutofillEnabled", "0"},
        {"IsPasswordAutosaveEnabled", "0"},
        {"IsPinchZoomEnabled", "0"},
        {"IsSwipeNavigationEnabled", "0"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StandinProgram program({.env = c.env});
    wait_until_loaded(program);
    for (const char* title : {kMainTitle, kBandTitle}) {
      SCOPED_TRACE(title);
      const auto settings = settings_of(program, title);
      for (const auto& [name, value] : c.expected) {
        const auto put = settings.find(name);
        EXPECT_TRUE(put != settings.end() && put->second == value)
            << name << " should be " << value << ", is " << (put == settings.end() ? "never put" : put->second);
      }
    }
  }
}

// The colour a window shows before and behind its page: the main window's follows the stored
// theme (auto: day from 06:00 to 18:00 local time, night otherwise), the band's is its own.
TEST(ShellOnStandin, PaintsEachViewsBackgroundInItsPagesColour) {
  constexpr const char* kNight = "255,14,14,17";
  constexpr const char* kDay = "255,241,235,223";
  struct Case {
    const char* stored_settings;  // nullptr: nothing stored
    std::vector<std::string> main_colours;  // any of these
  };
  const Case cases[] = {
      {R"({"theme":"night"})", {kNight}},
      {R"({"theme":"day"})", {kDay}},
      {nullptr, {kDay, kNight}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored_settings ? c.stored_settings : "no settings stored");
    StandinProgram::Setup setup;
    if (c.stored_settings) setup.store = {{"settings", c.stored_settings}};
    StandinProgram program(setup);
    const auto main = program.wait_for(line_of("background", {kMainTitle}));
    const auto band = program.wait_for(line_of("background", {kBandTitle}));
    ASSERT_TRUE(main && band) << program.journal_text();
    EXPECT_NE(std::find(c.main_colours.begin(), c.main_colours.end(), main->at(2)), c.main_colours.end())
        << main->at(2);
    EXPECT_EQ(band->at(2), "255,10,12,16");
  }
}

// Both pages, and any other page the views load, come with a policy that keeps foreign
// scripts out.
TEST(ShellOnStandin, ServesEveryPageWithAScriptPolicyOfItsOwn) {
  StandinProgram program;
  wait_until_loaded(program);
  ASSERT_EQ(program.send({"request", kMainTitle, kBandPage}), true);
  ASSERT_TRUE(program.wait_for(line_of("resource", {kMainTitle, kBandPage}))) << program.journal_text();

  std::size_t pages = 0;
  for (const JournalLine& line : program.journal()) {
    if (line[0] != "resource" || !line.at(2).ends_with(".html")) continue;
    SCOPED_TRACE(line.at(1) + " " + line.at(2));
    ++pages;
    const auto policy = header(line, "Content-Security-Policy");
    ASSERT_TRUE(policy) << line.at(4);
    EXPECT_NE(policy->find("script-src 'self'"), std::string::npos) << *policy;
  }
  EXPECT_EQ(pages, 3u) << program.journal_text();
}

}  // namespace
}  // namespace kitefin
