// The real program in browser mode, as a separate process.
#include <signal.h>

#include <fstream>
#include <regex>

#include <gtest/gtest.h>

#include "fixtures/build_paths.h"
#include "fixtures/child_process.h"
#include "fixtures/fs_faults.h"
#include "fixtures/http_client.h"
#include "fixtures/temp_dir.h"

namespace kitefin {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::ipc_call;
using testing::TempDir;

// What a client needs to reach a running program, taken from the line it prints at startup.
struct Served {
  unsigned short port = 0;
  std::string token;
};

// Gives nullopt when there was no line or when it differs from the expected form in any way. The
// whole line must match, including a token of exactly 32 lower-case hex digits.
std::optional<Served> parse_announce(const std::optional<std::string>& line) {
  static const std::regex pattern(R"(^serving http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{32})$)");
  std::smatch m;
  if (!line || !std::regex_match(*line, m, pattern)) return std::nullopt;
  return Served{static_cast<unsigned short>(std::stoi(m[1])), m[2]};
}

// Points the program at a temporary data directory, so a test run does not touch the user's own
// store.
std::vector<std::string> data_env(const TempDir& home) { return {"XDG_DATA_HOME=" + home.path().string()}; }

TEST(ServeProcess, AnnouncesServesTheStoreAndQuitsWithStatusZero) {
  TempDir home;
  // Port 0 lets the system pick a free port, so the real number has to be read from the announced
  // line.
  ChildProcess app({testing::kitefin_binary(), "serve", "--port", "0"}, data_env(home));
  auto served = parse_announce(app.read_line(20s));
  ASSERT_TRUE(served) << app.stderr_text();

  // A key that was never written reads as null, not as an error.
  EXPECT_EQ(ipc_call(served->port, served->token, "db_get", R"({"key":"settings"})").body, R"({"ok":null})");
  // The stored value is itself JSON text sent as a string, which is why its quotes are escaped. It
  // must come back as the same string, not as an object.
  EXPECT_EQ(ipc_call(served->port, served->token, "db_set", R"({"key":"settings","value":"{\"theme\":\"dark\"}"})").body,
            R"({"ok":null})");
  EXPECT_EQ(ipc_call(served->port, served->token, "db_get", R"({"key":"settings"})").body,
            R"({"ok":"{\"theme\":\"dark\"}"})");
  EXPECT_TRUE(std::filesystem::exists(home.path() / "com.kitefin.orla" / "kitefin.db"));

  // Window commands must also answer with success in browser mode.
  for (const char* command : {"set_always_on_top", "show_band", "restore_main", "hide_to_tray", "minimize_window",
                              "toggle_dock_edge"}) {
    // Only set_always_on_top is given an argument; the others get an empty object.
    const std::string body = std::string(command) == "set_always_on_top" ? R"({"pinned":false})" : "{}";
    EXPECT_EQ(ipc_call(served->port, served->token, command, body, "band").body, R"({"ok":null})") << command;
  }
  EXPECT_EQ(ipc_call(served->port, served->token, "resize_band", R"({"height":70})").body, R"({"ok":null})");

  // The answer has to reach the caller before the process ends, so quitting cannot cut the
  // connection at once.
  EXPECT_EQ(ipc_call(served->port, served->token, "quit_app", "{}").body, R"({"ok":null})");
  EXPECT_EQ(app.wait(10s), 0);
}

TEST(ServeProcess, EachRunHasItsOwnTokenAndATerminateSignalEndsCleanly) {
  TempDir home;
  ChildProcess first({testing::kitefin_binary(), "serve"}, data_env(home));
  // Uses the same data directory as the first process, and the joined --port=0 spelling of the
  // option.
  ChildProcess second({testing::kitefin_binary(), "serve", "--port=0"}, data_env(home));
  auto a = parse_announce(first.read_line(20s));
  auto b = parse_announce(second.read_line(20s));
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->token, b->token);
  EXPECT_NE(a->port, b->port);
  // Two copies share one store file.
  ipc_call(a->port, a->token, "db_set", R"({"key":"k","value":"from first"})");
  // The value was written through the first process and is read through the second, so neither may
  // rely on a private copy.
  EXPECT_EQ(ipc_call(b->port, b->token, "db_get", R"({"key":"k"})").body, R"({"ok":"from first"})");
  // Each process gets a different signal, and both must exit with status zero.
  first.signal(SIGTERM);
  second.signal(SIGINT);
  EXPECT_EQ(first.wait(10s), 0);
  EXPECT_EQ(second.wait(10s), 0);
}

TEST(ServeProcess, FatalStartupProblemsGoToStandardError) {
  TempDir home;
  const auto data_dir = home.path() / "com.kitefin.orla";

  {  // invalid configuration file
    std::filesystem::create_directories(data_dir);
    // The JSON is cut off after the key, so parsing fails, and the error must name the full path
    // of the file.
    std::ofstream(data_dir / "config.json") << "{\"origins\": ";
    ChildProcess app({testing::kitefin_binary(), "serve"}, data_env(home));
    auto status = app.wait(20s);
    // An empty status means the process did not exit in time, which would be a program that kept
    // running despite the problem.
    ASSERT_TRUE(status.has_value());
    EXPECT_NE(*status, 0);
    EXPECT_NE(app.stderr_text().find((data_dir / "config.json").string()), std::string::npos) << app.stderr_text();
    // Clears the path so that the next block can put a plain file there.
    std::filesystem::remove_all(data_dir);
  }
  {  // a file where the data directory belongs
    std::ofstream(data_dir) << "in the way";
    ChildProcess app({testing::kitefin_binary(), "serve"}, data_env(home));
    auto status = app.wait(20s);
    ASSERT_TRUE(status.has_value());
    EXPECT_NE(*status, 0);
    EXPECT_NE(app.stderr_text().find("初始化 SQLite 失败"), std::string::npos) << app.stderr_text();
    // Both the general SQLite message and the underlying cause, the directory that could not be
    // created, must appear.
    EXPECT_NE(app.stderr_text().find("创建数据目录失败: "), std::string::npos) << app.stderr_text();
  }
  {  // no data directory at all
    // Both variables are set to empty strings, which leaves no base from which to derive a data
    // directory.
    ChildProcess app({testing::kitefin_binary(), "serve"}, {"XDG_DATA_HOME=", "HOME="});
    auto status = app.wait(20s);
    ASSERT_TRUE(status.has_value());
    EXPECT_NE(*status, 0);
    EXPECT_NE(app.stderr_text().find("无法获取 app data 目录"), std::string::npos) << app.stderr_text();
  }
}

TEST(ServeProcess, AnUnwritableDataDirectoryIsAClearMessageAndAFailedStart) {
  TempDir home;
  const auto data_dir = home.path() / "com.kitefin.orla";
  std::filesystem::create_directories(data_dir);
  // Declared after home and therefore destroyed before it, so the read-only state is dealt with
  // before the temporary directory goes away.
  testing::ReadOnlyPaths read_only({data_dir});
  if (!read_only.active()) GTEST_SKIP() << "cannot make a directory read-only here";
  ChildProcess app({testing::kitefin_binary(), "serve"}, data_env(home));
  auto status = app.wait(20s);
  ASSERT_TRUE(status.has_value());
  // Exactly 1, which keeps a failed start distinct from the 2 returned for a bad command line.
  EXPECT_EQ(*status, 1) << app.stderr_text();
  EXPECT_NE(app.stderr_text().find("数据目录只读，无法保存任何数据: " + data_dir.string()), std::string::npos)
      << app.stderr_text();
}

TEST(ServeProcess, CommandLine) {
  // A port that is not a number ends the program with status 2 and a usage text, before anything
  // is served.
  ChildProcess bad({testing::kitefin_binary(), "serve", "--port", "x"});
  EXPECT_EQ(bad.wait(10s), 2);
  EXPECT_NE(bad.stderr_text().find("usage"), std::string::npos);

  ChildProcess version({testing::kitefin_binary(), "--version"});
  // The full line is compared, so this text has to change together with the program's version.
  EXPECT_EQ(version.read_line(10s), "kitefin 1.5.0");
  EXPECT_EQ(version.wait(10s), 0);
}

}  // namespace
}  // namespace kitefin
