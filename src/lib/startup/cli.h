/*
 * Declares the parsed form of the command line; a default CliRequest means desktop mode with port
 * 0.
 */
#pragma once

#include <string>
#include <vector>

namespace kitefin {

struct CliRequest {
  enum class Mode { desktop, serve, help, version, self_check, invalid };
  Mode mode = Mode::desktop;
  unsigned short port = 0;
};

CliRequest parse_command_line(const std::vector<std::string>& args);  // without argv[0]
std::string usage_text();

}  // namespace kitefin
