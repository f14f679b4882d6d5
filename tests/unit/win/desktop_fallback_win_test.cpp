#include <chrono>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "fixtures/build_paths.h"
#include "fixtures/http_client.h"
#include "fixtures/temp_dir.h"
#include "fixtures/win_process.h"
#include "lib/win_text.h"

namespace kitefin {
namespace {

using namespace std::chrono_literals;

TEST(MissingWebView2Runtime, NamesTheRuntimeThenServesThePagesLikeServe) {
  testing::TempDir data;
  // kitefin.exe in desktop mode, started as a console or a test harness would.
  testing::WinProcess program(testing::kitefin_binary(), {{"KITEFIN_DATA_DIR", narrow(data.path().wstring())}});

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

  program.kill();
  program.wait_output_end(10s);
  const std::string notice = program.stderr_text();
  EXPECT_NE(notice.find("Microsoft Edge WebView2 Runtime"), std::string::npos) << notice;
  EXPECT_NE(notice.find("https://"), std::string::npos) << "says where to get it: " << notice;
}

}  // namespace
}  // namespace kitefin
