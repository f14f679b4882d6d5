/*
 * Parses the command line and runs the chosen mode. Help, version and invalid input are answered
 * before the core starts; the other modes receive the started core and supply the exit status. An
 * invalid command line exits with 2, a core that cannot start with 1.
 */
#include <iostream>
#include <string>
#include <vector>

#include "app/command_table.h"
#include "lib/platform/console.h"
#include "lib/platform/file_size_limit.h"
#include "lib/startup/cli.h"
#include "lib/startup/startup.h"
#include "shell/desktop_app.h"
#include "shell/serve/serve_app.h"
#ifdef _WIN32
#include "shell/win/self_check.h"
#endif

int main(int argc, char** argv) {
  using kitefin::CliRequest;
  // Comes before the first print, since help and version write to the standard streams.
  kitefin::connect_standard_streams();
  const CliRequest request = kitefin::parse_command_line(std::vector<std::string>(argv + 1, argv + argc));
  switch (request.mode) {
    case CliRequest::Mode::help:
      std::cout << kitefin::usage_text();
      return 0;
    case CliRequest::Mode::version:
      std::cout << "kitefin " << kitefin::builtin_app_config().version << "\n";
      return 0;
    case CliRequest::Mode::invalid:
      std::cerr << kitefin::usage_text();
      return 2;
    case CliRequest::Mode::desktop:
    case CliRequest::Mode::serve:
    case CliRequest::Mode::self_check:
      break;
  }

  // The desktop is prepared only when it was asked for. If preparing answers false, the request is
  // carried out in serve mode at the end instead.
  const bool desktop = request.mode == CliRequest::Mode::desktop && kitefin::prepare_desktop_mode();

  kitefin::fail_writes_past_file_size_limit();
  auto core = kitefin::start_core();
  if (!core) {
    std::cerr << core.error() << std::endl;
    return 1;
  }

#ifdef _WIN32
  if (request.mode == CliRequest::Mode::self_check) return kitefin::win::run_self_check(**core);
#endif
  if (desktop) return kitefin::run_desktop_mode(**core, kitefin::register_commands);
  return kitefin::run_serve_mode(**core, kitefin::register_commands, request.port);
}
