/*
 * Feeds argument lists to parse_command_line through one table and compares the mode it returns.
 * The port is compared just for the serve cases, and a failure prints the arguments joined by
 * blanks.
 */
#include "lib/startup/cli.h"

#include <gtest/gtest.h>

namespace kitefin {
namespace {

TEST(CommandLine, ModesAndPorts) {
  using Mode = CliRequest::Mode;
  struct Case {
    std::vector<std::string> args;
    Mode mode;
    unsigned short port;
  };
  // A serve without --port and an explicit 0 both give port 0. 65535 is the top of unsigned short
  // and 65536 one past it, so the latter must end in invalid rather than wrap to 0.
  const std::vector<Case> cases{
      {{}, Mode::desktop, 0},
      {{"serve"}, Mode::serve, 0},
      {{"serve", "--port", "0"}, Mode::serve, 0},
      {{"serve", "--port", "8080"}, Mode::serve, 8080},
      {{"serve", "--port=65535"}, Mode::serve, 65535},
      {{"--help"}, Mode::help, 0},
      {{"--version"}, Mode::version, 0},
      {{"serve", "--port"}, Mode::invalid, 0},
      {{"serve", "--port", "65536"}, Mode::invalid, 0},
      {{"serve", "--port", "-1"}, Mode::invalid, 0},
      {{"serve", "--port", "80x"}, Mode::invalid, 0},
      {{"serve", "--verbose"}, Mode::invalid, 0},
      {{"--help", "extra"}, Mode::invalid, 0},
      {{"desktop"}, Mode::invalid, 0},
#ifdef _WIN32
      {{"--self-check"}, Mode::self_check, 0},
#else
      {{"--self-check"}, Mode::invalid, 0},  // the check is of WebView2, Windows only
#endif
      {{"--self-check", "extra"}, Mode::invalid, 0},
  };
  for (const auto& c : cases) {
    const CliRequest r = parse_command_line(c.args);
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    EXPECT_EQ(r.mode, c.mode) << shown;
    if (c.mode == Mode::serve) {
      EXPECT_EQ(r.port, c.port) << shown;
    }
  }
}

}  // namespace
}  // namespace kitefin
