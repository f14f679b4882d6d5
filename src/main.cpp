#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "app/command_table.h"
#include "lib/cli.h"
#include "lib/startup.h"
#include "shell/gtk/desktop_app.h"
#include "shell/serve/serve_app.h"

int main(int argc, char** argv) {
  using kitefin::CliRequest;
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
      break;
  }

  const bool has_display = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
  if (request.mode == CliRequest::Mode::desktop && has_display) kitefin::prefer_x11_backend();

  // Past a file-size limit a write must fail like a full disk (the store reports it and
  // keeps running) rather than kill the program.
  std::signal(SIGXFSZ, SIG_IGN);
  auto core = kitefin::start_core();
  if (!core) {
    std::cerr << core.error() << std::endl;
    return 1;
  }

  if (request.mode == CliRequest::Mode::desktop) {
    if (has_display) return kitefin::run_desktop_mode(**core, kitefin::register_commands);
    std::cerr << "kitefin: 没有可用的显示 (DISPLAY/WAYLAND_DISPLAY 未设置)，改用浏览器模式\n";
  }
  return kitefin::run_serve_mode(**core, kitefin::register_commands, request.port);
}
