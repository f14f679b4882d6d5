#include <windows.h>

#include <chrono>
#include <future>
#include <regex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "fixtures/build_paths.h"
#include "fixtures/http_client.h"
#include "fixtures/temp_dir.h"

namespace kitefin {
namespace {

using namespace std::chrono_literals;

struct OwnedHandle {
  HANDLE h = nullptr;
  ~OwnedHandle() {
    if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};

std::wstring widen(const std::string& text) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

// kitefin.exe without arguments (desktop mode) with both output streams on pipes, as a console
// or a test harness would start it; killed when the test ends.
class Program {
 public:
  explicit Program(const std::filesystem::path& data_dir) {
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    OwnedHandle out_write, err_write;
    if (!CreatePipe(&out_.h, &out_write.h, &inherit, 0) || !CreatePipe(&err_.h, &err_write.h, &inherit, 0)) {
      throw std::runtime_error("CreatePipe failed");
    }
    SetHandleInformation(out_.h, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(err_.h, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out_write.h;
    startup.hStdError = err_write.h;
    _wputenv_s(L"KITEFIN_DATA_DIR", data_dir.wstring().c_str());
    std::wstring command = L"\"" + widen(testing::kitefin_binary()) + L"\"";
    const BOOL started =
        CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info_);
    _wputenv_s(L"KITEFIN_DATA_DIR", L"");
    if (!started) throw std::runtime_error("CreateProcess failed: " + std::to_string(GetLastError()));
    stderr_text_ = std::async(std::launch::async, [this] { return read_all(err_.h); });
  }

  ~Program() {
    TerminateProcess(info_.hProcess, 1);
    WaitForSingleObject(info_.hProcess, 10000);
    CloseHandle(info_.hThread);
    CloseHandle(info_.hProcess);
  }

  // The first line of standard output, within `limit`.
  std::optional<std::string> first_line(std::chrono::milliseconds limit) {
    auto line = std::async(std::launch::async, [this] {
      std::string text;
      char c = 0;
      DWORD n = 0;
      while (ReadFile(out_.h, &c, 1, &n, nullptr) && n == 1 && c != '\n') text += c;
      return text;
    });
    if (line.wait_for(limit) != std::future_status::ready) return std::nullopt;
    return line.get();
  }

  // The exit status once the program has ended by itself within `limit`.
  std::optional<DWORD> exit_code(std::chrono::milliseconds limit) {
    if (WaitForSingleObject(info_.hProcess, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(info_.hProcess, &code);
    return code;
  }

  DWORD id() const { return info_.dwProcessId; }

  // Standard error so far: everything once the program has ended.
  std::string stderr_after_exit() {
    TerminateProcess(info_.hProcess, 1);
    WaitForSingleObject(info_.hProcess, 10000);
    return stderr_text_.wait_for(10s) == std::future_status::ready ? stderr_text_.get() : "";
  }

 private:
  static std::string read_all(HANDLE pipe) {
    std::string text;
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(pipe, buffer, sizeof(buffer), &n, nullptr) && n > 0) text.append(buffer, n);
    return text;
  }

  OwnedHandle out_, err_;
  PROCESS_INFORMATION info_{};
  std::future<std::string> stderr_text_;
};

TEST(MissingWebView2Runtime, NamesTheRuntimeThenServesThePagesLikeServe) {
  testing::TempDir data;
  Program program(data.path());

  const auto line = program.first_line(60s);
  ASSERT_TRUE(line) << "no serving line";
  std::smatch address;
  ASSERT_TRUE(std::regex_match(*line, address, std::regex(R"(serving http://127\.0\.0\.1:(\d+)/\?token=[0-9a-f]{32}\r?)")))
      << *line;
  const auto port = static_cast<unsigned short>(std::stoi(address[1]));
  const auto page = testing::http_call(port, {});
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("<html"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(data.path() / "kitefin.db")) << "the data directory is the one given";

  const std::string notice = program.stderr_after_exit();
  EXPECT_NE(notice.find("Microsoft Edge WebView2 Runtime"), std::string::npos) << notice;
  EXPECT_NE(notice.find("https://"), std::string::npos) << "says where to get it: " << notice;
}

// The tray's window of a program, as the installer finds it: by class name.
HWND tray_window_of(DWORD process) {
  for (HWND w = nullptr; (w = FindWindowExW(nullptr, w, L"kitefin.tray", nullptr));) {
    DWORD owner = 0;
    GetWindowThreadProcessId(w, &owner);
    if (owner == process) return w;
  }
  return nullptr;
}

TEST(MissingWebView2Runtime, TheFallbackKeepsItsTrayAndOneProgramPerDataDirectory) {
  testing::TempDir data;
  Program first(data.path());
  ASSERT_TRUE(first.first_line(60s)) << "no serving line";
  HWND tray = nullptr;
  for (auto deadline = std::chrono::steady_clock::now() + 20s; !tray && std::chrono::steady_clock::now() < deadline;) {
    tray = tray_window_of(first.id());
    if (!tray) std::this_thread::sleep_for(50ms);
  }
  ASSERT_NE(tray, nullptr) << "no tray window";

  // A second start finds the first and leaves without a server of its own.
  Program second(data.path());
  EXPECT_EQ(second.exit_code(60s), std::optional<DWORD>(0));
  EXPECT_EQ(second.first_line(1s).value_or(""), "") << "the second start served the pages too";
  EXPECT_EQ(first.exit_code(0ms), std::nullopt) << "the first keeps running";

  // What the installer does before it replaces the program.
  PostMessageW(tray, WM_CLOSE, 0, 0);
  EXPECT_EQ(first.exit_code(30s), std::optional<DWORD>(0));
}

}  // namespace
}  // namespace kitefin
