/*
 * Supplies the built-in configuration and looks up a window in it by label. The configuration is
 * built on the first call and the same object is returned from then on, so references to it stay
 * valid while the program runs.
 */
#include "lib/window/window_config.h"

namespace kitefin {

// The pointer refers into `windows`, so changing that vector invalidates it; an unknown label
// gives null.
const WindowConfig* AppConfig::window(std::string_view label) const {
  for (const auto& w : windows) {
    if (w.label == label) return &w;
  }
  return nullptr;
}

const AppConfig& builtin_app_config() {
  static const AppConfig config = [] {
    AppConfig c;
    c.identifier = "com.kitefin.orla";
    c.version = KITEFIN_VERSION;
    c.product_name = "kitefin";

    WindowConfig main;
    main.label = "main";
    main.page = "index.html";
    main.title = "kitefin";
    main.inner_size = {360, 640};
    main.initial_position = Position{1500, 120};
    main.min_size = Size{280, 460};

    WindowConfig band;
    band.label = "band";
    band.page = "band.html";
    band.title = "kitefin 挂件";
    band.inner_size = {86, 320};
    band.resizable = false;
    band.visible = false;
    band.skip_taskbar = true;

    c.windows = {main, band};
    return c;
  }();
  return config;
}

}  // namespace kitefin
