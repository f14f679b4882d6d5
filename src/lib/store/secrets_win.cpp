/*
 * Keeps named secrets as generic credentials in the Windows Credential Manager. A name becomes a
 * target string by putting the store's prefix in front, and that string is the key for reading,
 * writing and deleting alike. Absence is an ordinary answer here: reading a missing name gives an
 * empty optional, while other failures become an `Error` with the system's message.
 */
#include <windows.h>
#include <wincred.h>

#include "lib/platform/win_text.h"
#include "lib/store/secrets.h"

namespace kitefin {

namespace {

// CredReadW allocates the credential itself, so the block must go back through CredFree rather
// than `delete`.
struct CredentialDeleter {
  void operator()(CREDENTIALW* c) const { CredFree(c); }
};

class CredentialSecretStore final : public SecretStore {
 public:
  explicit CredentialSecretStore(std::string prefix) : prefix_(std::move(prefix)) {}

  Result<std::optional<std::string>> get(const std::string& name) override {
    CREDENTIALW* found = nullptr;
    if (!CredReadW(target(name).c_str(), CRED_TYPE_GENERIC, 0, &found)) {
      const DWORD code = GetLastError();
      if (code == ERROR_NOT_FOUND) return std::optional<std::string>();
      return Error{"读取密钥失败: " + system_message(code)};
    }
    std::unique_ptr<CREDENTIALW, CredentialDeleter> owned(found);
    // The blob carries no terminator, so its stored size sets the length and embedded zero bytes
    // survive. The string is a copy, made before `owned` frees the block.
    return std::optional<std::string>(
        std::string(reinterpret_cast<const char*>(found->CredentialBlob), found->CredentialBlobSize));
  }

  Result<void> set(const std::string& name, const std::string& value) override {
    const std::wstring target_name = target(name);
    // An empty value means removal. A target that is already absent counts as success, so clearing
    // twice is fine.
    if (value.empty()) {
      if (CredDeleteW(target_name.c_str(), CRED_TYPE_GENERIC, 0) || GetLastError() == ERROR_NOT_FOUND) return {};
      return Error{"保存密钥失败: " + system_message(GetLastError())};
    }
    // `UserName` takes a mutable pointer, hence a local buffer that must live until CredWriteW
    // returns.
    std::wstring user = L"kitefin";
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = const_cast<LPWSTR>(target_name.c_str());
    credential.CredentialBlobSize = static_cast<DWORD>(value.size());
    credential.CredentialBlob = reinterpret_cast<LPBYTE>(const_cast<char*>(value.data()));
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    credential.UserName = user.data();
    if (!CredWriteW(&credential, 0)) return Error{"保存密钥失败: " + system_message(GetLastError())};
    return {};
  }

  const char* backend() const override { return "credential-manager"; }

 private:
  std::wstring target(const std::string& name) const { return widen(prefix_ + name); }

  std::string prefix_;
};

}  // namespace

std::unique_ptr<SecretStore> make_credential_secret_store(std::string target_prefix) {
  return std::make_unique<CredentialSecretStore>(std::move(target_prefix));
}

std::unique_ptr<SecretStore> make_secret_store(const std::filesystem::path&) {
  // The path plays no part here. With this prefix, a secret named "token" is kept under
  // "kitefin:token".
  return make_credential_secret_store("kitefin:");
}

}  // namespace kitefin
