#pragma once
// The web views: WebView2 controllers hosted in our windows, pages served from the embedded
// assets on one fixed origin (nothing from disk or the network), kept on that origin.

#include <windows.h>

#include <WebView2.h>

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

// WebView2Loader.dll's entry point, from beside the program; nothing when the file is missing.
struct WebView2Loader {
  using CreateEnvironment = HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                                     ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
  CreateEnvironment create_environment = nullptr;
};
std::optional<WebView2Loader> load_webview2();

using EnvironmentReady = std::function<void(ComPtr<ICoreWebView2Environment>, HRESULT)>;
// Web data (local storage shared by both pages, caches) under `user_data_dir`.
HRESULT create_environment(const WebView2Loader& loader, const std::filesystem::path& user_data_dir,
                           EnvironmentReady ready);

class WebView {
 public:
  struct Hooks {
    // A message from our own page, as its text.
    std::function<void(std::string text)> on_message;
    std::function<void(std::string title, std::string body)> on_notification;
  };
  using Ready = std::function<void(std::unique_ptr<WebView> view, HRESULT result)>;

  // Hosts a view filling `host`; `ready` runs on the UI thread once it exists (or failed).
  static void create(ICoreWebView2Environment* environment, HWND host, bool transparent, Hooks hooks, Ready ready);
  ~WebView();
  WebView(const WebView&) = delete;
  WebView& operator=(const WebView&) = delete;

  void navigate(std::string_view page);
  void post(std::string_view message);
  // The host window's client area changed size, or the window moved.
  void fit();
  void host_moved();
  void set_visible(bool visible);
  void focus();

 private:
  WebView(ComPtr<ICoreWebView2Environment> environment, HWND host, ComPtr<ICoreWebView2Controller> controller,
          Hooks hooks);
  void configure(bool transparent);
  void serve_assets();
  void keep_pages_home();
  void route_messages();
  void take_notifications();

  ComPtr<ICoreWebView2Environment> environment_;
  HWND host_;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> view_;
  Hooks hooks_;
};

}  // namespace kitefin::win
