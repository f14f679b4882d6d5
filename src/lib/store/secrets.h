#pragma once
// Secrets (the AI API key) kept out of the store and the pages' local storage: on Linux in the
// Secret Service when one answers, else in a file only the user can read; on Windows in the
// user's Credential Manager. Values never appear in error texts.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "lib/base/result.h"

namespace kitefin {

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  virtual Result<std::optional<std::string>> get(const std::string& name) = 0;
  // An empty value deletes the secret.
  virtual Result<void> set(const std::string& name, const std::string& value) = 0;
  virtual const char* backend() const = 0;
};

// `secrets.json` (mode 0600) in `dir`, rewritten whole through a temporary file (Linux).
std::unique_ptr<SecretStore> make_file_secret_store(std::filesystem::path dir);

// Generic credentials of the user named `<target_prefix><name>` (Windows).
std::unique_ptr<SecretStore> make_credential_secret_store(std::string target_prefix);

// Linux: the Secret Service when it is reachable now, else the file store in `data_dir`.
// Windows: the Credential Manager, targets prefixed `kitefin:`.
std::unique_ptr<SecretStore> make_secret_store(const std::filesystem::path& data_dir);

// Secret names are short identifiers, so that a page cannot reach other entries.
bool is_valid_secret_name(const std::string& name);

}  // namespace kitefin
