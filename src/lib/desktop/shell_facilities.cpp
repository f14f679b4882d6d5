/*
 * Exposes link opening and the login-start switch as synchronous commands. A URL passes
 * check_web_url before it reaches the launcher, and a refusal is returned as the command's error.
 * Actions that yield a Result share one conversion to null or an error text, while is_enabled
 * answers a plain boolean.
 */
#include "lib/desktop/shell_facilities.h"

#include <cctype>

namespace kitefin {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  // The cast matters: bytes above 0x7F may be negative as char, and std::tolower is undefined for
  // negative values other than EOF.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

Result<void> check_web_url(std::string_view url) {
  const std::string text = lower(url);
  const bool web = text.starts_with("http://") || text.starts_with("https://");
  // The explicit length of 3 is needed because a view built from the bare literal would end at its
  // leading NUL.
  const bool clean = url.find_first_of(std::string_view("\0\r\n", 3)) == std::string_view::npos;
  const std::size_t host_start = text.find("//") + 2;
  if (!web || !clean || url.size() <= host_start) return Error{"只能打开 http/https 链接: " + std::string(url)};
  return {};
}

// `launch` is moved into its handler, but `autostart` is held by reference and must outlive the
// registry's use.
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
