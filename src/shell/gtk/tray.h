#pragma once
// The tray icon: "显示主窗" and "退出 kitefin" in its menu; a click shows the main window.

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <filesystem>
#include <functional>

namespace kitefin::gtk {

class Tray {
 public:
  struct Actions {
    std::function<void()> show_main;
    std::function<void()> quit;
  };

  // AppIndicator where a StatusNotifier host runs (it never reports a left click, so the
  // middle click stands in); otherwise a status icon, which does. With no tray at all the
  // icon simply is not shown. The indicator's icon file goes under `data_dir`.
  Tray(const std::filesystem::path& data_dir, Actions actions);
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  // Takes the icon away from the panel, or brings it back.
  void set_shown(bool shown);

 private:
  GtkWidget* build_menu();
  GtkWidget* first_menu_item();

  Actions actions_;
  GtkWidget* menu_ = nullptr;
  AppIndicator* indicator_ = nullptr;
  GtkStatusIcon* status_icon_ = nullptr;
};

}  // namespace kitefin::gtk
