#pragma once

#include "lib/command/command_registry.h"
#include "lib/startup/provider_config.h"
#include "lib/store/secrets.h"
#include "lib/window/window_config.h"

namespace kitefin {

// `db_get`, `db_set`: the pages' access to the key/value store.
void register_store_commands(CommandRegistry& registry);
// `secret_get`, `secret_set`: secrets kept outside the store.
void register_secret_commands(CommandRegistry& registry, SecretStore& secrets);
// `app_info`: version, whether the program runs against simulated data, and the holiday dataset base.
void register_app_info(CommandRegistry& registry, const AppConfig& app, const ProviderConfig& providers);

}  // namespace kitefin
