#pragma once
// The web views: WebView2 controllers hosted in our windows, pages served from the embedded
// assets on one fixed origin (nothing from disk or the network), kept on that origin, with
// the browser's own features (reload, print, find, zoom, autofill, its menus) out of the way.

#include <windows.h>

#include <WebView2.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/win/win_support.h"

namespace kitefin::win {

inline constexpr std::string_view kAppOrigin = "https://kitefin.app/";

bool is_own_page(std::string_view url);

// WebView2Loader.dll's entry points, from beside the program only; nothing when it is missing.
struct WebView2Loader {
  using CreateEnvironment = HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                                     ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
  using GetVersion = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);
  CreateEnvironment create_environment = nullptr;
  GetVersion available_version = nullptr;

  // The installed runtime's version, or nothing when there is none.
  std::optional<std::string> runtime_version() const;
};
std::optional<WebView2Loader> load_webview2();

// "0x80070005"
std::string hresult_text(HRESULT result);
// Why a web view could not be made, in the user's words.
std::string web_view_failure_reason(HRESULT result);

using EnvironmentReady = std::function<void(ComPtr<ICoreWebView2Environment>, HRESULT)>;
// Web data (local storage shared by both pages, caches) under `user_data_dir`. A failure to
// start comes back as the result; a later one through `ready`.
HRESULT create_environment(const WebView2Loader& loader, const std::filesystem::path& user_data_dir,
                           EnvironmentReady ready);

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
};

class WebView {
 public:
  struct Options {
    Rgb background;                 // shown until the page paints, and behind it
    std::string security_policy;    // the Content-Security-Policy of every served asset
    bool dev_tools = false;
  };
  struct Hooks {
    // A message from our own page, as its text.
    std::function<void(std::string text)> on_message;
    std::function<void(std::string title, std::string body)> on_notification;
    std::function<void(bool success)> on_navigated;
    // The browser or the page's renderer went away (COREWEBVIEW2_PROCESS_FAILED_KIND).
    std::function<void(int kind)> on_process_failed;
  };
  using Ready = std::function<void(std::unique_ptr<WebView> view, HRESULT result)>;

  // Hosts a view filling `host`; `ready` runs on the UI thread once it exists (or failed).
  static void create(ICoreWebView2Environment* environment, HWND host, Options options, Hooks hooks, Ready ready);
  ~WebView();
  WebView(const WebView&) = delete;
  WebView& operator=(const WebView&) = delete;

  // A page of our origin ("index.html"), or a full URL of it.
  void navigate(std::string_view page);
  // The URL of the page shown, or empty.
  std::string source() const;
  void post(std::string_view message);
  void execute(std::string_view script);
  // The host window's client area changed size, or the window moved.
  void fit();
  void host_moved();
  void set_visible(bool visible);
  void focus();

 private:
  WebView(ComPtr<ICoreWebView2Environment> environment, HWND host, ComPtr<ICoreWebView2Controller> controller,
          Hooks hooks);
  void configure(const Options& options);
  void quiet_settings(bool dev_tools);
  void keep_editing_menu();
  void serve_assets(std::string security_policy);
  void keep_pages_home();
  void watch_processes();
  void route_messages();
  void take_notifications();

  ComPtr<ICoreWebView2Environment> environment_;
  HWND host_;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> view_;
  Hooks hooks_;
};

}  // namespace kitefin::win
