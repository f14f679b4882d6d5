#include "shell/gtk/desktop_app.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "lib/command/dispatcher.h"
#include "lib/command/runtime.h"
#include "lib/desktop/shell_facilities.h"
#include "lib/platform/executable_path.h"
#include "lib/platform/url_opener.h"
#include "lib/window/window_rules.h"
#include "shell/gtk/gtk_support.h"
#include "shell/gtk/hotkey.h"
#include "shell/gtk/page_bridge.h"
#include "shell/gtk/tray.h"
#include "shell/gtk/web_view.h"
#include "shell/gtk/window_platform.h"

namespace kitefin {

namespace {

using gtk::GObjectPtr;

class DesktopApp {
 public:
  DesktopApp(Core& core, RegisterCommands register_commands)
      : core_(core),
        register_commands_(register_commands),
        controller_(platform_),
        autostart_(Autostart::default_entry_file("kitefin"), executable_path()),
        dispatcher_(core.registry, runtime_, gtk::post_to_main, core.store.get()),
        bridge_(dispatcher_, [this](WindowLabel label) { begin_drag(label); }) {}

  ~DesktopApp() {
    if (event_token_) core_.events.unsubscribe(event_token_);
    runtime_.stop();
    for (WindowLabel label : {WindowLabel::band, WindowLabel::main}) {
      if (GtkWindow* w = platform_.window(label)) gtk_widget_destroy(GTK_WIDGET(w));
    }
  }

  Result<void> start() {
    register_commands_(core_, controller_);
    register_shell_facilities(core_.registry, open_with_default_browser, autostart_);
    register_hotkey_commands(core_.registry, hotkey_, boss_key_);

    GObjectPtr<GdkPixbuf> icon = gtk::program_icon();
    if (icon) gtk_window_set_default_icon(icon.get());

    context_ = gtk::create_web_context(core_.data_dir);
    for (const WindowConfig& config : core_.app.windows) create_window(config);
    if (!platform_.exists(WindowLabel::main) || !platform_.exists(WindowLabel::band)) {
      return Error{"窗口配置缺失"};
    }

    // Setup, in order: tray, main window (pinned, remembered geometry, on screen), store
    // registered, then the main window's event handler.
    tray_ = std::make_unique<gtk::Tray>(core_.data_dir, gtk::Tray::Actions{
                                                            .show_main = [this] { controller_.show_main(); },
                                                            // Quitting from the tray does not save the geometry.
                                                            .quit = [this] { platform_.request_exit(); },
                                                        });
    controller_.prepare_main(*core_.store);
    controller_.attach_store(core_.store.get());
    attach_main_handlers();
    attach_band_handlers();

    event_token_ = core_.events.subscribe(
        [this](const std::string& name, const OrderedJson& payload) { bridge_.post_event(name, payload); });

    for (const WindowConfig& config : core_.app.windows) {
      if (config.visible) gtk_widget_show(GTK_WIDGET(platform_.window(*parse_window_label(config.label))));
    }
    return {};
  }

 private:
  struct WindowBinding {
    DesktopApp* app;
    WindowLabel label;
  };

  void create_window(const WindowConfig& config) {
    const auto label = parse_window_label(config.label);
    if (!label) return;
    GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window, config.title.c_str());
    gtk_window_set_decorated(window, config.decorations);
    gtk_window_set_default_size(window, config.inner_size.width, config.inner_size.height);

    gtk_window_set_keep_above(window, config.always_on_top);
    gtk_window_set_skip_taskbar_hint(window, config.skip_taskbar);
    gtk_window_set_skip_pager_hint(window, config.skip_taskbar);
    if (!config.resizable) {
      gtk::GtkWindowPlatform::fix_size(window, config.inner_size.width, config.inner_size.height);
    } else if (config.min_size) {
      GdkGeometry hints{};
      hints.min_width = config.min_size->width;
      hints.min_height = config.min_size->height;
      gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    if (config.initial_position) gtk_window_move(window, config.initial_position->x, config.initial_position->y);
    if (config.transparent) {
      GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window));
      if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(GTK_WIDGET(window), rgba);
      gtk_widget_set_app_paintable(GTK_WIDGET(window), TRUE);
    }

    // Both pages share one web process: a second one would cost its own hundred megabytes.
    WebKitWebView* related = bridge_.view(WindowLabel::main) ? bridge_.view(WindowLabel::main)
                                                             : bridge_.view(WindowLabel::band);
    WebKitUserContentManager* content = bridge_.new_content_manager(*label);
    WebKitWebView* view = gtk::create_web_view(context_.get(), related, content, config.transparent);
    g_object_unref(content);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show(GTK_WIDGET(view));

    auto* binding = new WindowBinding{this, *label};
    g_signal_connect_data(window, "destroy", G_CALLBACK(+[](GtkWidget*, WindowBinding* b) {
                            b->app->platform_.forget(b->label);
                            b->app->bridge_.forget(b->label);
                          }),
                          binding, [](gpointer b, GClosure*) { delete static_cast<WindowBinding*>(b); },
                          GConnectFlags{});
    platform_.adopt(*label, window, !config.resizable);
    gtk_widget_realize(GTK_WIDGET(window));  // a hidden window exists on the display too
    bridge_.adopt(*label, view);

    const std::string uri = std::string(gtk::kPageOrigin) + config.page;
    webkit_web_view_load_uri(view, uri.c_str());
  }

  void begin_drag(WindowLabel label) {
    GtkWindow* window = platform_.window(label);
    if (!window) return;
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(window)));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return;
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(window, GDK_BUTTON_PRIMARY, x, y, gtk_get_current_event_time());
  }

  // The main window's handler: geometry saving, edge snapping, and a close that only hides.
  void attach_main_handlers() {
    GtkWindow* main = platform_.window(WindowLabel::main);
    // The geometry set up so far is where the window starts, not a move by the user.
    controller_.remember_main_geometry();
    // Between a show and the server's map a window manager reparents the window into its frame
    // and may report the frame's interim place (0, 0): that is placement, not a move, and
    // saving it would lose the stored position. Only configures of a mapped window count.
    g_signal_connect(main, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, DesktopApp* app) -> gboolean {
                       app->main_mapped_ = true;
                       app->controller_.remember_main_geometry();
                       return FALSE;
                     }),
                     this);
    g_signal_connect(main, "unmap-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, DesktopApp* app) -> gboolean {
                       app->main_mapped_ = false;
                       return FALSE;
                     }),
                     this);
    g_signal_connect(main, "configure-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, DesktopApp* app) -> gboolean {
                       app->on_main_configured();
                       return FALSE;
                     }),
                     this);
    g_signal_connect(main, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, DesktopApp* app) -> gboolean {
                       app->controller_.on_main_close_requested();
                       return TRUE;  // kept for the tray to bring back; destroyed only on quit
                     }),
                     this);
  }

  // A close request on the band hides it too: a destroyed band could not come back.
  void attach_band_handlers() {
    g_signal_connect(platform_.window(WindowLabel::band), "delete-event", G_CALLBACK(gtk_widget_hide_on_delete),
                     nullptr);
  }

  void on_main_configured() {
    if (!main_mapped_) return;
    controller_.on_main_configured();
  }

  Core& core_;
  RegisterCommands register_commands_;
  gtk::GtkWindowPlatform platform_;
  WindowController controller_;
  Autostart autostart_;
  Runtime runtime_;
  Dispatcher dispatcher_;
  gtk::PageBridge bridge_;
  GObjectPtr<WebKitWebContext> context_;
  std::unique_ptr<gtk::Tray> tray_;
  gtk::KeybinderHotkey hotkey_;
  BossKey boss_key_{platform_, [this](bool shown) {
    if (tray_) tray_->set_shown(shown);
  }};
  EventHub::Token event_token_ = 0;
  bool main_mapped_ = false;
};

gboolean quit_on_signal(gpointer) {
  gtk_main_quit();
  return G_SOURCE_CONTINUE;
}

}  // namespace

void prefer_x11_backend() {
  const char* session = std::getenv("XDG_SESSION_TYPE");
  const bool wayland = std::getenv("WAYLAND_DISPLAY") || (session && std::string_view(session) == "wayland");
  // Without XWayland there is no X11 to go to: run on Wayland, where windows cannot be placed.
  if (wayland && std::getenv("DISPLAY")) setenv("GDK_BACKEND", "x11", 1);
}

int run_desktop_mode(Core& core, RegisterCommands register_commands) {
  // WebKitGTK's DMA-BUF renderer composites every animation frame through GL; without a GPU that
  // is llvmpipe, and the ticker and banner animations kept almost two cores busy. The shared-memory
  // path draws the same pages for a tenth of it. A value the user set is left alone.
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
  g_set_prgname("kitefin");
  g_set_application_name("kitefin");
  if (!gtk_init_check(nullptr, nullptr)) {
    std::cerr << "error while running kitefin: 无法连接显示" << std::endl;
    return 1;
  }
  {
    DesktopApp app(core, register_commands);
    if (auto started = app.start(); !started) {
      std::cerr << "error while running kitefin: " << started.error() << std::endl;
      return 1;
    }
    g_unix_signal_add(SIGTERM, quit_on_signal, nullptr);
    g_unix_signal_add(SIGINT, quit_on_signal, nullptr);
    gtk_main();
  }
  return 0;
}

}  // namespace kitefin
