/*
 * Checks the boss key and the commands that bind it to a global hotkey, without a real desktop or
 * key grab. Windows keeps visibility in a map that BossKey reads and changes, and its log also
 * takes the tray callback's entries, so comparing one vector checks both what was done and in
 * which order. Rig joins the two. FakeHotkey stores the callback it is given, so a test can fire
 * the hotkey itself after binding it through the command registry.
 */
#include "lib/desktop/global_hotkey.h"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kitefin {
namespace {

// Two windows that are shown or not, and a log of what was done to them and the tray.
class Windows final : public WindowPlatform {
 public:
  // Main starts shown and band hidden. The command test relies on this: it sets no visibility of
  // its own and expects "hide main" from its one press.
  std::map<WindowLabel, bool> visible{{WindowLabel::main, true}, {WindowLabel::band, false}};
  std::vector<std::string> log;

  // A label missing from the map is inserted as false, so it reads as hidden rather than as
  // unknown.
  std::optional<bool> is_visible(WindowLabel w) override { return visible[w]; }
  // The map changes along with the log, because the first test reads visibility back after the
  // second press to see that the starting state has returned.
  void show(WindowLabel w) override { visible[w] = true, log.push_back("show " + std::string(window_name(w))); }
  void hide(WindowLabel w) override { visible[w] = false, log.push_back("hide " + std::string(window_name(w))); }

  // From here on, queries answer "nothing known" and actions leave no log entry, so a call to one
  // of them would not show up in an expected log.
  std::optional<Monitor> current_monitor(WindowLabel) override { return std::nullopt; }
  std::optional<Monitor> primary_monitor() override { return std::nullopt; }
  bool exists(WindowLabel) override { return true; }
  std::optional<Position> outer_position(WindowLabel) override { return std::nullopt; }
  std::optional<Size> outer_size(WindowLabel) override { return std::nullopt; }
  std::optional<Size> inner_size(WindowLabel) override { return std::nullopt; }
  void move(WindowLabel, Position) override {}
  void set_inner_size(WindowLabel, Size) override {}
  void minimize(WindowLabel) override {}
  void unminimize(WindowLabel) override {}
  void focus(WindowLabel) override {}
  void set_always_on_top(WindowLabel, bool) override {}
  void request_exit() override {}
};

// The order of members matters: boss is built from windows, so windows must come first. The tray
// callback captures this, so a Rig must stay where it was made; a copy would still log into the
// original.
struct Rig {
  Windows windows;
  BossKey boss{windows, [this](bool shown) { windows.log.push_back(shown ? "tray on" : "tray off"); }};
  std::vector<std::string> press() {
    // Clearing first makes the returned log cover this one press. Calling boss.press() by another
    // route skips the clearing and adds to what is there.
    windows.log.clear();
    boss.press();
    return windows.log;
  }
};

using Log = std::vector<std::string>;

TEST(BossKeyTest, SecondPressBringsBackExactlyWhatWasShown) {
  struct Case {
    bool main, band, hide_tray;
    Log first, second;
  };
  // Main comes before band and the tray comes last, when hiding and when showing. The last row has
  // no window to hide, yet the press still counts: it puts the tray away and the next one brings
  // it back.
  const Case cases[] = {
      {true, false, false, {"hide main"}, {"show main"}},
      {false, true, false, {"hide band"}, {"show band"}},
      {true, true, true, {"hide main", "hide band", "tray off"}, {"show main", "show band", "tray on"}},
      {false, false, true, {"tray off"}, {"tray on"}},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.windows.visible = {{WindowLabel::main, c.main}, {WindowLabel::band, c.band}};
    rig.boss.set_hide_tray(c.hide_tray);
    EXPECT_EQ(rig.press(), c.first) << c.main << c.band << c.hide_tray;
    EXPECT_EQ(rig.press(), c.second) << c.main << c.band << c.hide_tray;
    EXPECT_EQ(rig.windows.visible[WindowLabel::main], c.main);
    EXPECT_EQ(rig.windows.visible[WindowLabel::band], c.band);
  }
}

TEST(BossKeyTest, AWindowOpenedWhileHiddenMakesThePressHideAgain) {
  Rig rig;
  rig.windows.visible = {{WindowLabel::main, false}, {WindowLabel::band, true}};
  rig.boss.set_hide_tray(true);
  // The presses run band, then main, then restore. The third one shows main but not band, so the
  // second hide replaced the remembered windows, while the tray put away by the first press is
  // still brought back.
  EXPECT_EQ(rig.press(), (Log{"hide band", "tray off"}));
  rig.windows.visible[WindowLabel::main] = true;  // brought back some other way
  EXPECT_EQ(rig.press(), (Log{"hide main"})) << "hides what is shown now; the tray is away already";
  EXPECT_EQ(rig.press(), (Log{"show main", "tray on"}));
}

class FakeHotkey final : public GlobalHotkey {
 public:
  std::string taken;  // what another program holds
  std::string bound;
  std::function<void()> on_press;

  Result<void> set(const std::string& accelerator, std::function<void()> press) override {
    // The refusal comes before either field is touched, so an earlier binding survives a failed
    // set.
    if (accelerator == taken) return Error{"该组合键已被其他程序占用"};
    bound = accelerator;
    on_press = std::move(press);
    return {};
  }
  void clear() override { bound.clear(), on_press = nullptr; }
};

TEST(BossKeyTest, CommandsGrabReportARefusalAndClear) {
  Rig rig;
  FakeHotkey hotkey;
  hotkey.taken = "<Control><Alt>t";
  CommandRegistry registry;
  register_hotkey_commands(registry, hotkey, rig.boss);
  // The result of find is dereferenced at once, so the name must be one that
  // register_hotkey_commands has added.
  auto call = [&](const char* name, Json args = Json::object()) { return registry.find(name)->sync(args, CallContext{}); };

  ASSERT_TRUE(call("plugin:hotkey|set", {{"accelerator", "<Control><Alt>h"}, {"hide_tray", true}}));
  // This asks for the opposite tray choice to the accepted call, so a choice stored despite the
  // refusal would make "tray off" vanish from the log below.
  auto refused = call("plugin:hotkey|set", {{"accelerator", "<Control><Alt>t"}, {"hide_tray", false}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "该组合键已被其他程序占用");
  EXPECT_EQ(hotkey.bound, "<Control><Alt>h") << "the refused combination leaves the grab as it was";
  EXPECT_FALSE(call("plugin:hotkey|set", {{"accelerator", "<Control>x"}})) << "hide_tray missing";

  hotkey.on_press();  // the refused call did not change the tray choice either
  EXPECT_EQ(rig.windows.log, (Log{"hide main", "tray off"}));

  ASSERT_TRUE(call("plugin:hotkey|clear"));
  EXPECT_EQ(hotkey.bound, "");
}

}  // namespace
}  // namespace kitefin
