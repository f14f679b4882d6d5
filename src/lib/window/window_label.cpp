/*
 * Converts window labels to and from their names; matching is exact and case-sensitive, and
 * unknown names give nothing.
 */
#include "lib/window/window_label.h"

namespace kitefin {

std::string_view window_name(WindowLabel w) { return w == WindowLabel::band ? "band" : "main"; }

std::optional<WindowLabel> parse_window_label(std::string_view name) {
  if (name == "main") return WindowLabel::main;
  if (name == "band") return WindowLabel::band;
  return std::nullopt;
}

}  // namespace kitefin
