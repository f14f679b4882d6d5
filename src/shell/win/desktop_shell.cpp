/*
 * Runs the two-window desktop mode, from window creation to the end of the message loop.
 * run_webview_shell prepares COM and the single-instance check, then a DesktopShell registers the
 * commands, creates the native windows hidden and asks WebView2 for an environment and one view
 * per window. Page messages travel from a view's hooks through the bridge to the dispatcher, and
 * work for the windows comes back through ui_. Views can be replaced while their windows stay, and
 * generation_ tells callbacks of the current set from late ones. When views cannot be made or keep
 * failing, fall_back ends the loop and the caller learns of it through ShellEnd.
 */
#include "shell/win/desktop_shell.h"

#include <shlobj.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "lib/command/dispatcher.h"
#include "lib/command/runtime.h"
#include "lib/desktop/global_hotkey.h"
#include "lib/desktop/shell_facilities.h"
#include "lib/platform/data_dir.h"
#include "lib/platform/executable_path.h"
#include "lib/platform/url_opener.h"
#include "lib/window/per_window.h"
#include "lib/window/window_rules.h"
#include "shell/assets.h"
#include "shell/pixels.h"
#include "shell/restart_budget.h"
#include "shell/win/browser_fallback.h"
#include "shell/win/hotkey.h"
#include "shell/win/page_bridge.h"
#include "shell/win/single_instance.h"
#include "shell/win/tray.h"
#include "shell/win/ui_thread.h"
#include "shell/win/window_look.h"
#include "shell/win/window_platform.h"

namespace kitefin::win {

namespace {

constexpr const wchar_t* kWindowClass = L"kitefin.window";
constexpr UINT kBeginDrag = WM_APP + 4;
constexpr UINT_PTR kFirstPaintTimer = 1;
// A page that never reports its first paint does not keep its window away for longer.
constexpr UINT kFirstPaintLimitMs = 3000;

using UniqueBrush = std::unique_ptr<std::remove_pointer_t<HBRUSH>, HandleCloser<DeleteObject>>;

// Monotonic time, so a change of the system clock cannot stretch or shrink the ten minutes that
// restarts_ measures.
std::int64_t steady_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Local wall-clock hour from 0 to 23. It is read while the window class is registered, so the
// backgrounds chosen then stay for the whole run.
int local_hour() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  return now.wHour;
}

// A lost browser or renderer leaves an empty window; other helper processes come back by
// themselves.
bool needs_new_views(int process_failed_kind) {
  // An unresponsive renderer counts as lost although its process may still be running.
  return process_failed_kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED ||
         process_failed_kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED ||
         process_failed_kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE;
}

// Exactly "1" turns the tools on; "true" or an empty value does not. The null test comes first
// because a string_view must not be built from a null pointer.
bool dev_tools_wanted() {
  const char* value = std::getenv("KITEFIN_DEVTOOLS");
  return value && std::string_view(value) == "1";
}

// Owns the windows, their views and the services behind them. Member order carries meaning: ui_
// comes before the members that post to it or refer to it, and environment_ comes before views_,
// so that the views are destroyed first.
class DesktopShell {
 public:
  DesktopShell(Core& core, RegisterCommands register_commands, const WebView2Loader& loader, LogFile& log)
      : core_(core),
        register_commands_(register_commands),
        loader_(loader),
        log_(log),
        platform_([this](std::function<void()> work) { ui_.post(std::move(work)); }),
        controller_(platform_),
        autostart_(Autostart::default_entry_file("kitefin"), executable_path()),
        dispatcher_(core.registry, runtime_, [this](std::function<void()> work) { ui_.post(std::move(work)); },
                    core.store.get()),
        bridge_(dispatcher_, ui_, [this](WindowLabel label) { begin_drag(label); }) {}

  // Events stop first, then running commands, then the windows go while the other members are
  // still alive. Destroying a window runs the WM_DESTROY case at once, and that touches bridge_,
  // views_ and platform_. Left to member destruction, windows_ would go after views_, and the
  // handler would reach into a destroyed member.
  ~DesktopShell() {
    if (event_token_) core_.events.unsubscribe(event_token_);
    runtime_.stop();
    for (WindowLabel label : {WindowLabel::band, WindowLabel::main}) windows_[label].reset();
  }

  // Commands are registered before any page can call them, and the web views are started last,
  // when the windows, the tray and the paint flags their callbacks use are in place. A web view
  // failure is not reported through this result: fall_back posts a quit, which ends the message
  // loop as soon as it runs.
  Result<void> start() {
    register_commands_(core_, controller_);
    register_shell_facilities(core_.registry, open_with_default_browser, autostart_);
    register_hotkey_commands(core_.registry, hotkey_, boss_key_);

    // The class must exist first, since CreateWindowExW looks it up by name. A window that
    // create_window skips or fails to make is noticed by the check after the loop.
    register_window_class();
    for (const WindowConfig& config : core_.app.windows) create_window(config);
    if (!platform_.exists(WindowLabel::main) || !platform_.exists(WindowLabel::band)) {
      return Error{"窗口配置缺失"};
    }

    // Setup, in order: tray, main window (pinned, remembered geometry, on screen), store
    // registered, then the main window's event handler.
    tray_ = std::make_unique<Tray>(Tray::Actions{
        .show_main = [this] { controller_.show_main(); },
        // Quitting from the tray does not save the geometry.
        .quit = [this] { platform_.request_exit(); },
    });
    controller_.prepare_main(*core_.store);
    controller_.attach_store(core_.store.get());
    controller_.remember_main_geometry();
    // Until now on_main_configured ignored size and move messages, so the placement done by
    // prepare_main was not taken for a change by the user.
    main_handlers_ = true;

    // The handler may run on the publishing thread; post_event moves the delivery to the UI
    // thread. The token lets the destructor end the subscription before the bridge goes.
    event_token_ = core_.events.subscribe(
        [this](const std::string& name, const OrderedJson& payload) { bridge_.post_event(name, payload); });

    // A window comes up with its page painted, not black or empty before it.
    for (const WindowConfig& config : core_.app.windows) {
      if (config.visible) awaiting_paint_[*parse_window_label(config.label)] = true;
    }
    // Set before the views are requested, so the limit also covers the time taken to make the
    // environment and the views.
    SetTimer(platform_.window(WindowLabel::main), kFirstPaintTimer, kFirstPaintLimitMs, nullptr);
    start_web_views();
    return {};
  }

  // A later start of the program asked for us.
  void bring_forward() { controller_.show_main(); }

  bool wants_fallback() const { return fallback_; }

 private:
  // What a native window knows about itself. Its address is stored in the window's user data, so
  // slots_ must stay in place while the windows live, and config points into core_.app.windows,
  // which must not be rebuilt meanwhile.
  struct WindowSlot {
    DesktopShell* shell = nullptr;
    WindowLabel label = WindowLabel::main;
    const WindowConfig* config = nullptr;
  };

  // A failed read and a missing entry both come out as nullopt, so a store error does not stop the
  // windows from being made.
  std::optional<std::string> stored_settings() {
    auto stored = core_.store->get("settings");
    return stored ? *stored : std::nullopt;
  }

  void register_window_class() {
    icon_ = program_icon(GetSystemMetrics(SM_CXICON));
    small_icon_ = program_icon(GetSystemMetrics(SM_CXSMICON));
    const std::optional<std::string> settings = stored_settings();
    for (WindowLabel label : {WindowLabel::main, WindowLabel::band}) {
      // The same colour goes into the brush that erases the window and into the options of its web
      // view, so the two match while a page loads.
      const Rgb colour = page_background(label, settings, local_hour());
      backgrounds_[label] = colour;
      brushes_[label].reset(CreateSolidBrush(RGB(colour.r, colour.g, colour.b)));
    }
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = window_proc;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    window_class.hIcon = icon_.get();
    window_class.hIconSm = small_icon_.get();
    // Both windows share this class and a class has one background, so WM_ERASEBKGND fills each
    // window with its own brush instead.
    window_class.hbrBackground = brushes_[WindowLabel::main].get();
    window_class.lpszClassName = kWindowClass;
    RegisterClassExW(&window_class);
  }

  void create_window(const WindowConfig& config) {
    const auto label = parse_window_label(config.label);
    if (!label) return;
    WindowSlot& slot = slots_[*label];
    // Filled before CreateWindowExW, because that call already sends messages to window_proc,
    // which reads the slot.
    slot = WindowSlot{this, *label, &config};
    pages_[*label] = config.page;

    // Sizes in the configuration are logical; the window is placed in physical pixels.
    const POINT anchor = config.initial_position ? POINT{config.initial_position->x, config.initial_position->y}
                                                 : POINT{0, 0};
    const auto monitor = describe_monitor(MonitorFromPoint(anchor, MONITOR_DEFAULTTOPRIMARY));
    const double scale = monitor ? monitor->scale : 1.0;
    // None of these styles includes WS_VISIBLE: the window starts hidden and is shown later, once
    // painted or on request.
    const DWORD style = config.decorations ? (config.resizable ? WS_OVERLAPPEDWINDOW
                                                               : WS_OVERLAPPEDWINDOW & ~(WS_THICKFRAME | WS_MAXIMIZEBOX))
                                           : WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX;
    const DWORD ex_style = (config.always_on_top ? WS_EX_TOPMOST : 0) | (config.skip_taskbar ? WS_EX_TOOLWINDOW : 0);
    const Size inner = to_physical(config.inner_size, scale);
    // The configured size is that of the client area. At scale 1.5 a logical 400 by 300 becomes
    // 600 by 450, and AdjustWindowRectEx then grows the rectangle outwards by the frame. Left and
    // top can turn negative, which is why width and height are taken as differences.
    RECT frame{0, 0, inner.width, inner.height};
    AdjustWindowRectEx(&frame, style, FALSE, ex_style);
    const Position at = config.initial_position ? to_physical(*config.initial_position, scale)
                                                : Position{CW_USEDEFAULT, CW_USEDEFAULT};
    HWND window = CreateWindowExW(ex_style, kWindowClass, widen(config.title).c_str(), style, at.x, at.y,
                                  frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), &slot);
    if (!window) return;
    windows_[*label].reset(window);
    platform_.adopt(*label, window);
    // Corners are cut by a window region just for an undecorated window that the system does not
    // round itself. fit_corners leaves the others alone.
    region_corners_[*label] = !config.decorations && !round_corners_by_system(window);
    fit_corners(*label, window);
  }

  // --- web views: made, shown once painted, made again when the runtime lets them down ------

  void start_web_views() {
    // Each round of creation gets its own number, and the callbacks carry a copy. After one
    // replacement the current number is 2, so a late answer to round 1 finds a mismatch and is
    // dropped instead of installing a view of the old environment.
    const unsigned generation = ++generation_;
    const HRESULT started =
        create_environment(loader_, web_view_data_dir(core_), [this, generation](ComPtr<ICoreWebView2Environment> environment,
                                                                                 HRESULT result) {
          if (generation != generation_) return;
          if (!environment) return give_up_on_web_views(result);
          // Stored before the loop below, because create_web_view takes the environment from this
          // member.
          environment_ = environment;
          watch_runtime_updates(generation);
          if (generation == 1) forget_roaming_web_data();  // once, not at every new set of views
          for (const WindowSlot& slot : slots_) {
            if (slot.config) create_web_view(slot.label, generation);
          }
        });
    // Creation can fail at once or later in the callback. Both ways lead to the same place, and
    // fall_back acts on the first call alone.
    if (FAILED(started)) give_up_on_web_views(started);
  }

  // Earlier versions kept the web views' data (caches, the store's mirror) in the roaming data
  // directory, where it travelled with the profile; the store itself holds everything it kept.
  void forget_roaming_web_data() {
    // With this variable set, the web views use the very directory that would be deleted here.
    if (environment_path("KITEFIN_DATA_DIR")) return;
    const std::filesystem::path roaming = core_.data_dir / "webview";
    std::error_code ec;
    // The first test matters when the local data folder could not be found: web_view_data_dir then
    // returns this same path, which is in use. The error_code overloads turn a failed deletion
    // into a log line instead of an exception.
    if (roaming == web_view_data_dir(core_) || !std::filesystem::is_directory(roaming, ec)) return;
    std::filesystem::remove_all(roaming, ec);
    if (ec) log_.warning("旧的网页数据目录没能删除: " + narrow(roaming.wstring()) + ": " + ec.message());
  }

  WebView::Options view_options(WindowLabel label) const {
    return WebView::Options{
        .background = backgrounds_[label],
        .security_policy = content_security_policy(core_.providers.origin("holiday_data")),
        .dev_tools = dev_tools_wanted(),
    };
  }

  // Starts one view and returns; the view is installed later, in the callback. The window may be
  // gone before the request or by the time it completes, so it is checked on both sides.
  void create_web_view(WindowLabel label, unsigned generation) {
    HWND host = platform_.window(label);
    if (!host) return;
    // The navigation hook ignores its flag, so the window is shown whatever the result. A blank
    // wait would otherwise last until the first-paint timer.
    WebView::Hooks hooks{
        .on_message = [this, label](std::string text) { bridge_.handle_message(label, text); },
        .on_notification = [this](std::string title, std::string body) { tray_->notify(title, body); },
        .on_navigated = [this, label](bool) { on_page_painted(label); },
        .on_process_failed = [this](int kind) { on_process_failed(kind); },
    };
    WebView::create(environment_.get(), host, view_options(label), std::move(hooks),
                    [this, label, generation](std::unique_ptr<WebView> view, HRESULT result) {
                      if (generation != generation_) return;  // made for an environment since replaced
                      if (!view) return give_up_on_web_views(result);
                      if (!platform_.exists(label)) return;
                      views_[label] = std::move(view);
                      WebView& created = *views_[label];
                      // A view made for a hidden window starts hidden too; WM_SHOWWINDOW switches
                      // it on later.
                      created.set_visible(IsWindowVisible(platform_.window(label)) != FALSE);
                      // Adopted before navigating, so that the page's first calls already have a
                      // view to receive their answers.
                      bridge_.adopt(label, &created);
                      created.navigate(pages_[label]);
                    });
  }

  void on_page_painted(WindowLabel label) {
    // The flag is cleared by whichever comes first: navigation, the timer or the window being
    // shown otherwise. Later navigations therefore do not bring back a window the user has hidden,
    // and a window not configured as visible is not shown from here.
    if (!awaiting_paint_[label]) return;
    awaiting_paint_[label] = false;
    platform_.show(label);
  }

  void show_windows_awaiting_paint() {
    // A Windows timer repeats until it is killed; one tick is enough here.
    KillTimer(platform_.window(WindowLabel::main), kFirstPaintTimer);
    for (WindowLabel label : {WindowLabel::main, WindowLabel::band}) on_page_painted(label);
  }

  // Called from inside the failing view's event: the views are replaced once it has returned.
  void on_process_failed(int kind) {
    // Both views can report the loss of a browser process they share. The flag folds such reports
    // into one recovery until the posted work has run.
    if (!needs_new_views(kind) || recovery_posted_) return;
    recovery_posted_ = true;
    log_.warning("网页视图的进程已退出（类型 " + std::to_string(kind) + "），重新创建网页视图");
    ui_.post([this] {
      recovery_posted_ = false;
      // With failures at minutes 0, 4 and 9, the first two bring new views and the third ends in
      // browser mode. Replacements for a runtime update do not pass through this budget.
      if (!restarts_.admit(steady_ms())) {
        log_.error("网页视图十分钟内第三次失败，改用浏览器模式");
        return fall_back("网页视图接连出错");
      }
      recreate_web_views();
    });
  }

  // A newer runtime takes effect in new views, made when the user cannot see them being made.
  void watch_runtime_updates(unsigned generation) {
    using NewVersion = Callback<ICoreWebView2NewBrowserVersionAvailableEventHandler,
                                IID_ICoreWebView2NewBrowserVersionAvailableEventHandler, ICoreWebView2Environment*,
                                IUnknown*>;
    EventRegistrationToken token{};
    // The work is posted because replacing the views releases the environment, which must not
    // happen inside its own event. The check on generation silences an environment that has
    // already been replaced.
    environment_->add_NewBrowserVersionAvailable(NewVersion::make([this, generation](ICoreWebView2Environment*, IUnknown*) {
                                                   if (generation != generation_) return S_OK;
                                                   log_.info("有新版本的 WebView2 Runtime，窗口都隐藏后换用");
                                                   update_pending_ = true;
                                                   ui_.post([this] { update_when_hidden(); });
                                                   return S_OK;
                                                 }).get(),
                                                 &token);
  }

  // Tried when the update is announced and again whenever a window is hidden; update_pending_
  // keeps the request until both are. A minimised window still counts as visible to
  // IsWindowVisible, so it holds the update back.
  void update_when_hidden() {
    if (!update_pending_ || IsWindowVisible(platform_.window(WindowLabel::main)) ||
        IsWindowVisible(platform_.window(WindowLabel::band))) {
      return;
    }
    update_pending_ = false;
    recreate_web_views();
  }

  // The windows stay where they are; each gets a new view showing the page it showed.
  void recreate_web_views() {
    // The address is read while the view still exists, and an address outside the program's own
    // pages leaves the previous entry in pages_. The bridge holds a plain pointer, so it must
    // forget the view before the view is destroyed. Answers and events that arrive before the new
    // view is adopted are dropped.
    for (WindowLabel label : {WindowLabel::main, WindowLabel::band}) {
      std::unique_ptr<WebView>& view = views_[label];
      if (view) {
        if (std::string shown = view->source(); is_own_page(shown)) pages_[label] = shown;
      }
      bridge_.forget(label);
      view.reset();
    }
    // Released after the views and before the next environment is requested: a newer runtime is
    // picked up by a new environment, not by the one in use.
    environment_.reset();
    start_web_views();
  }

  void give_up_on_web_views(HRESULT result) {
    const std::string reason = web_view_failure_reason(result) + "（错误码 " + hresult_text(result) + "）";
    log_.error("无法创建网页视图: " + reason);
    fall_back(reason);
  }

  // The user is told, and the program goes on in the browser; nothing waits for the box.
  void fall_back(const std::string& reason) {
    // The first reason wins, so two views failing together give one notice. The quit status is 0;
    // the caller tells this ending from an ordinary one by wants_fallback.
    if (fallback_) return;
    fallback_ = true;
    show_notice_beside("kitefin 无法显示窗口：" + reason + "。\n现在改用浏览器模式：kitefin 会在默认浏览器中打开。");
    PostQuitMessage(0);
  }

  // --- the windows -----------------------------------------------------------------------------

  void begin_drag(WindowLabel label) {
    // Out of the web view's message handler first: the move loop is modal.
    if (HWND w = platform_.window(label)) PostMessageW(w, kBeginDrag, 0, 0);
  }

  static bool primary_button_down() {
    // GetAsyncKeyState reports the physical buttons and ignores the swap setting, so the primary
    // button has to be looked up. The high bit means that it is down right now.
    const int primary = GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON;
    return (GetAsyncKeyState(primary) & 0x8000) != 0;
  }

  // A region has a fixed shape, so it is cut again after each size change. The scaled radius is
  // truncated: 9 at scale 1.5 gives 13.5 and is used as 13.
  void fit_corners(WindowLabel label, HWND window) {
    if (!region_corners_[label]) return;
    const auto monitor = describe_monitor(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST));
    set_rounded_region(window, static_cast<int>(corner_radius(label) * (monitor ? monitor->scale : 1.0)));
  }

  // A minimised window reports a far-off place (-32000): only a shown, restored window counts.
  void on_main_configured() {
    HWND main = platform_.window(WindowLabel::main);
    if (!main_handlers_ || !main || !IsWindowVisible(main) || IsIconic(main)) return;
    controller_.on_main_configured();
  }

  // Handles the messages of both windows. Some arrive while CreateWindowExW is still running or
  // between two sets of views, so view can be null. Cases that return have dealt with the message;
  // those that break also pass it to DefWindowProcW.
  LRESULT handle(const WindowSlot& slot, HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    WebView* view = views_[slot.label].get();
    const bool main = slot.label == WindowLabel::main;
    switch (message) {
      case WM_SIZE:
        if (view) {
          // IsWindowVisible stays true for a minimised window, so the size code is tested as well.
          view->set_visible(wparam != SIZE_MINIMIZED && IsWindowVisible(window));
          view->fit();
        }
        fit_corners(slot.label, window);
        if (main) on_main_configured();
        return 0;
      case WM_MOVE:
        if (view) view->host_moved();
        if (main) on_main_configured();
        return 0;
      case WM_SHOWWINDOW:
        if (view) view->set_visible(wparam != FALSE);
        if (wparam) {
          awaiting_paint_[slot.label] = false;  // shown by the user's hand before its page painted
          // The geometry a window is shown with is placement, not a move by the user.
          if (main) ui_.post([this] { controller_.remember_main_geometry(); });
        } else {
          // Posted because WM_SHOWWINDOW arrives before the window is actually hidden; asked now,
          // IsWindowVisible would still say yes and the update would wait.
          ui_.post([this] { update_when_hidden(); });
        }
        break;
      case WM_ERASEBKGND: {
        RECT area{};
        GetClientRect(window, &area);
        FillRect(reinterpret_cast<HDC>(wparam), &area, brushes_[slot.label].get());
        // A nonzero result tells Windows that the background has been erased.
        return 1;
      }
      case WM_TIMER:
        if (wparam == kFirstPaintTimer) show_windows_awaiting_paint();
        return 0;
      case WM_SETFOCUS:
        // Keyboard focus lands on the host window; it is handed on so that typing reaches the
        // page.
        if (view) view->focus();
        return 0;
      case WM_GETMINMAXINFO:
        if (slot.config && slot.config->min_size) {
          // Uses the scale of the monitor the window is on now, so the limit follows it between
          // displays. A logical minimum of 320 by 240 becomes 400 by 300 at scale 1.25.
          const auto monitor = describe_monitor(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST));
          const Size least = to_physical(*slot.config->min_size, monitor ? monitor->scale : 1.0);
          auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
          limits->ptMinTrackSize = POINT{least.width, least.height};
        }
        return 0;
      case WM_DPICHANGED: {
        // Windows proposes a rectangle that suits the new scale. Applying it changes the size, and
        // the WM_SIZE that follows refits the view and the corners; the flags keep stacking order
        // and focus as they were.
        const auto* suggested = reinterpret_cast<const RECT*>(lparam);
        SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
      }
      case kBeginDrag: {
        // The page asks once the button has moved; a release in between leaves the window be.
        if (!primary_button_down()) return 0;
        POINT at{};
        GetCursorPos(&at);
        // The capture is given up so that the system's move loop can take the mouse. A made-up
        // press on the caption then starts that loop even for a window without a title bar, and
        // SendMessageW returns when the drag has ended. Coordinates travel as 16-bit words: -100,
        // on a monitor to the left, is packed as 0xFF9C and read back as signed.
        ReleaseCapture();
        SendMessageW(window, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(at.x, at.y));
        return 0;
      }
      case WM_CLOSE:
        // Alt+F4, the window menu or the taskbar: the window goes away, never for good; only
        // quitting destroys windows.
        if (main) {
          controller_.on_main_close_requested();
        } else {
          platform_.hide(slot.label);
        }
        return 0;
      case WM_DESTROY:
        // The bridge drops its pointer before the view is destroyed. Forgetting the window in
        // platform_ makes exists() false, which the callback in create_web_view relies on when a
        // view is finished too late.
        bridge_.forget(slot.label);
        views_[slot.label].reset();
        platform_.forget(slot.label);
        (void)windows_[slot.label].release();  // already on its way out
        return 0;
      default:
        break;
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }

  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* slot = reinterpret_cast<WindowSlot*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Some messages, such as WM_GETMINMAXINFO, can come before WM_NCCREATE has stored the slot;
    // they get the default handling.
    if (!slot || !slot->shell) return DefWindowProcW(window, message, wparam, lparam);
    return slot->shell->handle(*slot, window, message, wparam, lparam);
  }

  Core& core_;
  RegisterCommands register_commands_;
  const WebView2Loader& loader_;
  LogFile& log_;
  UiThread ui_;
  Win32WindowPlatform platform_;
  WindowController controller_;
  Autostart autostart_;
  Runtime runtime_;
  Dispatcher dispatcher_;
  PageBridge bridge_;
  UniqueIcon icon_;
  UniqueIcon small_icon_;
  PerWindow<Rgb> backgrounds_;
  PerWindow<UniqueBrush> brushes_;
  PerWindow<WindowSlot> slots_;
  PerWindow<std::string> pages_;
  PerWindow<bool> region_corners_;
  PerWindow<bool> awaiting_paint_;
  PerWindow<UniqueWindow> windows_;
  ComPtr<ICoreWebView2Environment> environment_;
  PerWindow<std::unique_ptr<WebView>> views_;
  std::unique_ptr<Tray> tray_;
  Win32Hotkey hotkey_;
  // The boss key is constructed before start() makes the tray, hence the test.
  BossKey boss_key_{platform_, [this](bool shown) {
    if (tray_) tray_->set_shown(shown);
  }};
  EventHub::Token event_token_ = 0;
  // Views of an older environment report to nobody.
  unsigned generation_ = 0;
  // Two new sets of views within ten minutes; the third failure ends in browser mode.
  RestartBudget restarts_{2, 10 * 60 * 1000};
  bool recovery_posted_ = false;
  bool update_pending_ = false;
  bool main_handlers_ = false;
  bool fallback_ = false;
};

}  // namespace

// Falls back to the data directory when Windows cannot name the local folder, so there is a path
// in every case.
std::filesystem::path web_view_data_dir(const Core& core) {
  if (environment_path("KITEFIN_DATA_DIR")) return core.data_dir / "webview";
  PWSTR folder = nullptr;
  const HRESULT found = SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &folder);
  // Takes ownership before the result is checked, because the buffer has to be freed whether or
  // not the call succeeded.
  CoTaskText owned(folder);
  if (FAILED(found) || !owned) return core.data_dir / "webview";
  return std::filesystem::path(owned.get()) / core.app.identifier / "webview";
}

ShellEnd run_webview_shell(Core& core, RegisterCommands register_commands, const WebView2Loader& loader,
                           LogFile& log) {
  // The web view's callbacks need a single-threaded apartment on the UI thread.
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
    log.error("COM 初始化失败");
    return ShellEnd{.status = 0, .fallback = true};
  }
  // Declared ahead of the shell so that it is destroyed after it: COM must stay up until the last
  // interface pointer is released. A thread already initialised in this mode reports S_FALSE,
  // which passes the check above and still needs its matching CoUninitialize.
  struct ComScope {
    ~ComScope() { CoUninitialize(); }
  } com_scope;

  // Null while start() runs and again after the loop. The instance outlives the shell, so its
  // callback must not find a pointer to a shell that is being taken down.
  DesktopShell* running = nullptr;
  SingleInstance instance(instance_key(core.data_dir), [&running] {
    if (running) running->bring_forward();
  });
  if (!instance.first()) {
    // A successful hand-over ends this process with status 0 and no fallback, so no second copy
    // opens in the browser.
    if (instance.hand_over()) return {};
    log.error("另一个 kitefin 正在运行，但没有应答");
    std::cerr << "error while running kitefin: 另一个 kitefin 正在运行，但没有应答" << std::endl;
    return ShellEnd{.status = 1};
  }

  DesktopShell shell(core, register_commands, loader, log);
  if (auto started = shell.start(); !started) {
    log.error(started.error());
    std::cerr << "error while running kitefin: " << started.error() << std::endl;
    return ShellEnd{.status = 1};
  }
  running = &shell;
  const int status = run_message_loop();
  running = nullptr;
  return ShellEnd{.status = status, .fallback = shell.wants_fallback()};
}

}  // namespace kitefin::win
