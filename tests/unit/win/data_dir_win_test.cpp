/*
 * Checks where the data directory is placed: below APPDATA by default, or exactly where
 * KITEFIN_DATA_DIR points.
 */
#include <cstdlib>

#include <gtest/gtest.h>

#include "lib/platform/data_dir.h"

namespace kitefin {
namespace {

namespace fs = std::filesystem;

// Sets (or, with nullptr, removes) a variable for one test and restores it after.
class ScopedVariable {
 public:
  ScopedVariable(const wchar_t* name, const wchar_t* value) : name_(name) {
    // The old value is copied first, because changing the environment may invalidate the pointer.
    if (const wchar_t* old = _wgetenv(name)) old_ = old;
    // An empty value removes the variable in the Windows runtime, so the restore in the destructor
    // can use it too.
    _wputenv_s(name, value ? value : L"");
  }
  ~ScopedVariable() { _wputenv_s(name_.c_str(), old_ ? old_->c_str() : L""); }

 private:
  std::wstring name_;
  std::optional<std::wstring> old_;
};

TEST(WindowsDataDir, RoamingApplicationDataUnlessTheVariableNamesOne) {
  const wchar_t* roaming = _wgetenv(L"APPDATA");
  ASSERT_NE(roaming, nullptr);
  struct Case {
    const wchar_t* variable;
    fs::path expected;
  };
  // The paths copy roaming now, before a ScopedVariable changes the environment it points into.
  const Case cases[] = {
      {nullptr, fs::path(roaming) / L"com.kitefin.orla"},
      {L"", fs::path(roaming) / L"com.kitefin.orla"},
      {L"D:\\便携\\kitefin 数据", fs::path(L"D:\\便携\\kitefin 数据")},
  };
  for (const auto& c : cases) {
    ScopedVariable variable(L"KITEFIN_DATA_DIR", c.variable);
    EXPECT_EQ(app_data_dir("com.kitefin.orla"), c.expected) << (c.variable ? "set" : "unset");
  }
}

}  // namespace
}  // namespace kitefin
