/*
 * Chooses how the desktop program shows itself. With a WebView2 loader and an installed runtime it
 * runs the web view shell, and that shell's status ends the program unless it asks for the
 * fallback. Otherwise, or after such a request, the same core goes on in browser mode.
 */
#include "shell/win/desktop_app.h"

#include <iostream>

#include "shell/log_file.h"
#include "shell/win/browser_fallback.h"
#include "shell/win/desktop_shell.h"

namespace kitefin {

const char* const kMissingWebView2Notice =
    "kitefin 需要 Microsoft Edge WebView2 Runtime 才能显示窗口，但这台电脑上没有找到它。\n"
    "请从 https://go.microsoft.com/fwlink/p/?LinkId=2124703 下载安装"
    "（或在 https://developer.microsoft.com/microsoft-edge/webview2/ 选择 Evergreen Bootstrapper）。\n"
    "现在改用浏览器模式：kitefin 会在默认浏览器中打开。";

bool prepare_desktop_mode() { return true; }

int run_desktop_mode(Core& core, RegisterCommands register_commands) {
  LogFile log(core.data_dir / "kitefin.log");
  const auto loader = win::load_webview2();
  // Either the loader or the runtime can be missing; both cases lead to the notice and browser
  // mode.
  if (loader && loader->runtime_version()) {
    const win::ShellEnd ended = win::run_webview_shell(core, register_commands, *loader, log);
    if (!ended.fallback) return ended.status;
    // The shell's commands went with it; browser mode registers its own.
    core.registry = CommandRegistry{};
  } else {
    log.warning("没有找到 Microsoft Edge WebView2 Runtime，改用浏览器模式");
    std::cerr << kMissingWebView2Notice << std::endl;
    win::show_notice_beside(kMissingWebView2Notice);
  }
  return win::run_browser_fallback(core, register_commands, log);
}

}  // namespace kitefin
