#pragma once
// The program's two windows by name: the main window and the band. Pages, commands and shells
// all speak of a window by this label.

#include <optional>
#include <string_view>

namespace kitefin {

enum class WindowLabel { main, band };

std::string_view window_name(WindowLabel w);
std::optional<WindowLabel> parse_window_label(std::string_view name);

}  // namespace kitefin
