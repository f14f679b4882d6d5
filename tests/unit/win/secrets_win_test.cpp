/*
 * Exercises the credential-backed secret store against the real Windows Credential Manager. Values
 * go in through the store and are read back twice, once through its own get and once by a direct
 * CredReadW, so a fault shared by set and get cannot hide. The second test uses the default store
 * and then searches a data directory, with a KvStore open in it, for the secret's text.
 */
#include <windows.h>
#include <wincred.h>

#include <filesystem>
#include <random>

#include <gtest/gtest.h>

#include "fixtures/temp_dir.h"
#include "lib/store/kv_store.h"
#include "lib/store/secrets.h"

namespace kitefin {
namespace {

namespace fs = std::filesystem;

// The credential's bytes as Credential Manager holds them, read without the code under test.
std::optional<std::string> stored_credential(const std::wstring& target) {
  CREDENTIALW* found = nullptr;
  // A read that fails for whatever reason gives nullopt, so an absent credential is one cause
  // among others.
  if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &found)) return std::nullopt;
  // The explicit length keeps embedded NUL bytes.
  std::string blob(reinterpret_cast<const char*>(found->CredentialBlob), found->CredentialBlobSize);
  // The blob belongs to this buffer, so it must be copied before the free.
  CredFree(found);
  return blob;
}

std::string unique_prefix() { return "kitefin-test-" + std::to_string(std::random_device{}()) + ":"; }

TEST(CredentialSecretStore, RoundTripThroughGenericCredentials) {
  const std::string prefix = unique_prefix();
  auto store = make_credential_secret_store(prefix);
  // Widening char by char is correct because the prefix is plain ASCII.
  const std::wstring target(prefix.begin(), prefix.end());
  const std::string values[] = {"sk-first", "密钥 with spaces and \"quotes\"", std::string("nul\0inside", 10)};

  ASSERT_EQ(*store->get("ai_api_key"), std::nullopt);
  for (const auto& value : values) {
    ASSERT_TRUE(store->set("ai_api_key", value));
    EXPECT_EQ(*store->get("ai_api_key"), value);
    EXPECT_EQ(stored_credential(target + L"ai_api_key"), value);
  }
  ASSERT_TRUE(store->set("ai_api_key", ""));
  EXPECT_EQ(*store->get("ai_api_key"), std::nullopt);
  EXPECT_EQ(stored_credential(target + L"ai_api_key"), std::nullopt);
  EXPECT_TRUE(store->set("ai_api_key", "")) << "deleting what is not there is no error";
  EXPECT_STREQ(store->backend(), "credential-manager");
}

TEST(CredentialSecretStore, TheDefaultStoreLeavesNothingInTheDataDirectory) {
  testing::TempDir dir;
  auto kv = KvStore::open(dir.path());
  ASSERT_TRUE(kv) << kv.error();
  auto store = make_secret_store(dir.path());
  const std::string secret = "sk-never-on-disk-" + std::to_string(std::random_device{}());
  ASSERT_TRUE(store->set("kitefin_test_key", secret));
  EXPECT_EQ(stored_credential(L"kitefin:kitefin_test_key"), secret);
  EXPECT_EQ(*store->get("kitefin_test_key"), secret);

  for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
    if (entry.is_regular_file()) {
      EXPECT_EQ(testing::read_file(entry.path()).find(secret), std::string::npos) << entry.path().string();
    }
  }
  // The credential lives outside the temporary directory, so the test removes it itself.
  ASSERT_TRUE(store->set("kitefin_test_key", ""));
}

}  // namespace
}  // namespace kitefin
