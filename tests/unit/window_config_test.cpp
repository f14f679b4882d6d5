/*
 * Pins the built-in window table value by value, so a change to a default size, position or flag
 * must be made here too. The main window has a fixed start position and a minimum size, while the
 * band has neither and starts hidden.
 */
#include "lib/window/window_config.h"

#include <gtest/gtest.h>

namespace kitefin {
namespace {

TEST(AppConfig, BuiltInWindowsMatchTheTable) {
  const AppConfig& app = builtin_app_config();
  EXPECT_EQ(app.identifier, "com.kitefin.orla");
  EXPECT_EQ(app.version, "1.5.0");
  ASSERT_EQ(app.windows.size(), 2U);
  const WindowConfig* main = app.window("main");
  const WindowConfig* band = app.window("band");
  // Fatal on purpose: both pointers are dereferenced below, and a lookup without a match would
  // crash the run where this ends one test.
  ASSERT_TRUE(main && band);
  EXPECT_EQ(main->page, "index.html");
  EXPECT_EQ(main->title, "kitefin");
  EXPECT_EQ(main->inner_size.width, 360);
  EXPECT_EQ(main->inner_size.height, 640);
  ASSERT_TRUE(main->initial_position.has_value());
  EXPECT_EQ(main->initial_position->x, 1500);
  EXPECT_EQ(main->initial_position->y, 120);
  ASSERT_TRUE(main->min_size.has_value());
  EXPECT_EQ(main->min_size->width, 280);
  EXPECT_EQ(main->min_size->height, 460);
  EXPECT_TRUE(main->resizable && main->visible && main->always_on_top && main->transparent);
  EXPECT_FALSE(main->decorations || main->skip_taskbar);

  EXPECT_EQ(band->page, "band.html");
  EXPECT_EQ(band->title, "kitefin 挂件");
  EXPECT_EQ(band->inner_size.width, 86);
  EXPECT_EQ(band->inner_size.height, 320);
  EXPECT_FALSE(band->initial_position.has_value());
  EXPECT_FALSE(band->min_size.has_value());
  EXPECT_FALSE(band->resizable || band->visible || band->decorations);
  EXPECT_TRUE(band->skip_taskbar && band->always_on_top && band->transparent);
}

}  // namespace
}  // namespace kitefin
