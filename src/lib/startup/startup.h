#pragma once
// Bringing the core up: data directory, configuration, store, secrets and the command table.
// Every failure here is fatal and comes back as the message for standard error.

#include <filesystem>
#include <memory>

#include "lib/base/result.h"
#include "lib/command/command_registry.h"
#include "lib/command/events.h"
#include "lib/startup/provider_config.h"
#include "lib/store/kv_store.h"
#include "lib/store/secrets.h"
#include "lib/window/window_config.h"

namespace kitefin {

struct Core {
  const AppConfig& app = builtin_app_config();
  ProviderConfig providers;
  std::filesystem::path data_dir;
  std::unique_ptr<KvStore> store;
  std::unique_ptr<SecretStore> secrets;
  EventHub events;
  CommandRegistry registry;
};

class WindowShell;

// Fills the command table once the shell exists: window commands need the shell, and the shell
// must not know the feature modules, so the composition root hands this in.
using RegisterCommands = void (*)(Core& core, WindowShell& shell);

// Resolves the data directory, reads `config.json` and opens the store, in that order.
Result<std::unique_ptr<Core>> start_core();

}  // namespace kitefin
