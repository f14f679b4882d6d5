#include "shell/gtk/desktop_app.h"

#include <glib-unix.h>
#include <unistd.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>

#include "lib/dispatcher.h"
#include "lib/runtime.h"
#include "lib/shell_facilities.h"
#include "lib/window_rules.h"
#include "shell/assets.h"
#include "shell/gtk/bridge_script.h"
#include "shell/gtk/hotkey.h"

namespace kitefin {

extern const unsigned char kProgramIconPng[];
extern const std::size_t kProgramIconPngSize;

namespace {

constexpr std::string_view kScheme = "kitefin";
constexpr std::string_view kPageOrigin = "kitefin://app/";

template <class T>
struct GObjectUnref {
  void operator()(T* object) const {
    if (object) g_object_unref(object);
  }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref<T>>;

struct GFreeDeleter {
  void operator()(void* p) const { g_free(p); }
};
using GString_ = std::unique_ptr<char, GFreeDeleter>;

// Runs `work` on the GTK main thread, after everything queued before it.
void post_to_main(std::function<void()> work) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(work)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

std::string dump_json(const OrderedJson& value) {
  return value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

GObjectPtr<GdkPixbuf> program_icon() {
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_data(kProgramIconPng, kProgramIconPngSize, nullptr));
  return GObjectPtr<GdkPixbuf>(gdk_pixbuf_new_from_stream(stream.get(), nullptr, nullptr));
}

// KITEFIN_TRACE_PAGES=1: pages report their first paint and visibility changes on stderr.
bool tracing_pages() {
  static const bool on = [] {
    const char* value = std::getenv("KITEFIN_TRACE_PAGES");
    return value && *value && std::string_view(value) != "0";
  }();
  return on;
}

// Milliseconds since the kernel started this process (10 ms resolution), so the figure holds
// the loading of the program and its libraries too.
long long ms_since_process_start() {
  std::ifstream in("/proc/self/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Fields after the command name, which may hold spaces: field 22 is the start time in ticks.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 22 && fields >> field; ++i) {
  }
  if (field.empty()) return -1;
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  const long long started_ms = std::stoll(field) * 1000 / sysconf(_SC_CLK_TCK);
  return now.tv_sec * 1000LL + now.tv_nsec / 1000000 - started_ms;
}

// --- the platform under the window rules ----------------------------------------------------------

// GTK speaks logical pixels; the rules speak physical ones (logical × scale).
class GtkWindowPlatform final : public WindowPlatform {
 public:
  // A fixed-size window cannot be resized by the user, only by the program.
  void adopt(WindowLabel label, GtkWindow* window, bool fixed_size) {
    windows_[index(label)] = window;
    fixed_size_[index(label)] = fixed_size;
  }

  // Pinned by equal minimum and maximum sizes: GTK's own non-resizable mode would not let
  // the program shrink the window below its first size.
  static void fix_size(GtkWindow* w, int width, int height) {
    GdkGeometry hints{};
    hints.min_width = hints.max_width = width;
    hints.min_height = hints.max_height = height;
    gtk_window_set_geometry_hints(w, nullptr, &hints, static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
  }
  void forget(WindowLabel label) { windows_[index(label)] = nullptr; }
  GtkWindow* window(WindowLabel label) const { return windows_[index(label)]; }

  std::optional<Monitor> current_monitor(WindowLabel label) override {
    GtkWindow* w = window(label);
    if (!w) return std::nullopt;
    int x = 0, y = 0, width = 0, height = 0;
    gtk_window_get_position(w, &x, &y);
    gtk_window_get_size(w, &width, &height);
    // The monitor holding the window's centre, or the nearest one.
    GdkMonitor* monitor = gdk_display_get_monitor_at_point(gtk_widget_get_display(GTK_WIDGET(w)), x + width / 2,
                                                           y + height / 2);
    return describe(monitor);
  }

  std::optional<Monitor> primary_monitor() override {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return std::nullopt;
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    return describe(monitor);
  }

  bool exists(WindowLabel label) override { return window(label) != nullptr; }

  std::optional<bool> is_visible(WindowLabel label) override {
    GtkWindow* w = window(label);
    if (!w) return std::nullopt;
    return gtk_widget_get_visible(GTK_WIDGET(w)) != FALSE;
  }

  std::optional<Position> outer_position(WindowLabel label) override {
    GtkWindow* w = window(label);
    if (!w) return std::nullopt;
    int x = 0, y = 0;
    gtk_window_get_position(w, &x, &y);
    const int s = scale(w);
    return Position{x * s, y * s};
  }

  // Frameless windows: the outer size is the inner size.
  std::optional<Size> outer_size(WindowLabel label) override { return inner_size(label); }

  std::optional<Size> inner_size(WindowLabel label) override {
    GtkWindow* w = window(label);
    if (!w) return std::nullopt;
    int width = 0, height = 0;
    gtk_window_get_size(w, &width, &height);
    const int s = scale(w);
    return Size{width * s, height * s};
  }

  void move(WindowLabel label, Position outer) override {
    GtkWindow* w = window(label);
    if (!w) return;
    const double s = scale(w);
    gtk_window_move(w, static_cast<int>(std::floor(outer.x / s)), static_cast<int>(std::floor(outer.y / s)));
  }

  void set_inner_size(WindowLabel label, Size inner) override {
    GtkWindow* w = window(label);
    if (!w) return;
    // X11 caps window sizes at 32767.
    const int s = scale(w);
    const int width = std::clamp(inner.width / s, 1, 32767);
    const int height = std::clamp(inner.height / s, 1, 32767);
    if (fixed_size_[index(label)]) fix_size(w, width, height);
    gtk_window_resize(w, width, height);
  }

  void show(WindowLabel label) override {
    if (GtkWindow* w = window(label)) gtk_widget_show(GTK_WIDGET(w));
  }
  void hide(WindowLabel label) override {
    if (GtkWindow* w = window(label)) gtk_widget_hide(GTK_WIDGET(w));
  }
  void minimize(WindowLabel label) override {
    if (GtkWindow* w = window(label)) gtk_window_iconify(w);
  }
  void unminimize(WindowLabel label) override {
    if (GtkWindow* w = window(label)) gtk_window_deiconify(w);
  }
  void focus(WindowLabel label) override {
    if (GtkWindow* w = window(label)) gtk_window_present(w);
  }
  void set_always_on_top(WindowLabel label, bool on_top) override {
    if (GtkWindow* w = window(label)) gtk_window_set_keep_above(w, on_top);
  }

  // Leaves the loop from an idle callback, so the answer to the quit call goes out first.
  void request_exit() override {
    post_to_main([] { gtk_main_quit(); });
  }

 private:
  static std::size_t index(WindowLabel label) { return label == WindowLabel::main ? 0 : 1; }
  static int scale(GtkWindow* w) { return std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(w))); }

  static std::optional<Monitor> describe(GdkMonitor* monitor) {
    if (!monitor) return std::nullopt;
    GdkRectangle frame{}, work{};
    gdk_monitor_get_geometry(monitor, &frame);
    gdk_monitor_get_workarea(monitor, &work);
    const int s = std::max(1, gdk_monitor_get_scale_factor(monitor));
    auto physical = [s](const GdkRectangle& r) { return Rect{r.x * s, r.y * s, r.width * s, r.height * s}; };
    return Monitor{physical(frame), physical(work), static_cast<double>(s)};
  }

  std::array<GtkWindow*, 2> windows_{};
  std::array<bool, 2> fixed_size_{};
};

// --- the application ------------------------------------------------------------------------------

class DesktopApp {
 public:
  DesktopApp(Core& core, RegisterCommands register_commands)
      : core_(core),
        register_commands_(register_commands),
        controller_(platform_),
        autostart_(Autostart::default_entry_file("kitefin"), executable_path()),
        dispatcher_(core.registry, runtime_, post_to_main, core.store.get()) {}

  ~DesktopApp() {
    if (event_token_) core_.events.unsubscribe(event_token_);
    runtime_.stop();
    for (WindowLabel label : {WindowLabel::band, WindowLabel::main}) {
      if (GtkWindow* w = platform_.window(label)) gtk_widget_destroy(GTK_WIDGET(w));
    }
    if (status_icon_) g_object_unref(status_icon_);
    if (indicator_) g_object_unref(indicator_);
  }

  Result<void> start() {
    register_commands_(core_, controller_);
    register_shell_facilities(core_.registry, open_with_default_handler, autostart_);
    register_hotkey_commands(core_.registry, hotkey_, boss_key_);

    GObjectPtr<GdkPixbuf> icon = program_icon();
    if (icon) gtk_window_set_default_icon(icon.get());

    create_web_context();
    for (const WindowConfig& config : core_.app.windows) create_window(config);
    if (!platform_.exists(WindowLabel::main) || !platform_.exists(WindowLabel::band)) {
      return Error{"窗口配置缺失"};
    }

    // Setup, in order: tray, main window (pinned, remembered geometry, on screen), store
    // registered, then the main window's event handler.
    create_tray();
    controller_.prepare_main(*core_.store);
    controller_.attach_store(core_.store.get());
    attach_main_handlers();

    event_token_ = core_.events.subscribe([this](const std::string& name, const OrderedJson& payload) {
      post_to_main([this, name, text = dump_json(payload)] { deliver_event(name, text); });
    });

    for (const WindowConfig& config : core_.app.windows) {
      if (config.visible) gtk_widget_show(GTK_WIDGET(platform_.window(*parse_window_label(config.label))));
    }
    return {};
  }

 private:
  static std::filesystem::path executable_path() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path("kitefin") : path;
  }

  static Result<void> open_with_default_handler(const std::string& url) {
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return {};
    std::string cause = error ? error->message : "未知原因";
    if (error) g_error_free(error);
    return Error{"无法打开链接: " + cause};
  }

  // One context, one origin for both pages: local storage is shared; web data under the data directory.
  void create_web_context() {
    const std::string base = (core_.data_dir / "webview").string();
    const std::string cache = (core_.data_dir / "webview" / "cache").string();
    GObjectPtr<WebKitWebsiteDataManager> data(webkit_website_data_manager_new(
        "base-data-directory", base.c_str(), "base-cache-directory", cache.c_str(), nullptr));
    context_.reset(webkit_web_context_new_with_website_data_manager(data.get()));

    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme.data());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme.data());
    webkit_web_context_register_uri_scheme(context_.get(), kScheme.data(), serve_asset, nullptr, nullptr);

    g_signal_connect(context_.get(), "initialize-notification-permissions",
                     G_CALLBACK(+[](WebKitWebContext* context, gpointer) {
                       WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(kPageOrigin.data());
                       GList* allowed = g_list_append(nullptr, origin);
                       webkit_web_context_initialize_notification_permissions(context, allowed, nullptr);
                       g_list_free_full(allowed, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
                     }),
                     nullptr);
  }

  static void serve_asset(WebKitURISchemeRequest* request, gpointer) {
    const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
    const char* raw_path = webkit_uri_scheme_request_get_path(request);
    GString_ decoded(g_uri_unescape_string(raw_path ? raw_path : "", nullptr));
    std::string path = decoded ? decoded.get() : "";
    while (!path.empty() && path.front() == '/') path.erase(0, 1);
    if (path.empty()) path = "index.html";

    const Asset* asset = uri.starts_with(kPageOrigin) ? find_asset(path) : nullptr;
    if (!asset) {
      GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", path.c_str());
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    GObjectPtr<GInputStream> stream(
        g_memory_input_stream_new_from_data(asset->bytes.data(), static_cast<gssize>(asset->bytes.size()), nullptr));
    GObjectPtr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(asset->bytes.size())));
    const std::string content_type(mime_type(path));
    webkit_uri_scheme_response_set_content_type(response.get(),
                                                content_type.substr(0, content_type.find(';')).c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", content_type.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
  }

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
      GtkWindowPlatform::fix_size(window, config.inner_size.width, config.inner_size.height);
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

    WebKitWebView* view = create_web_view(*label, config.transparent);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show(GTK_WIDGET(view));

    auto* binding = new WindowBinding{this, *label};
    g_signal_connect_data(window, "destroy", G_CALLBACK(+[](GtkWidget*, WindowBinding* b) {
                            b->app->platform_.forget(b->label);
                            b->app->views_[b->label == WindowLabel::main ? 0 : 1] = nullptr;
                          }),
                          binding, [](gpointer b, GClosure*) { delete static_cast<WindowBinding*>(b); },
                          GConnectFlags{});
    platform_.adopt(*label, window, !config.resizable);
    gtk_widget_realize(GTK_WIDGET(window));  // a hidden window exists on the display too
    views_[*label == WindowLabel::main ? 0 : 1] = view;

    const std::string uri = std::string(kPageOrigin) + config.page;
    webkit_web_view_load_uri(view, uri.c_str());
  }

  WebKitWebView* create_web_view(WindowLabel label, bool transparent) {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    WebKitUserScript* script =
        webkit_user_script_new(gtk::kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    if (tracing_pages()) {
      script = webkit_user_script_new(gtk::kPageTraceScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
      webkit_user_content_manager_add_script(content, script);
      webkit_user_script_unref(script);
    }
    webkit_user_content_manager_register_script_message_handler_with_reply(content, gtk::kBridgeMessageHandler,
                                                                         nullptr);

    // Both pages share one web process: a second one would cost its own hundred megabytes.
    WebKitWebView* related = views_[0] ? views_[0] : views_[1];
    auto* view = related ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                                        "user-content-manager", content, nullptr))
                         : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(),
                                                        "user-content-manager", content, nullptr));
    g_object_unref(content);

    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    if (transparent) {
      const GdkRGBA clear{0, 0, 0, 0};
      webkit_web_view_set_background_color(view, &clear);
    }

    auto* binding = new WindowBinding{this, label};
    g_signal_connect_data(content, "script-message-with-reply-received::kitefin", G_CALLBACK(on_script_message),
                          binding, [](gpointer b, GClosure*) { delete static_cast<WindowBinding*>(b); },
                          GConnectFlags{});
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
    // A crashed page comes back instead of leaving an empty window.
    g_signal_connect(view, "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView* v, WebKitWebProcessTerminationReason reason, gpointer) {
                       if (reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API) webkit_web_view_reload(v);
                     }),
                     nullptr);
    g_signal_connect(view, "context-menu", G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                                          WebKitHitTestResult*, gpointer) -> gboolean { return TRUE; }),
                     nullptr);
    return view;
  }

  WebKitWebView* view_of(WindowLabel label) const { return views_[label == WindowLabel::main ? 0 : 1]; }

  // Pages stay on our own origin; links leave through the opener.
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri && std::string_view(uri).starts_with(kPageOrigin)) {
      webkit_policy_decision_use(decision);
    } else {
      webkit_policy_decision_ignore(decision);
    }
    return TRUE;
  }

  // Price alarms may notify, and only our own pages may; WebKit then shows the notification
  // through the desktop's notification service (or the portal inside a sandbox).
  static gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
    const char* uri = webkit_web_view_get_uri(view);
    const bool own_page = uri && std::string_view(uri).starts_with(kPageOrigin);
    if (own_page && WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) {
      webkit_permission_request_allow(request);
    } else {
      webkit_permission_request_deny(request);
    }
    return TRUE;
  }

  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    WindowBinding* binding) {
    binding->app->handle_message(binding->label, value, reply);
    return TRUE;
  }

  void handle_message(WindowLabel label, JSCValue* value, WebKitScriptMessageReply* reply) {
    // Each answer goes back as a JSON envelope string, parsed by the bridge script; the
    // reply handle and its script context are kept until the command has answered.
    JSCContext* js = jsc_value_get_context(value);
    auto answer = [reply = webkit_script_message_reply_ref(reply),
                   js = static_cast<JSCContext*>(g_object_ref(js))](const CommandResult& result) {
      const OrderedJson envelope = result ? OrderedJson{{"ok", *result}} : OrderedJson{{"err", result.error()}};
      JSCValue* text = jsc_value_new_string(js, dump_json(envelope).c_str());
      webkit_script_message_reply_return_value(reply, text);
      g_object_unref(text);
      webkit_script_message_reply_unref(reply);
      g_object_unref(js);
    };

    WebKitWebView* view = view_of(label);
    const char* page = view ? webkit_web_view_get_uri(view) : nullptr;
    if (!page || !std::string_view(page).starts_with(kPageOrigin) || !jsc_value_is_string(value)) {
      answer(CommandError("无效的调用"));
      return;
    }
    GString_ text(jsc_value_to_string(value));
    Json message = Json::parse(text.get(), nullptr, /*allow_exceptions=*/false);
    auto text_member = [&message](const char* key) -> std::string {
      if (!message.is_object() || !message.contains(key) || !message[key].is_string()) return {};
      return message[key].get<std::string>();
    };
    const std::string kind = text_member("kind");
    if (kind == "trace" && tracing_pages()) {
      std::cerr << "trace: " << window_name(label) << " page " << text_member("what") << " at "
                << ms_since_process_start() << " ms\n";
      answer(null_answer());
      return;
    }
    if (kind == "drag") {
      begin_drag(label);
      answer(null_answer());
      return;
    }
    const std::string command = text_member("command");
    if (kind != "invoke" || command.empty()) {
      answer(CommandError("无效的调用"));
      return;
    }
    // Async answers come back on a runtime thread; the reply must be made on this one.
    auto shared_answer = std::make_shared<decltype(answer)>(std::move(answer));
    // Moved, never copied: copying recurses once per level of nesting.
    Json arguments = message.contains("args") ? std::move(message["args"]) : Json::object();
    dispatcher_.dispatch(command, std::move(arguments), label,
                         [shared_answer](CommandResult result) {
                           if (g_main_context_is_owner(g_main_context_default())) {
                             (*shared_answer)(result);  // before anything the command queued, such as the exit
                           } else {
                             post_to_main([shared_answer, result = std::move(result)] { (*shared_answer)(result); });
                           }
                         });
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

  void deliver_event(const std::string& name, const std::string& payload) {
    for (WebKitWebView* view : views_) {
      if (!view) continue;
      GVariantBuilder builder;
      g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
      g_variant_builder_add(&builder, "{sv}", "name", g_variant_new_string(name.c_str()));
      g_variant_builder_add(&builder, "{sv}", "payload", g_variant_new_string(payload.c_str()));
      static constexpr const char* kBody = "if (window.__KITEFIN__) window.__KITEFIN__._deliver(name, payload);";
      webkit_web_view_call_async_javascript_function(view, kBody, -1, g_variant_builder_end(&builder), nullptr,
                                                     nullptr, nullptr, nullptr, nullptr);
    }
  }

  // The main window's handler: geometry saving and edge snapping.
  void attach_main_handlers() {
    GtkWindow* main = platform_.window(WindowLabel::main);
    // The geometry set up so far is where the window starts, not a move by the user.
    remember_main_geometry();
    // Between a show and the server's map a window manager reparents the window into its frame
    // and may report the frame's interim place (0, 0): that is placement, not a move, and
    // saving it would lose the stored position. Only configures of a mapped window count.
    g_signal_connect(main, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, DesktopApp* app) -> gboolean {
                       app->main_mapped_ = true;
                       app->remember_main_geometry();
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
                       return FALSE;  // the close goes ahead
                     }),
                     this);
  }

  void remember_main_geometry() {
    last_position_ = platform_.outer_position(WindowLabel::main);
    last_size_ = platform_.inner_size(WindowLabel::main);
  }

  void on_main_configured() {
    if (!main_mapped_) return;
    const auto position = platform_.outer_position(WindowLabel::main);
    const auto size = platform_.inner_size(WindowLabel::main);
    const bool resized = size && (!last_size_ || size->width != last_size_->width || size->height != last_size_->height);
    const bool moved = position && (!last_position_ || position->x != last_position_->x || position->y != last_position_->y);
    last_size_ = size;
    last_position_ = position;
    if (resized) controller_.on_main_resized();
    if (moved) {
      controller_.on_main_moved();
      last_position_ = platform_.outer_position(WindowLabel::main);
    }
  }

  // --- tray ---

  static bool status_notifier_host_running() {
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

  GtkWidget* build_tray_menu() {
    GtkWidget* menu = gtk_menu_new();
    GtkWidget* show = gtk_menu_item_new_with_label("显示主窗");
    GtkWidget* quit = gtk_menu_item_new_with_label("退出 kitefin");
    g_signal_connect(show, "activate", G_CALLBACK(+[](GtkMenuItem*, DesktopApp* app) { app->controller_.show_main(); }),
                     this);
    // Quitting from the tray does not save the geometry.
    g_signal_connect(quit, "activate", G_CALLBACK(+[](GtkMenuItem*, DesktopApp* app) { app->platform_.request_exit(); }),
                     this);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), show);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), quit);
    gtk_widget_show_all(menu);
    return menu;
  }

  // AppIndicator where a StatusNotifier host runs (it never reports a left click, so the
  // middle click stands in); otherwise a status icon, which does. With no tray at all the
  // icon simply is not shown.
  void create_tray() {
    tray_menu_ = build_tray_menu();
    if (status_notifier_host_running() && write_icon_file()) {
      const std::string dir = (core_.data_dir / "icons").string();
      indicator_ = app_indicator_new_with_path("kitefin", "kitefin", APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                               dir.c_str());
      app_indicator_set_title(indicator_, "kitefin");
      app_indicator_set_menu(indicator_, GTK_MENU(tray_menu_));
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
    g_signal_connect(status_icon_, "activate",
                     G_CALLBACK(+[](GtkStatusIcon*, DesktopApp* app) { app->controller_.show_main(); }), this);
    g_signal_connect(status_icon_, "popup-menu", G_CALLBACK(+[](GtkStatusIcon*, guint, guint, DesktopApp* app) {
                       gtk_menu_popup_at_pointer(GTK_MENU(app->tray_menu_), nullptr);
                     }),
                     this);
    G_GNUC_END_IGNORE_DEPRECATIONS
  }

  void show_tray(bool shown) {
    if (indicator_) app_indicator_set_status(indicator_, shown ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (status_icon_) gtk_status_icon_set_visible(status_icon_, shown);
    G_GNUC_END_IGNORE_DEPRECATIONS
  }

  GtkWidget* first_menu_item() {
    GList* items = gtk_container_get_children(GTK_CONTAINER(tray_menu_));
    GtkWidget* first = items ? GTK_WIDGET(items->data) : nullptr;
    g_list_free(items);
    return first;
  }

  // The tray host loads the icon by file name.
  bool write_icon_file() {
    std::error_code ec;
    const auto dir = core_.data_dir / "icons";
    std::filesystem::create_directories(dir, ec);
    std::ofstream out(dir / "kitefin.png", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(kProgramIconPng), static_cast<std::streamsize>(kProgramIconPngSize));
    return static_cast<bool>(out.flush());
  }

  Core& core_;
  RegisterCommands register_commands_;
  GtkWindowPlatform platform_;
  WindowController controller_;
  Autostart autostart_;
  gtk::KeybinderHotkey hotkey_;
  BossKey boss_key_{platform_, [this](bool shown) { show_tray(shown); }};
  Runtime runtime_;
  Dispatcher dispatcher_;
  GObjectPtr<WebKitWebContext> context_;
  std::array<WebKitWebView*, 2> views_{};
  GtkWidget* tray_menu_ = nullptr;
  AppIndicator* indicator_ = nullptr;
  GtkStatusIcon* status_icon_ = nullptr;
  EventHub::Token event_token_ = 0;
  bool main_mapped_ = false;
  std::optional<Size> last_size_;
  std::optional<Position> last_position_;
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
