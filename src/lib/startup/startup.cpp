/*
 * Builds the Core step by step and stops at the first failure, returning its message. The data
 * directory comes first because the configuration, the store and the secrets are all located
 * through it. The registry is left unfilled here.
 */
#include "lib/startup/startup.h"

#include "lib/platform/data_dir.h"

namespace kitefin {

Result<std::unique_ptr<Core>> start_core() {
  auto core = std::make_unique<Core>();
  auto dir = app_data_dir(core->app.identifier);
  if (!dir) return Error{"无法获取 app data 目录"};
  core->data_dir = *dir;

  auto providers = load_provider_config(core->data_dir / "config.json");
  if (!providers) return Error{providers.error()};
  core->providers = std::move(providers).value();

  auto store = KvStore::open(core->data_dir);
  if (!store) return Error{"初始化 SQLite 失败: " + store.error()};
  core->store = std::move(store).value();

  core->secrets = make_secret_store(core->data_dir);
  return core;
}

}  // namespace kitefin
