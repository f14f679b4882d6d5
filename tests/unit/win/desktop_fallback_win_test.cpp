/*
 * Runs the built program where the WebView2 runtime is missing and checks what remains usable.
 * Each test starts it as a separate process with its own temporary data directory, then judges it
 * by its output, exit code, files and tray window. The first output line tells that the server is
 * up, so tests wait for it before they go on.
 */
#include <chrono>
#include <regex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "fixtures/build_paths.h"
#include "fixtures/http_client.h"
#include "fixtures/temp_dir.h"
#include "fixtures/win_process.h"
#include "lib/platform/win_text.h"

namespace kitefin {
namespace {

using namespace std::chrono_literals;

// kitefin.exe in desktop mode (wine has no WebView2 runtime), started as a console or a test
// harness would.
testing::WinProcess start_program(const testing::TempDir& data, const std::vector<std::string>& args = {}) {
  return testing::WinProcess(testing::kitefin_binary(), {{"KITEFIN_DATA_DIR", narrow(data.path().wstring())}}, args);
}

TEST(MissingWebView2Runtime, NamesTheRuntimeThenServesThePagesLikeServe) {
  testing::TempDir data;
  auto program = start_program(data);

  const auto line = program.first_line(60s);
  ASSERT_TRUE(line) << "no serving line";
  std::smatch address;
  // Captures the port, which is not known beforehand. The token is 32 hex digits, and \r? allows
  // for the Windows line ending.
  ASSERT_TRUE(std::regex_match(*line, address, std::regex(R"(serving http://127\.0\.0\.1:(\d+)/\?token=[0-9a-f]{32}\r?)")))
      << *line;
  const auto port = static_cast<unsigned short>(std::stoi(address[1]));
  const auto page = testing::http_call(port, {});
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("<html"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(data.path() / "kitefin.db")) << "the data directory is the one given";

  program.kill();
  // The text is read only after the pipes have closed, so the notice is complete.
  program.wait_output_end(10s);
  const std::string notice = program.stderr_text();
  EXPECT_NE(notice.find("Microsoft Edge WebView2 Runtime"), std::string::npos) << notice;
  EXPECT_NE(notice.find("https://"), std::string::npos) << "says where to get it: " << notice;
  EXPECT_NE(testing::read_file(data.path() / "kitefin.log").find("WebView2 Runtime"), std::string::npos)
      << "a GUI program's console is nowhere: the log says it too";
}

// The tray's window of a program, as the installer finds it: by class name.
HWND tray_window_of(DWORD process) {
  // Passing the last window found resumes the search behind it. Other programs may have a tray
  // window of the same class, so the owning process decides.
  for (HWND w = nullptr; (w = FindWindowExW(nullptr, w, L"kitefin.tray", nullptr));) {
    DWORD owner = 0;
    GetWindowThreadProcessId(w, &owner);
    if (owner == process) return w;
  }
  return nullptr;
}

TEST(MissingWebView2Runtime, TheFallbackKeepsItsTrayAndOneProgramPerDataDirectory) {
  testing::TempDir data;
  auto first = start_program(data);
  ASSERT_TRUE(first.first_line(60s)) << "no serving line";
  HWND tray = nullptr;
  // The tray window may appear later than the serving line, so it is polled for, every 50 ms for
  // up to 20 s.
  for (auto deadline = std::chrono::steady_clock::now() + 20s; !tray && std::chrono::steady_clock::now() < deadline;) {
    tray = tray_window_of(first.id());
    if (!tray) std::this_thread::sleep_for(50ms);
  }
  ASSERT_NE(tray, nullptr) << "no tray window";

  // A second start finds the first and leaves without a server of its own.
  auto second = start_program(data);
  EXPECT_EQ(second.wait(60s), std::optional<unsigned long>(0));
  ASSERT_TRUE(second.wait_output_end(10s));
  EXPECT_EQ(second.stdout_text(), "") << "the second start served the pages too";
  // A wait of zero only asks; nullopt means that the process has not ended.
  EXPECT_EQ(first.wait(0ms), std::nullopt) << "the first keeps running";

  // What the installer does before it replaces the program.
  PostMessageW(tray, WM_CLOSE, 0, 0);
  // Exit code 0 shows an orderly quit after the close message, not a killed process.
  EXPECT_EQ(first.wait(30s), std::optional<unsigned long>(0));
}

TEST(SelfCheck, WithoutTheRuntimeItSaysSoAndFails) {
  testing::TempDir data;
  auto check = start_program(data, {"--self-check"});
  // The exit code alone tells a script that the check failed; the report carries the reason.
  EXPECT_EQ(check.wait(30s), std::optional<unsigned long>(1));
  ASSERT_TRUE(check.wait_output_end(10s));
  const std::string report = check.stdout_text();
  EXPECT_NE(report.find("失败  WebView2 Runtime"), std::string::npos) << report;
  EXPECT_NE(report.find("没有找到 Microsoft Edge WebView2 Runtime"), std::string::npos) << report;
  EXPECT_NE(report.find("结果: 未通过"), std::string::npos) << report;
  EXPECT_EQ(testing::read_file(data.path() / "self-check.txt"), report) << "the same report where a user finds it";
}

}  // namespace
}  // namespace kitefin
