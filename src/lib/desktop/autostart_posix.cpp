/*
 * Switches starting at login on and off by writing or deleting one desktop entry file. The state
 * is the file itself: nothing is cached, so is_enabled sees changes made by other programs.
 * Enabling writes a staging file and renames it over the entry, so a failed write leaves an
 * earlier entry untouched.
 */
#include "lib/desktop/shell_facilities.h"

#include <cstdlib>
#include <fstream>
#include <system_error>

namespace kitefin {

namespace fs = std::filesystem;

namespace {

// Exec= quoting of the desktop entry format: quote the path, backslash-escape the four
// reserved characters, then escape backslashes once more for the string value itself.
std::string exec_value(const fs::path& executable) {
  // Two passes: /opt/a$b first becomes "/opt/a\$b" and then "/opt/a\\$b". A backslash in the path
  // ends up as four.
  std::string quoted = "\"";
  for (char c : executable.string()) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  std::string value;
  for (char c : quoted) {
    if (c == '\\') value += '\\';
    value += c;
  }
  return value;
}

}  // namespace

std::string autostart_entry_text(const fs::path& executable) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=kitefin\n"
         "Comment=A-share quote assistant\n"
         "Exec=" + exec_value(executable) + "\n"
         "Icon=kitefin\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

Autostart::Autostart(fs::path entry_file, fs::path executable)
    : entry_file_(std::move(entry_file)), executable_(std::move(executable)) {}

fs::path Autostart::default_entry_file(std::string_view name) {
  fs::path config;
  // A relative XDG_CONFIG_HOME is passed over in favour of HOME; the temporary directory is the
  // last resort.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
    config = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    config = fs::path(home) / ".config";
  } else {
    config = fs::temp_directory_path();
  }
  return config / "autostart" / (std::string(name) + ".desktop");
}

bool Autostart::is_enabled() const {
  std::error_code ec;
  // The error_code overload makes a missing file or an unreadable directory answer false where the
  // other overload could throw.
  return fs::is_regular_file(entry_file_, ec);
}

Result<void> Autostart::enable() const {
  std::error_code ec;
  fs::create_directories(entry_file_.parent_path(), ec);
  if (ec) return Error{"无法创建自启动目录: " + ec.message()};
  // Placed beside the entry, so the rename stays within one file system and can replace the old
  // file in one step.
  const fs::path staging = entry_file_.string() + ".tmp";
  {
    std::ofstream out(staging, std::ios::binary | std::ios::trunc);
    out << autostart_entry_text(executable_);
    // Flushing brings write errors such as a full disk to light before the rename; a failed open
    // is caught here too, since the stream is already in a failed state.
    if (!out.flush()) return Error{"无法写入自启动项: " + staging.string()};
  }
  fs::rename(staging, entry_file_, ec);
  if (ec) return Error{"无法写入自启动项: " + ec.message()};
  return {};
}

Result<void> Autostart::disable() const {
  std::error_code ec;
  // Removing a file that does not exist sets no error, so disabling twice succeeds.
  fs::remove(entry_file_, ec);
  if (ec) return Error{"无法删除自启动项: " + ec.message()};
  return {};
}

}  // namespace kitefin
