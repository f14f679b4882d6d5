#pragma once
// Logical (96-dpi) pixels to a monitor's physical ones, for shells whose windows are placed in
// physical pixels. An unknown dpi (0) counts as 96.

#include <cmath>

#include "lib/window/window_config.h"

namespace kitefin {

inline constexpr unsigned kBaseDpi = 96;

inline double scale_for_dpi(unsigned dpi) { return dpi == 0 ? 1.0 : static_cast<double>(dpi) / kBaseDpi; }

inline int to_physical(int logical, double scale) { return static_cast<int>(std::lround(logical * scale)); }
inline Size to_physical(Size logical, double scale) {
  return Size{to_physical(logical.width, scale), to_physical(logical.height, scale)};
}
inline Position to_physical(Position logical, double scale) {
  return Position{to_physical(logical.x, scale), to_physical(logical.y, scale)};
}

}  // namespace kitefin
