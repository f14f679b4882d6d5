/*
 * Puts the program in the tray by one of two routes, settled once in the constructor: an app
 * indicator when a StatusNotifier watcher is on the session bus and the icon file could be
 * written, otherwise a GTK status icon. Both use the same menu, which is built first because the
 * indicator is handed it during setup. After construction one of the two icon pointers is set, and
 * later calls act on whichever that is. Signal handlers hold a raw pointer to the Tray and reach
 * the stored actions through it.
 */
#include "shell/gtk/tray.h"

#include <fstream>
#include <string>
#include <system_error>

#include "shell/gtk/gtk_support.h"

namespace kitefin::gtk {

namespace {

// A missing bus, a failed call and a reply that takes over 1000 ms all count as no host, which
// sends the constructor to the status icon.
bool status_notifier_host_running() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    g_clear_error(&error);
    return false;
  }
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", "org.kde.StatusNotifierWatcher"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000,
      nullptr, &error);
  g_object_unref(bus);
  if (!reply) {
    g_clear_error(&error);
    return false;
  }
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned;
}

// The tray host loads the icon by file name.
bool write_icon_file(const std::filesystem::path& dir) {
  std::error_code ec;
  // The error code is not examined: if the directory is missing afterwards, opening the file fails
  // and the stream state makes the result false.
  std::filesystem::create_directories(dir, ec);
  std::ofstream out(dir / "kitefin.png", std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(kProgramIconPng), static_cast<std::streamsize>(kProgramIconPngSize));
  // Flushing before the test brings a late write error, such as a full disk, into the result.
  return static_cast<bool>(out.flush());
}

}  // namespace

Tray::Tray(const std::filesystem::path& data_dir, Actions actions) : actions_(std::move(actions)) {
  menu_ = build_menu();
  const auto icon_dir = data_dir / "icons";
  // The order matters: the icon is written only once a host is known to be there, and a failed
  // write falls through to the status icon.
  if (status_notifier_host_running() && write_icon_file(icon_dir)) {
    const std::string dir = icon_dir.string();
    // The icon name has no extension; the host finds kitefin.png by looking up "kitefin" in the
    // given directory.
    indicator_ = app_indicator_new_with_path("kitefin", "kitefin", APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                             dir.c_str());
    app_indicator_set_title(indicator_, "kitefin");
    app_indicator_set_menu(indicator_, GTK_MENU(menu_));
    // A middle click activates this item, so the entry that shows the main window must stay first
    // in build_menu().
    app_indicator_set_secondary_activate_target(indicator_, first_menu_item());
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
    return;
  }
  // Deprecated in GTK 3 but the only XEmbed tray icon there is.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GObjectPtr<GdkPixbuf> icon = program_icon();
  status_icon_ = gtk_status_icon_new_from_pixbuf(icon.get());
  gtk_status_icon_set_tooltip_text(status_icon_, "kitefin");
  gtk_status_icon_set_title(status_icon_, "kitefin");
  g_signal_connect(status_icon_, "activate", G_CALLBACK(+[](GtkStatusIcon*, Tray* tray) { tray->actions_.show_main(); }),
                   this);
  g_signal_connect(status_icon_, "popup-menu", G_CALLBACK(+[](GtkStatusIcon*, guint, guint, Tray* tray) {
                     gtk_menu_popup_at_pointer(GTK_MENU(tray->menu_), nullptr);
                   }),
                   this);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

void Tray::set_shown(bool shown) {
  // Passive hides the indicator without destroying it, so its menu and title are still in place
  // when it becomes active again.
  if (indicator_) app_indicator_set_status(indicator_, shown ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  if (status_icon_) gtk_status_icon_set_visible(status_icon_, shown);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

Tray::~Tray() {
  if (status_icon_) g_object_unref(status_icon_);
  if (indicator_) g_object_unref(indicator_);
}

GtkWidget* Tray::build_menu() {
  GtkWidget* menu = gtk_menu_new();
  GtkWidget* show = gtk_menu_item_new_with_label("显示主窗");
  GtkWidget* quit = gtk_menu_item_new_with_label("退出 kitefin");
  g_signal_connect(show, "activate", G_CALLBACK(+[](GtkMenuItem*, Tray* tray) { tray->actions_.show_main(); }), this);
  g_signal_connect(quit, "activate", G_CALLBACK(+[](GtkMenuItem*, Tray* tray) { tray->actions_.quit(); }), this);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), show);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), quit);
  // GTK widgets start hidden, so without this the menu would open with no entries.
  gtk_widget_show_all(menu);
  return menu;
}

GtkWidget* Tray::first_menu_item() {
  GList* items = gtk_container_get_children(GTK_CONTAINER(menu_));
  GtkWidget* first = items ? GTK_WIDGET(items->data) : nullptr;
  // Frees only the list; the items still belong to the menu, so the returned pointer is borrowed
  // and lives as long as the menu does.
  g_list_free(items);
  return first;
}

}  // namespace kitefin::gtk
