#include "shell/win/desktop_shell.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "lib/dispatcher.h"
#include "lib/global_hotkey.h"
#include "lib/runtime.h"
#include "lib/shell_facilities.h"
#include "lib/url_opener.h"
#include "lib/window_rules.h"
#include "shell/pixels.h"
#include "shell/win/hotkey.h"
#include "shell/win/page_bridge.h"
#include "shell/win/single_instance.h"
#include "shell/win/tray.h"
#include "shell/win/ui_thread.h"
#include "shell/win/window_platform.h"

namespace kitefin::win {

namespace {

constexpr const wchar_t* kWindowClass = L"kitefin.window";
constexpr UINT kBeginDrag = WM_APP + 4;

std::filesystem::path executable_path() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return "kitefin.exe";
    if (n < path.size()) return std::filesystem::path(path.substr(0, n));
    path.resize(path.size() * 2);
  }
}

std::size_t index(WindowLabel label) { return label == WindowLabel::main ? 0 : 1; }

class DesktopShell {
 public:
  DesktopShell(Core& core, RegisterCommands register_commands)
      : core_(core),
        register_commands_(register_commands),
        platform_([this](std::function<void()> work) { ui_.post(std::move(work)); }),
        controller_(platform_),
        autostart_(Autostart::default_entry_file("kitefin"), executable_path()),
        dispatcher_(core.registry, runtime_, [this](std::function<void()> work) { ui_.post(std::move(work)); },
                    core.store.get()),
        bridge_(dispatcher_, ui_, [this](WindowLabel label) { begin_drag(label); }) {}

  ~DesktopShell() {
    if (event_token_) core_.events.unsubscribe(event_token_);
    runtime_.stop();
    for (WindowLabel label : {WindowLabel::band, WindowLabel::main}) windows_[index(label)].reset();
  }

  Result<void> start(const WebView2Loader& loader) {
    register_commands_(core_, controller_);
    register_shell_facilities(core_.registry, open_with_default_browser, autostart_);
    register_hotkey_commands(core_.registry, hotkey_, boss_key_);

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
    main_handlers_ = true;

    event_token_ = core_.events.subscribe(
        [this](const std::string& name, const OrderedJson& payload) { bridge_.post_event(name, payload); });

    for (const WindowConfig& config : core_.app.windows) {
      if (config.visible) platform_.show(*parse_window_label(config.label));
    }
    return start_web_views(loader);
  }

  // A later start of the program asked for us.
  void bring_forward() { controller_.show_main(); }

 private:
  struct WindowSlot {
    DesktopShell* shell = nullptr;
    WindowLabel label = WindowLabel::main;
    const WindowConfig* config = nullptr;
  };

  void register_window_class() {
    icon_ = program_icon(GetSystemMetrics(SM_CXICON));
    small_icon_ = program_icon(GetSystemMetrics(SM_CXSMICON));
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = window_proc;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    window_class.hIcon = icon_.get();
    window_class.hIconSm = small_icon_.get();
    window_class.lpszClassName = kWindowClass;
    RegisterClassExW(&window_class);
  }

  void create_window(const WindowConfig& config) {
    const auto label = parse_window_label(config.label);
    if (!label) return;
    WindowSlot& slot = slots_[index(*label)];
    slot = WindowSlot{this, *label, &config};

    // Sizes in the configuration are logical; the window is placed in physical pixels.
    const POINT anchor = config.initial_position ? POINT{config.initial_position->x, config.initial_position->y}
                                                 : POINT{0, 0};
    const auto monitor = describe_monitor(MonitorFromPoint(anchor, MONITOR_DEFAULTTOPRIMARY));
    const double scale = monitor ? monitor->scale : 1.0;
    const DWORD style = config.decorations ? (config.resizable ? WS_OVERLAPPEDWINDOW
                                                               : WS_OVERLAPPEDWINDOW & ~(WS_THICKFRAME | WS_MAXIMIZEBOX))
                                           : WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX;
    const DWORD ex_style = (config.always_on_top ? WS_EX_TOPMOST : 0) | (config.skip_taskbar ? WS_EX_TOOLWINDOW : 0);
    const Size inner = to_physical(config.inner_size, scale);
    RECT frame{0, 0, inner.width, inner.height};
    AdjustWindowRectEx(&frame, style, FALSE, ex_style);
    const Position at = config.initial_position ? to_physical(*config.initial_position, scale)
                                                : Position{CW_USEDEFAULT, CW_USEDEFAULT};
    HWND window = CreateWindowExW(ex_style, kWindowClass, widen(config.title).c_str(), style, at.x, at.y,
                                  frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), &slot);
    if (!window) return;
    windows_[index(*label)].reset(window);
    platform_.adopt(*label, window);
  }

  Result<void> start_web_views(const WebView2Loader& loader) {
    const HRESULT started = create_environment(
        loader, core_.data_dir / "webview", [this](ComPtr<ICoreWebView2Environment> environment, HRESULT result) {
          if (!environment) return fail_web_view(result);
          environment_ = environment;
          for (const WindowSlot& slot : slots_) {
            if (slot.config) create_web_view(slot);
          }
        });
    if (FAILED(started)) return Error{web_view_error(started)};
    return {};
  }

  void create_web_view(const WindowSlot& slot) {
    HWND host = platform_.window(slot.label);
    if (!host) return;
    const WindowLabel label = slot.label;
    WebView::Hooks hooks{
        .on_message = [this, label](std::string text) { bridge_.handle_message(label, text); },
        .on_notification = [this](std::string title, std::string body) { tray_->notify(title, body); },
    };
    const std::string page = slot.config->page;
    WebView::create(environment_.get(), host, slot.config->transparent, std::move(hooks),
                    [this, label, page](std::unique_ptr<WebView> view, HRESULT result) {
                      if (!view) return fail_web_view(result);
                      if (!platform_.exists(label)) return;  // closed while the view was made
                      views_[index(label)] = std::move(view);
                      WebView& created = *views_[index(label)];
                      created.set_visible(IsWindowVisible(platform_.window(label)) != FALSE);
                      bridge_.adopt(label, &created);
                      created.navigate(page);
                    });
  }

  static std::string web_view_error(HRESULT result) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
    return std::string("无法创建网页视图 (") + code + ")";
  }

  // The runtime is there but refused us: the windows would stay empty, so the program ends.
  void fail_web_view(HRESULT result) {
    if (failed_) return;
    failed_ = true;
    std::cerr << "error while running kitefin: " << web_view_error(result) << std::endl;
    PostQuitMessage(1);
  }

  void begin_drag(WindowLabel label) {
    // Out of the web view's message handler first: the move loop is modal.
    if (HWND w = platform_.window(label)) PostMessageW(w, kBeginDrag, 0, 0);
  }

  // A minimised window reports a far-off place (-32000): only a shown, restored window counts.
  void on_main_configured() {
    HWND main = platform_.window(WindowLabel::main);
    if (!main_handlers_ || !main || !IsWindowVisible(main) || IsIconic(main)) return;
    controller_.on_main_configured();
  }

  LRESULT handle(const WindowSlot& slot, HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    WebView* view = views_[index(slot.label)].get();
    const bool main = slot.label == WindowLabel::main;
    switch (message) {
      case WM_SIZE:
        if (view) {
          view->set_visible(wparam != SIZE_MINIMIZED && IsWindowVisible(window));
          view->fit();
        }
        if (main) on_main_configured();
        return 0;
      case WM_MOVE:
        if (view) view->host_moved();
        if (main) on_main_configured();
        return 0;
      case WM_SHOWWINDOW:
        if (view) view->set_visible(wparam != FALSE);
        // The geometry a window is shown with is placement, not a move by the user.
        if (main && wparam) ui_.post([this] { controller_.remember_main_geometry(); });
        break;
      case WM_SETFOCUS:
        if (view) view->focus();
        return 0;
      case WM_GETMINMAXINFO:
        if (slot.config && slot.config->min_size) {
          const auto monitor = describe_monitor(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST));
          const Size least = to_physical(*slot.config->min_size, monitor ? monitor->scale : 1.0);
          auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
          limits->ptMinTrackSize = POINT{least.width, least.height};
        }
        return 0;
      case WM_DPICHANGED: {
        const auto* suggested = reinterpret_cast<const RECT*>(lparam);
        SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
      }
      case kBeginDrag:
        ReleaseCapture();
        SendMessageW(window, WM_NCLBUTTONDOWN, HTCAPTION, 0);
        return 0;
      case WM_CLOSE:
        if (main) controller_.on_main_close_requested();
        break;  // the close goes ahead
      case WM_DESTROY:
        bridge_.forget(slot.label);
        views_[index(slot.label)].reset();
        platform_.forget(slot.label);
        (void)windows_[index(slot.label)].release();  // already on its way out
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
    if (!slot || !slot->shell) return DefWindowProcW(window, message, wparam, lparam);
    return slot->shell->handle(*slot, window, message, wparam, lparam);
  }

  Core& core_;
  RegisterCommands register_commands_;
  UiThread ui_;
  Win32WindowPlatform platform_;
  WindowController controller_;
  Autostart autostart_;
  Runtime runtime_;
  Dispatcher dispatcher_;
  PageBridge bridge_;
  UniqueIcon icon_;
  UniqueIcon small_icon_;
  std::array<WindowSlot, 2> slots_{};
  std::array<UniqueWindow, 2> windows_;
  ComPtr<ICoreWebView2Environment> environment_;
  std::array<std::unique_ptr<WebView>, 2> views_;
  std::unique_ptr<Tray> tray_;
  Win32Hotkey hotkey_;
  BossKey boss_key_{platform_, [this](bool shown) {
    if (tray_) tray_->set_shown(shown);
  }};
  EventHub::Token event_token_ = 0;
  bool main_handlers_ = false;
  bool failed_ = false;
};

int run_message_loop() {
  MSG message{};
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);
}

}  // namespace

int run_webview_shell(Core& core, RegisterCommands register_commands, const WebView2Loader& loader) {
  become_dpi_aware();
  // Single-threaded apartment: the web view's objects live on this thread.
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
    std::cerr << "error while running kitefin: 无法初始化 COM" << std::endl;
    return 1;
  }
  struct ComScope {
    ~ComScope() { CoUninitialize(); }
  } com_scope;

  DesktopShell* running = nullptr;
  SingleInstance instance(instance_key(core.data_dir), [&running] {
    if (running) running->bring_forward();
  });
  if (!instance.first()) {
    if (instance.hand_over()) return 0;
    std::cerr << "error while running kitefin: 另一个 kitefin 正在运行，但没有应答" << std::endl;
    return 1;
  }

  DesktopShell shell(core, register_commands);
  if (auto started = shell.start(loader); !started) {
    std::cerr << "error while running kitefin: " << started.error() << std::endl;
    return 1;
  }
  running = &shell;
  const int status = run_message_loop();
  running = nullptr;
  return status;
}

}  // namespace kitefin::win
