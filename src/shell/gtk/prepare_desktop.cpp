/*
 * Refuses desktop mode only when neither display variable exists, even as an empty string;
 * otherwise calls prefer_x11_backend() and accepts.
 */
#include <cstdlib>
#include <iostream>

#include "shell/desktop_app.h"
#include "shell/gtk/desktop_app.h"

namespace kitefin {

bool prepare_desktop_mode() {
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
    std::cerr << "kitefin: 没有可用的显示 (DISPLAY/WAYLAND_DISPLAY 未设置)，改用浏览器模式\n";
    return false;
  }
  prefer_x11_backend();
  return true;
}

}  // namespace kitefin
