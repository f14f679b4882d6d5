#pragma once
// One value per window, reached by the window's label: what a shell keeps for each of its
// windows (native handle, web view, page, brush, ...).

#include <array>
#include <cstddef>

#include "lib/window/window_label.h"

namespace kitefin {

template <class T>
class PerWindow {
 public:
  T& operator[](WindowLabel label) { return slots_[slot(label)]; }
  const T& operator[](WindowLabel label) const { return slots_[slot(label)]; }

  // Every window's value, the main window's first.
  auto begin() { return slots_.begin(); }
  auto end() { return slots_.end(); }
  auto begin() const { return slots_.begin(); }
  auto end() const { return slots_.end(); }

 private:
  static constexpr std::size_t slot(WindowLabel label) { return label == WindowLabel::main ? 0 : 1; }

  std::array<T, 2> slots_{};
};

}  // namespace kitefin
