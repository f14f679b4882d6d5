// The Windows shell (kitefin.exe in desktop mode) against the stand-in WebView2 runtime: what
// it asks of the runtime at start, how it answers the pages' calls and requests, and how it
// copes when the runtime fails.

#include <algorithm>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include <gtest/gtest.h>

#include "lib/win_text.h"
#include "standin_program.h"

namespace kitefin {
namespace {

using testing::JournalLine;
using testing::line_of;
using testing::StandinProgram;

constexpr const char* kMain = "kitefin";
constexpr const char* kBand = "kitefin 挂件";
constexpr const char* kIndex = "https://kitefin.app/index.html";
constexpr const char* kBandPage = "https://kitefin.app/band.html";
constexpr const char* kOk = "0x00000000";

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

std::size_t index_of(const std::vector<JournalLine>& lines, const testing::LineTest& test) {
  return static_cast<std::size_t>(std::find_if(lines.begin(), lines.end(), test) - lines.begin());
}

// Both windows' pages loaded, so their views take messages and requests.
void wait_until_loaded(const StandinProgram& program) {
  for (const auto& [title, page] : {std::pair{kMain, kIndex}, std::pair{kBand, kBandPage}}) {
    ASSERT_TRUE(program.wait_for(line_of("completed", {title, page, "1"}))) << title << "\n" << program.journal_text();
  }
}

TEST(ShellOnStandin, StartsOneEnvironmentInTheDataDirectoryAndLoadsBothPagesFromTheOwnOrigin) {
  StandinProgram program;
  const std::string web_data = narrow((program.data_dir() / "webview").wstring());
  ASSERT_TRUE(program.wait_for(line_of("environment", {web_data, kOk}))) << program.journal_text();

  for (const auto& [title, page] : {std::pair{kMain, kIndex}, std::pair{kBand, kBandPage}}) {
    SCOPED_TRACE(title);
    EXPECT_TRUE(program.wait_for(line_of("controller", {title, kOk}))) << program.journal_text();
    const auto resource = program.wait_for(line_of("resource", {title, page}));
    ASSERT_TRUE(resource) << program.journal_text();
    EXPECT_EQ(resource->at(3), "200");
    EXPECT_TRUE(header(*resource, "Content-Type").value_or("").starts_with("text/html")) << resource->at(4);
    EXPECT_GT(std::stoul(resource->at(5)), 0u) << "the page's bytes";
    EXPECT_TRUE(program.wait_for(line_of("completed", {title, page, "1"}))) << program.journal_text();

    // The bridge must be in place before the page's own scripts run.
    const auto lines = program.journal();
    const std::size_t script = index_of(lines, line_of("script", {title}));
    const std::size_t navigate = index_of(lines, line_of("navigate", {title, page}));
    EXPECT_LT(navigate, lines.size()) << program.journal_text();
    EXPECT_LT(script, navigate) << program.journal_text();
  }
  // Each view is shown exactly when its window is (the band starts hidden).
  for (const char* title : {kMain, kBand}) {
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

  for (const auto& [title, page, id] : {std::tuple{kMain, kIndex, 7}, std::tuple{kBand, kBandPage, 8}}) {
    SCOPED_TRACE(title);
    ASSERT_EQ(program.send({"message", title, page, db_get_call(id)}), true);
    EXPECT_TRUE(program.wait_for(line_of("post", {title, answer_of(id)}))) << program.journal_text();
  }
}

TEST(ShellOnStandin, LeavesACallFromAForeignSourceUnanswered) {
  StandinProgram program;
  wait_until_loaded(program);

  ASSERT_EQ(program.send({"message", kMain, "https://evil.example/", db_get_call(7)}), true);
  ASSERT_EQ(program.send({"message", kMain, kIndex, db_get_call(8)}), true);
  ASSERT_TRUE(program.wait_for(line_of("post", {kMain, answer_of(8)}))) << program.journal_text();
  EXPECT_EQ(program.count(line_of("post", {kMain, answer_of(7)})), 0u) << program.journal_text();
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
    ASSERT_EQ(program.send({"request", kMain, c.uri}), true);
    const auto resource = program.wait_for(line_of("resource", {kMain, c.uri}));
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

TEST(ShellOnStandin, ReloadsAPageWhoseRendererDied) {
  StandinProgram program;
  wait_until_loaded(program);

  ASSERT_EQ(program.send({"render-failure", kBand}), true);
  EXPECT_TRUE(program.wait_for(line_of("process-failed", {kBand, "1"}))) << program.journal_text();
  EXPECT_TRUE(program.wait_for(line_of("reload", {kBand}))) << program.journal_text();
  EXPECT_TRUE(program.wait_for_count(line_of("completed", {kBand, kBandPage, "1"}), 2)) << program.journal_text();
  EXPECT_EQ(program.count(line_of("reload", {kMain})), 0u) << "only the failed page reloads\n" << program.journal_text();
}

}  // namespace
}  // namespace kitefin
