/*
 * Checks the file-backed secret store, first directly and then through the secret_get and
 * secret_set commands. Each test works in its own temporary directory and rereads what was written
 * through the store, a second store or the raw file. Reads return a result holding an optional, so
 * a missing secret is a success without a value, while an unreadable file is an error.
 */
#include "lib/store/secrets.h"

#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "fixtures/temp_dir.h"
#include "lib/command/core_commands.h"
#include "lib/command/dispatcher.h"

namespace kitefin {
namespace {

using testing::read_file;
using testing::TempDir;

TEST(FileSecretStore, KeepsValuesInAFileOnlyTheUserCanRead) {
  TempDir dir;
  // The subdirectory does not exist yet, so the store has to create it.
  auto secrets = make_file_secret_store(dir.path() / "com.kitefin.orla");
  EXPECT_FALSE(secrets->get("ai_key")->has_value());

  ASSERT_TRUE(secrets->set("ai_key", "sk-secret \"中\"").ok());
  EXPECT_EQ(**secrets->get("ai_key"), "sk-secret \"中\"");

  struct stat info {};
  ASSERT_EQ(stat((dir.path() / "com.kitefin.orla" / "secrets.json").c_str(), &info), 0);
  // The mask drops the file type bits from st_mode and leaves the permissions: read and write for
  // the owner, nothing for anyone else.
  EXPECT_EQ(info.st_mode & 0777, 0600);

  // A fresh store over the same directory sees it; an empty value deletes it.
  auto again = make_file_secret_store(dir.path() / "com.kitefin.orla");
  EXPECT_EQ(**again->get("ai_key"), "sk-secret \"中\"");
  ASSERT_TRUE(again->set("ai_key", "").ok());
  EXPECT_FALSE(again->get("ai_key")->has_value());
  // Checks the bytes on disk as well, since get alone could not show that the old value is gone.
  EXPECT_EQ(read_file(dir.path() / "com.kitefin.orla" / "secrets.json").find("sk-secret"), std::string::npos);
}

TEST(FileSecretStore, ACorruptFileIsReportedAndLeftAlone) {
  TempDir dir;
  const auto file = dir.path() / "secrets.json";
  std::ofstream(file) << "{\"ai_key\": \"sk-trunc";
  auto secrets = make_file_secret_store(dir.path());
  auto get = secrets->get("ai_key");
  auto set = secrets->set("ai_key", "sk-new-value");
  ASSERT_FALSE(get.ok());
  ASSERT_FALSE(set.ok());
  // The error may end up in front of a user or in a log, so it must not contain the secret that
  // was being saved.
  EXPECT_EQ(set.error().find("sk-new-value"), std::string::npos);
  // A failed set must not replace the damaged file, whose remains may still be recoverable.
  EXPECT_EQ(read_file(file), "{\"ai_key\": \"sk-trunc");
}

TEST(SecretCommands, RoundTripThroughTheRegistryAndRejectOddNames) {
  TempDir dir;
  auto secrets = make_file_secret_store(dir.path());
  CommandRegistry registry;
  register_secret_commands(registry, *secrets);
  // Looks the command up without a null check, so it only suits names registered above as sync
  // commands.
  auto call = [&](const char* name, const char* args) {
    return registry.find(name)->sync(Json::parse(args), CallContext{});
  };
  // A secret that was never set is answered with JSON null, not with an error.
  EXPECT_EQ(*call("secret_get", R"({"name":"ai_key"})"), nullptr);
  EXPECT_EQ(*call("secret_set", R"({"name":"ai_key","value":"sk-1"})"), nullptr);
  EXPECT_EQ(*call("secret_get", R"({"name":"ai_key"})"), "sk-1");
  for (const char* bad : {R"({"name":""})", R"({"name":"../x"})", R"({"name":"AI_KEY"})"}) {
    EXPECT_FALSE(call("secret_get", bad).ok()) << bad;
  }
  // Leaving out the value is an error; deletion needs an explicit empty string.
  EXPECT_FALSE(call("secret_set", R"({"name":"ai_key"})").ok());
}

}  // namespace
}  // namespace kitefin
