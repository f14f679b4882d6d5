/*
 * Binds command names that pages can call to handlers over the key/value store, the secret store
 * and the start-up configuration. Each store handler turns its outcome into a CommandResult: a
 * failure keeps its error text, while an absent value is a null answer and not an error. The
 * key/value store arrives with each call in its CallContext and may be null, whereas the secret
 * store is bound once, at registration.
 */
#include "lib/command/core_commands.h"

#include "lib/store/kv_store.h"

namespace kitefin {

namespace {

CommandResult store_missing() { return CommandError("存储尚未就绪"); }

}  // namespace

void register_store_commands(CommandRegistry& registry) {
  registry.add_sync("db_get", std::tuple{args::text("key")}, [](const CallContext& ctx, std::string key) {
    if (!ctx.store) return store_missing();
    auto value = ctx.store->get(key);
    if (!value) return CommandError(value.error());
    // The read has two layers: the outer test above catches a failed read, this inner one tells a
    // found key from an unknown one.
    return *value ? CommandResult(OrderedJson(std::move(**value))) : null_answer();
  });
  registry.add_sync("db_set", std::tuple{args::text("key"), args::text("value")},
                    [](const CallContext& ctx, std::string key, std::string value) {
                      if (!ctx.store) return store_missing();
                      auto done = ctx.store->set(key, value);
                      return done ? null_answer() : CommandError(done.error());
                    });
}

// The handlers keep a reference to `secrets`, so it must outlive every call made through the
// registry.
void register_secret_commands(CommandRegistry& registry, SecretStore& secrets) {
  registry.add_sync("secret_get", std::tuple{args::text("name")}, [&secrets](const CallContext&, std::string name) {
    if (!is_valid_secret_name(name)) return CommandError("密钥名称无效");
    auto value = secrets.get(name);
    if (!value) return CommandError(value.error());
    return *value ? CommandResult(OrderedJson(std::move(**value))) : null_answer();
  });
  registry.add_sync("secret_set", std::tuple{args::text("name"), args::text("value")},
                    [&secrets](const CallContext&, std::string name, std::string value) {
                      // Checked before the secret store is touched, with the same rule as in
                      // `secret_get`, so a name that could not be read back is not written.
                      if (!is_valid_secret_name(name)) return CommandError("密钥名称无效");
                      auto done = secrets.set(name, value);
                      return done ? null_answer() : CommandError(done.error());
                    });
}

void register_app_info(CommandRegistry& registry, const AppConfig& app, const ProviderConfig& providers) {
  // Built once and copied into the handler: later changes to `app` or `providers` do not show in
  // the answer, and neither object has to outlive this call.
  OrderedJson info{{"version", app.version}, {"demo", providers.demo}, {"holiday_data", providers.origin("holiday_data")}};
  registry.add_sync("app_info", std::tuple{}, [info](const CallContext&) { return CommandResult(info); });
}

}  // namespace kitefin
