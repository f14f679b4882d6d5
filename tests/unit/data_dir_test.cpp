/*
 * Checks the order in which app_data_dir looks at its environment variables. For each case three
 * guards set or remove the variables, the path is computed, and the guards restore the environment
 * at the end of the iteration.
 */
#include "lib/platform/data_dir.h"

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace kitefin {
namespace {

// Sets (or, with nullptr, removes) a variable for one case and restores it after.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    // The old value is copied because the pointer from getenv may not survive the setenv below. An
    // empty old value is kept apart from an unset one.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedVariable() {
    if (old_) {
      setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

TEST(DataDir, TheVariableWinsThenXdgThenHome) {
  struct Case {
    const char* kitefin_data_dir;
    const char* xdg_data_home;
    const char* home;
    std::optional<std::filesystem::path> expected;
  };
  // KITEFIN_DATA_DIR is used as given, without the identifier; when empty it counts as unset. A
  // relative XDG_DATA_HOME is passed over for HOME.
  const Case cases[] = {
      {"/srv/便携 kitefin", "/x", "/h", std::filesystem::path("/srv/便携 kitefin")},
      {"", "/x", "/h", std::filesystem::path("/x/com.kitefin.orla")},
      {nullptr, "relative/ignored", "/h", std::filesystem::path("/h/.local/share/com.kitefin.orla")},
      {nullptr, nullptr, nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    ScopedVariable data("KITEFIN_DATA_DIR", c.kitefin_data_dir);
    ScopedVariable xdg("XDG_DATA_HOME", c.xdg_data_home);
    ScopedVariable home("HOME", c.home);
    EXPECT_EQ(app_data_dir("com.kitefin.orla"), c.expected)
        << (c.kitefin_data_dir ? c.kitefin_data_dir : "unset") << " / " << (c.xdg_data_home ? c.xdg_data_home : "unset");
  }
}

}  // namespace
}  // namespace kitefin
