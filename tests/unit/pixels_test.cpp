/*
 * Checks the conversion from a monitor's DPI to a scale factor, and from logical sizes and
 * positions to whole physical pixels. Each table row feeds its DPI through scale_for_dpi and uses
 * the result for both to_physical overloads.
 */
#include "shell/pixels.h"

#include <gtest/gtest.h>

namespace kitefin {
namespace {

TEST(PixelsTest, LogicalSizesScaleByTheMonitorsDpiAndRoundToWholePixels) {
  struct Case {
    unsigned dpi;
    double scale;
    Size band;  // the band's 86 × 320 logical pixels
    Position at;  // logical (-7, 3)
  };
  const Case cases[] = {
      {0, 1.0, {86, 320}, {-7, 3}},  // unknown: as 96
      {96, 1.0, {86, 320}, {-7, 3}},
      {120, 1.25, {108, 400}, {-9, 4}},  // halves round away from zero
      {144, 1.5, {129, 480}, {-11, 5}},
      {192, 2.0, {172, 640}, {-14, 6}},
  };
  for (const Case& c : cases) {
    const double scale = scale_for_dpi(c.dpi);
    EXPECT_DOUBLE_EQ(scale, c.scale) << c.dpi;
    const Size band = to_physical(Size{86, 320}, scale);
    EXPECT_EQ(band.width, c.band.width) << c.dpi;
    EXPECT_EQ(band.height, c.band.height) << c.dpi;
    // The negative x shows the rounding direction: at 144 DPI, -7 * 1.5 = -10.5 gives -11, while 3
    // * 1.5 = 4.5 gives 5.
    const Position at = to_physical(Position{-7, 3}, scale);
    EXPECT_EQ(at.x, c.at.x) << c.dpi;
    EXPECT_EQ(at.y, c.at.y) << c.dpi;
  }
}

}  // namespace
}  // namespace kitefin
