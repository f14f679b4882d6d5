/*
 * Checks autostart against the real registry, but under a scratch key. An Autostart is given a
 * path whose parent is the key and whose last part is the value name, plus the program to start.
 * What it writes is read back by a separate helper, so a mistake shared by its own reading and
 * writing would still show.
 */
#include <windows.h>

#include <random>
#include <string>

#include <gtest/gtest.h>

#include "lib/desktop/shell_facilities.h"

namespace kitefin {
namespace {

namespace fs = std::filesystem;

// A key of its own under the current user, so the real Run key is never touched; removed after.
class ScratchKey {
 public:
  // Only picks a path with a random number in it; the key comes into being when something is
  // written below it.
  ScratchKey() : path_(L"Software\\kitefin-tests\\" + std::to_wstring(std::random_device{}())) {}
  // Removes the key with its subkeys. The result is ignored because a test may end before the key
  // exists.
  ~ScratchKey() { RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str()); }
  const std::wstring& path() const { return path_; }

 private:
  std::wstring path_;
};

// The value as the registry holds it, read without the code under test.
std::optional<std::wstring> registry_value(const std::wstring& key, const std::wstring& name) {
  wchar_t data[1024];
  // The size is in bytes, not characters. A value that does not fit, or is not a REG_SZ, also
  // comes back as nullopt.
  DWORD size = sizeof(data);
  if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name.c_str(), RRF_RT_REG_SZ, nullptr, data, &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  // RegGetValueW guarantees the terminating null for strings, so the buffer can be read as a C
  // string.
  return std::wstring(data);
}

TEST(WindowsAutostart, TheEntryIsTheRunValueOfTheCurrentUser) {
  EXPECT_EQ(Autostart::default_entry_file("kitefin"),
            fs::path(L"Software\\Microsoft\\Windows\\CurrentVersion\\Run\\kitefin"));
}

TEST(WindowsAutostart, EnableWritesTheQuotedPathAndDisableRemovesIt) {
  // One path contains a blank and the other non-ASCII characters.
  const wchar_t* programs[] = {L"C:\\Program Files\\kitefin\\kitefin.exe",
                               L"C:\\Users\\张三\\AppData\\Local\\Programs\\kitefin\\kitefin.exe"};
  for (const wchar_t* program : programs) {
    ScratchKey key;
    const std::wstring run_key = key.path() + L"\\Run";
    Autostart autostart(fs::path(run_key) / L"kitefin", program);
    EXPECT_FALSE(autostart.is_enabled());

    ASSERT_TRUE(autostart.enable());
    EXPECT_TRUE(autostart.is_enabled());
    // The quotes keep a path such as C:\Program Files\... from being split at its blank when the
    // value is run as a command line.
    EXPECT_EQ(registry_value(run_key, L"kitefin"), L"\"" + std::wstring(program) + L"\"");
    ASSERT_TRUE(autostart.enable()) << "enabling twice is no error";

    ASSERT_TRUE(autostart.disable());
    EXPECT_FALSE(autostart.is_enabled());
    EXPECT_EQ(registry_value(run_key, L"kitefin"), std::nullopt);
    EXPECT_TRUE(autostart.disable()) << "disabling what is not there is no error";
  }
}

TEST(WindowsAutostart, OtherValuesOfTheKeyAreLeftAlone) {
  ScratchKey key;
  const std::wstring run_key = key.path() + L"\\Run";
  const std::wstring other = L"\"C:\\other.exe\"";
  // The registry wants bytes including the terminator: (14 + 1) * 2 = 30 here.
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, run_key.c_str(), L"other", REG_SZ, other.c_str(),
                            static_cast<DWORD>((other.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
  Autostart autostart(fs::path(run_key) / L"kitefin", L"C:\\kitefin.exe");
  ASSERT_TRUE(autostart.enable());
  ASSERT_TRUE(autostart.disable());
  // Disabling must remove its own value only; deleting the Run key would take this one along.
  EXPECT_EQ(registry_value(run_key, L"other"), other);
}

}  // namespace
}  // namespace kitefin
