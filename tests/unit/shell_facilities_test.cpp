/*
 * Checks what the program asks of the desktop: opening web links and starting at login. The pure
 * functions, check_web_url and autostart_entry_text, are tested on their own first. The commands
 * are then run through a registry with a launcher that only records URLs and an autostart entry
 * inside a temporary directory, so no browser opens and the user's settings stay untouched.
 */
#include "lib/desktop/shell_facilities.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/temp_dir.h"

namespace kitefin {
namespace {

namespace fs = std::filesystem;

using testing::read_file;
using testing::TempDir;

TEST(WebUrlTest, OnlyHttpAndHttpsPass) {
  // The scheme is matched without regard to case, as the last URL shows.
  for (const char* url : {"https://finance.example.com/a?b=1", "http://127.0.0.1:8080/", "HTTPS://EXAMPLE.COM"}) {
    EXPECT_TRUE(check_web_url(url)) << url;
  }
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "ftp://example.com", "https://", "",
                          "/usr/bin/xterm", "mailto:a@b.c", "https://a.com/\nx", "smb://host/share"}) {
    auto checked = check_web_url(url);
    ASSERT_FALSE(checked) << url;
    // rfind with position 0 tests for a prefix, so more detail may follow the message.
    EXPECT_EQ(checked.error().rfind("只能打开 http/https 链接", 0), 0u);
  }
}

TEST(AutostartTest, EntryStartsTheBinaryWithoutArguments) {
  const std::string text = autostart_entry_text("/opt/kitefin/bin/kitefin");
  EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
  EXPECT_NE(text.find("\nType=Application\n"), std::string::npos);
  EXPECT_NE(text.find("\nExec=\"/opt/kitefin/bin/kitefin\"\n"), std::string::npos);
  // Reserved characters are escaped twice: once for Exec, once for the string value.
  EXPECT_NE(autostart_entry_text("/home/a b/$x\"/kitefin").find(R"(Exec="/home/a b/\\$x\\"/kitefin")"),
            std::string::npos);
}

TEST(AutostartTest, EnableDisableRoundTripThroughCommands) {
  TempDir dir;
  // Neither config nor autostart exists yet, so enabling has to create both levels.
  const fs::path entry = dir.path() / "config" / "autostart" / "kitefin.desktop";
  Autostart autostart(entry, "/usr/bin/kitefin");
  std::vector<std::string> launched;
  CommandRegistry registry;
  register_shell_facilities(
      registry, [&](const std::string& url) -> Result<void> { return launched.push_back(url), Result<void>{}; },
      autostart);
  auto call = [&](const char* name, Json args = Json::object()) {
    return registry.find(name)->sync(args, CallContext{});
  };

  EXPECT_EQ(*call("plugin:autostart|is_enabled"), false);
  ASSERT_TRUE(call("plugin:autostart|enable"));
  EXPECT_EQ(*call("plugin:autostart|is_enabled"), true);
  // The file must hold exactly the generated entry text, which ties the command to the function
  // tested above.
  EXPECT_EQ(read_file(entry), autostart_entry_text("/usr/bin/kitefin"));
  ASSERT_TRUE(call("plugin:autostart|disable"));
  EXPECT_EQ(*call("plugin:autostart|is_enabled"), false);
  EXPECT_TRUE(call("plugin:autostart|disable"));  // already off is fine

  EXPECT_TRUE(call("plugin:opener|open_url", {{"url", "https://example.com/news/1"}}));
  auto rejected = call("plugin:opener|open_url", {{"url", "file:///etc/passwd"}});
  ASSERT_FALSE(rejected);
  EXPECT_FALSE(call("plugin:opener|open_url", Json::object()));  // url missing
  // The refused URL and the call without one must not reach the launcher, so only the valid link
  // is recorded.
  EXPECT_EQ(launched, (std::vector<std::string>{"https://example.com/news/1"}));
}

TEST(AutostartTest, EnableReportsUnwritableDirectory) {
  TempDir dir;
  // A regular file in the middle of the path makes creating the directory fail whatever the user's
  // permissions are.
  std::ofstream(dir.path() / "blocker") << "a file where the directory should be";
  Autostart autostart(dir.path() / "blocker" / "autostart" / "kitefin.desktop", "/usr/bin/kitefin");
  auto enabled = autostart.enable();
  ASSERT_FALSE(enabled);
  EXPECT_EQ(enabled.error().rfind("无法创建自启动目录", 0), 0u);
  // A failed enable must not leave autostart reported as on.
  EXPECT_FALSE(autostart.is_enabled());
}

}  // namespace
}  // namespace kitefin
