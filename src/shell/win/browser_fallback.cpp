#include "shell/win/browser_fallback.h"

#include <windows.h>
#include <objbase.h>

#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "lib/platform/url_opener.h"
#include "shell/serve/serve_app.h"
#include "shell/win/single_instance.h"
#include "shell/win/tray.h"
#include "shell/win/ui_thread.h"

namespace kitefin::win {

namespace {

// What the server thread shares with the UI thread.
class ServerHandle {
 public:
  void serving(std::string page_url) {
    const std::lock_guard lock(mutex_);
    page_url_ = std::move(page_url);
  }
  std::string page_url() const {
    const std::lock_guard lock(mutex_);
    return page_url_;
  }
  // The server's stop, valid until it is taken back with an empty one.
  void stoppable(std::function<void()> stop) {
    const std::lock_guard lock(mutex_);
    stop_ = std::move(stop);
    if (stop_ && stop_wanted_) stop_();
  }
  // Before the server listens, the stop waits for it. Called under the lock, so the server
  // cannot go away meanwhile (the stop only posts to its loop).
  void stop() {
    const std::lock_guard lock(mutex_);
    stop_wanted_ = true;
    if (stop_) stop_();
  }

 private:
  mutable std::mutex mutex_;
  std::string page_url_;
  std::function<void()> stop_;
  bool stop_wanted_ = false;
};

}  // namespace

void show_notice_beside(std::string text, bool warning) {
  std::thread([text = std::move(text), warning] {
    MessageBoxW(nullptr, widen(text).c_str(), L"kitefin",
                MB_OK | MB_SETFOREGROUND | (warning ? MB_ICONWARNING : MB_ICONINFORMATION));
  }).detach();
}

// The shell may take its time starting a browser (or ask the user which one): nothing waits
// for it, neither the tray nor the server.
void open_page_beside(std::string url, LogFile& log) {
  if (url.empty()) return;  // not listening yet: it opens by itself once it does
  // The thread may outlive the program's own log object; it writes through one of its own.
  std::thread([url = std::move(url), file = log.path()] {
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    if (auto opened = open_with_default_browser(url); !opened) LogFile(file).warning("无法打开浏览器: " + opened.error());
    if (SUCCEEDED(com)) CoUninitialize();
  }).detach();
}

int run_browser_fallback(Core& core, RegisterCommands register_commands, LogFile& log) {
  ServerHandle server;
  auto open_page = [&server, &log] { open_page_beside(server.page_url(), log); };

  SingleInstance instance(instance_key(core.data_dir), open_page);
  if (!instance.first()) {
    if (instance.hand_over()) return 0;
    log.error("另一个 kitefin 正在运行，但没有应答");
    std::cerr << "error while running kitefin: 另一个 kitefin 正在运行，但没有应答" << std::endl;
    return 1;
  }

  UiThread ui;
  Tray tray(Tray::Actions{.show_main = open_page, .quit = [&server] { server.stop(); }, .show_text = "在浏览器中打开"});
  int status = 0;
  std::thread serving([&] {
    status = run_serve_mode(
        core, register_commands, 0,
        [&](const std::string& page_url) {
          server.serving(page_url);
          open_page_beside(page_url, log);
        },
        [&server](std::function<void()> stop) { server.stoppable(std::move(stop)); });
    ui.post([] { PostQuitMessage(0); });
  });
  run_message_loop();
  server.stop();  // the loop may also end by a WM_QUIT from elsewhere
  serving.join();
  return status;
}

}  // namespace kitefin::win
