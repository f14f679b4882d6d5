#include "lib/command/core_commands.h"

#include "lib/store/kv_store.h"
#include "lib/window/window_shell.h"

namespace kitefin {

namespace {

CommandResult store_missing() { return CommandError("存储尚未就绪"); }

}  // namespace

void register_store_commands(CommandRegistry& registry) {
  registry.add_sync("db_get", std::tuple{args::text("key")}, [](const CallContext& ctx, std::string key) {
    if (!ctx.store) return store_missing();
    auto value = ctx.store->get(key);
    if (!value) return CommandError(value.error());
    return *value ? CommandResult(OrderedJson(std::move(**value))) : null_answer();
  });
  registry.add_sync("db_set", std::tuple{args::text("key"), args::text("value")},
                    [](const CallContext& ctx, std::string key, std::string value) {
                      if (!ctx.store) return store_missing();
                      auto done = ctx.store->set(key, value);
                      return done ? null_answer() : CommandError(done.error());
                    });
}

void register_secret_commands(CommandRegistry& registry, SecretStore& secrets) {
  registry.add_sync("secret_get", std::tuple{args::text("name")}, [&secrets](const CallContext&, std::string name) {
    if (!is_valid_secret_name(name)) return CommandError("密钥名称无效");
    auto value = secrets.get(name);
    if (!value) return CommandError(value.error());
    return *value ? CommandResult(OrderedJson(std::move(**value))) : null_answer();
  });
  registry.add_sync("secret_set", std::tuple{args::text("name"), args::text("value")},
                    [&secrets](const CallContext&, std::string name, std::string value) {
                      if (!is_valid_secret_name(name)) return CommandError("密钥名称无效");
                      auto done = secrets.set(name, value);
                      return done ? null_answer() : CommandError(done.error());
                    });
}

void register_app_info(CommandRegistry& registry, const AppConfig& app, const ProviderConfig& providers) {
  OrderedJson info{{"version", app.version}, {"demo", providers.demo}, {"holiday_data", providers.origin("holiday_data")}};
  registry.add_sync("app_info", std::tuple{}, [info](const CallContext&) { return CommandResult(info); });
}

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
