/*
 * Turns the command-line arguments into a CliRequest and supplies the usage text. Matching is
 * strict: each form fixes the argument count, and whatever fits none of them becomes
 * Mode::invalid. No arguments at all leaves the default, the desktop mode.
 */
#include "lib/startup/cli.h"

#include <charconv>

namespace kitefin {

namespace {

// Accepts decimal digits only, 0 to 65535: "80x" stops before the end, "-1" does not parse and
// "70000" is too large. On failure port keeps its value.
bool parse_port(const std::string& text, unsigned short& port) {
  unsigned value = 0;
  const auto* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || text.empty() || value > 65535) return false;
  port = static_cast<unsigned short>(value);
  return true;
}

}  // namespace

CliRequest parse_command_line(const std::vector<std::string>& args) {
  using Mode = CliRequest::Mode;
  CliRequest out;
  if (args.empty()) return out;
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) return {Mode::help, 0};
  if (args.size() == 1 && (args[0] == "--version" || args[0] == "-V")) return {Mode::version, 0};
#ifdef _WIN32
  // On other platforms this option falls through to the serve test and is invalid.
  if (args.size() == 1 && args[0] == "--self-check") return {Mode::self_check, 0};
#endif
  if (args[0] != "serve") return {Mode::invalid, 0};
  out.mode = Mode::serve;
  if (args.size() == 1) return out;
  if (args.size() == 3 && args[1] == "--port" && parse_port(args[2], out.port)) return out;
  // "--port=" is seven characters long, so substr(7) is the number alone.
  if (args.size() == 2 && args[1].starts_with("--port=") && parse_port(args[1].substr(7), out.port)) return out;
  return {Mode::invalid, 0};
}

std::string usage_text() {
  return "usage: kitefin                 run the desktop assistant\n"
         "       kitefin serve [--port N] serve the pages to a browser on 127.0.0.1 (port 0: any free port)\n"
         "       kitefin --help | --version\n"
#ifdef _WIN32
         "       kitefin --self-check     check that this PC can show the windows (WebView2) and print a report\n"
#endif
         ;
}

}  // namespace kitefin
