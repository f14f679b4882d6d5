/*
 * Binds the command names a page can call to `WindowShell` operations. Each handler takes the
 * window from the call context, not from an argument, so a page acts as the window it runs in. The
 * shell is captured by reference and must outlive the registered handlers.
 */
#include "lib/window/window_shell.h"

namespace kitefin {

void register_window_commands(CommandRegistry& registry, WindowShell& shell) {
  registry.add_sync("set_always_on_top", std::tuple{args::boolean("pinned")},
                    [&shell](const CallContext& ctx, bool pinned) {
                      shell.set_always_on_top(ctx.window, pinned);
                      return null_answer();
                    });
  registry.add_sync("resize_band", std::tuple{args::number("height")}, [&shell](const CallContext& ctx, double height) {
    shell.resize_band(ctx.window, height);
    return null_answer();
  });
  // `action` is captured by value because the handler outlives this helper; `registry` is only
  // touched while registering.
  auto no_args = [&registry](const char* name, auto action) {
    registry.add_sync(name, std::tuple{}, [action](const CallContext& ctx) {
      action(ctx.window);
      return null_answer();
    });
  };
  no_args("show_band", [&shell](WindowLabel w) { shell.show_band(w); });
  no_args("restore_main", [&shell](WindowLabel w) { shell.restore_main(w); });
  no_args("hide_to_tray", [&shell](WindowLabel w) { shell.hide_to_tray(w); });
  no_args("minimize_window", [&shell](WindowLabel w) { shell.minimize_window(w); });
  no_args("toggle_dock_edge", [&shell](WindowLabel w) { shell.toggle_dock_edge(w); });
  no_args("quit_app", [&shell](WindowLabel w) { shell.quit(w); });
}

}  // namespace kitefin
