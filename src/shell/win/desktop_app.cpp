#include "shell/win/desktop_app.h"

#include <windows.h>
#include <objbase.h>

#include <filesystem>
#include <iostream>
#include <thread>

#include "lib/url_opener.h"
#include "lib/win_text.h"
#include "shell/serve/serve_app.h"
#include "shell/win/desktop_shell.h"

namespace kitefin {

const char* const kMissingWebView2Notice =
    "kitefin 需要 Microsoft Edge WebView2 Runtime 才能显示窗口，但这台电脑上没有找到它。\n"
    "请从 https://go.microsoft.com/fwlink/p/?LinkId=2124703 下载安装"
    "（或在 https://developer.microsoft.com/microsoft-edge/webview2/ 选择 Evergreen Bootstrapper）。\n"
    "现在改用浏览器模式：kitefin 会在默认浏览器中打开。";

namespace {

struct Library {
  HMODULE handle = nullptr;
  ~Library() {
    if (handle) FreeLibrary(handle);
  }
};

std::filesystem::path program_dir() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  return std::filesystem::path(path).parent_path();
}

// Shown beside browser mode, never in its way: the box waits for the user on a thread of its own.
void show_missing_runtime_notice() {
  std::cerr << kMissingWebView2Notice << std::endl;
  std::thread([] {
    MessageBoxW(nullptr, widen(kMissingWebView2Notice).c_str(), L"kitefin", MB_OK | MB_ICONWARNING | MB_SETFOREGROUND);
  }).detach();
}

}  // namespace

std::optional<std::string> webview2_runtime_version() {
  using GetVersion = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);
  Library loader;
  loader.handle = LoadLibraryW((program_dir() / L"WebView2Loader.dll").c_str());
  if (!loader.handle) return std::nullopt;
  const auto get_version =
      reinterpret_cast<GetVersion>(reinterpret_cast<void*>(GetProcAddress(loader.handle, "GetAvailableCoreWebView2BrowserVersionString")));
  if (!get_version) return std::nullopt;
  LPWSTR version = nullptr;
  const HRESULT found = get_version(nullptr, &version);
  std::optional<std::string> out;
  if (SUCCEEDED(found) && version && *version) out = narrow(version);
  CoTaskMemFree(version);
  return out;
}

bool prepare_desktop_mode() { return true; }

int run_desktop_mode(Core& core, RegisterCommands register_commands) {
  if (const auto loader = win::load_webview2(); loader && webview2_runtime_version()) {
    return win::run_webview_shell(core, register_commands, *loader);
  }
  show_missing_runtime_notice();
  return run_serve_mode(core, register_commands, 0, [](const std::string& page_url) {
    if (auto opened = open_with_default_browser(page_url); !opened) std::cerr << opened.error() << std::endl;
  });
}

}  // namespace kitefin
