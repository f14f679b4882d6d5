/*
 * Checks web links, manages a desktop autostart entry, and exposes both as commands. A link must
 * pass check_web_url before the launcher sees it. Autostart keeps no flag of its own: the entry
 * file's existence is the state, so enabling writes the file, disabling removes it, and the query
 * looks for it. The command handlers turn each outcome into a null answer or a command error.
 */
#include "lib/shell_facilities.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <system_error>

namespace kitefin {

namespace fs = std::filesystem;

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  // tolower is undefined for negative values, which bytes of non-ASCII text can be where char is
  // signed.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Exec= quoting of the desktop entry format: quote the path, backslash-escape the four
// reserved characters, then escape backslashes once more for the string value itself.
std::string exec_value(const fs::path& executable) {
  std::string quoted = "\"";
  for (char c : executable.string()) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  std::string value;
  for (char c : quoted) {
    // For the path /a$b the first pass gives "/a\$b" and this one "/a\\$b"; a backslash in the
    // path ends up as four.
    if (c == '\\') value += '\\';
    value += c;
  }
  return value;
}

}  // namespace

Result<void> check_web_url(std::string_view url) {
  const std::string text = lower(url);
  const bool web = text.starts_with("http://") || text.starts_with("https://");
  // The explicit length 3 keeps the leading NUL in the search set; a plain C string would end
  // there.
  const bool clean = url.find_first_of(std::string_view("\0\r\n", 3)) == std::string_view::npos;
  const std::size_t host_start = text.find("//") + 2;
  if (!web || !clean || url.size() <= host_start) return Error{"只能打开 http/https 链接: " + std::string(url)};
  return {};
}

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
  // A relative XDG_CONFIG_HOME is ignored, and so is an empty HOME.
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
  return fs::is_regular_file(entry_file_, ec);
}

Result<void> Autostart::enable() const {
  std::error_code ec;
  fs::create_directories(entry_file_.parent_path(), ec);
  if (ec) return Error{"无法创建自启动目录: " + ec.message()};
  // The text goes to a neighbouring file first and replaces the entry by rename, so a failed write
  // leaves an existing entry as it was.
  const fs::path staging = entry_file_.string() + ".tmp";
  {
    std::ofstream out(staging, std::ios::binary | std::ios::trunc);
    out << autostart_entry_text(executable_);
    // This also catches a failed open, since the stream's error state persists through the write
    // and the flush.
    if (!out.flush()) return Error{"无法写入自启动项: " + staging.string()};
  }
  fs::rename(staging, entry_file_, ec);
  if (ec) return Error{"无法写入自启动项: " + ec.message()};
  return {};
}

Result<void> Autostart::disable() const {
  std::error_code ec;
  // Removing a missing file sets no error, so disabling twice succeeds.
  fs::remove(entry_file_, ec);
  if (ec) return Error{"无法删除自启动项: " + ec.message()};
  return {};
}

// The handlers hold autostart by reference, so it must outlive the registry's use of them; launch
// is moved into its handler.
void register_shell_facilities(CommandRegistry& registry, UrlLauncher launch, const Autostart& autostart) {
  auto answer = [](Result<void> done) { return done ? null_answer() : CommandError(done.error()); };
  registry.add_sync("plugin:opener|open_url", std::tuple{args::text("url")},
                    [launch = std::move(launch), answer](const CallContext&, std::string url) {
                      if (auto checked = check_web_url(url); !checked) return answer(checked);
                      return answer(launch(url));
                    });
  registry.add_sync("plugin:autostart|is_enabled", std::tuple{}, [&autostart](const CallContext&) {
    return CommandResult(OrderedJson(autostart.is_enabled()));
  });
  registry.add_sync("plugin:autostart|enable", std::tuple{},
                    [&autostart, answer](const CallContext&) { return answer(autostart.enable()); });
  registry.add_sync("plugin:autostart|disable", std::tuple{},
                    [&autostart, answer](const CallContext&) { return answer(autostart.disable()); });
}

}  // namespace kitefin
