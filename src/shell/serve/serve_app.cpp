/*
 * Runs browser mode from start to end on the calling thread. The network side lives on the
 * Runtime's context, while work the dispatcher hands over, signals and stop requests are posted to
 * main_loop, which run_serve_mode runs until something stops it. HeadlessShell stands in for the
 * windows, and its quit() ends that loop once the answer has gone out.
 */
#include "shell/serve/serve_app.h"

#include <csignal>
#include <cstdio>
#include <iostream>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>

#include "lib/command/dispatcher.h"
#include "lib/command/runtime.h"
#include "lib/window/window_shell.h"
#include "shell/assets.h"
#include "shell/serve/bridge_server.h"

namespace kitefin {

namespace {

namespace asio = boost::asio;

// No windows in browser mode: window commands answer null and change nothing.
class HeadlessShell final : public WindowShell {
 public:
  // Takes a reference to the pointer because commands need the shell before the server exists; the
  // pointer is null until the server has started.
  HeadlessShell(asio::io_context& main_loop, BridgeServer*& server) : main_loop_(main_loop), server_(server) {}

  void set_always_on_top(WindowLabel, bool) override {}
  void resize_band(WindowLabel, double) override {}
  void show_band(WindowLabel) override {}
  void restore_main(WindowLabel) override {}
  void hide_to_tray(WindowLabel) override {}
  void minimize_window(WindowLabel) override {}
  void toggle_dock_edge(WindowLabel) override {}

  void quit(WindowLabel) override {
    // The server calls this from a connection's thread, so it only posts to the main loop.
    auto stop = [this] { asio::post(main_loop_, [this] { main_loop_.stop(); }); };
    if (server_) server_->exit_after_reply(stop);
    // Should the answer never go out (the page went away), end anyway.
    auto timer = std::make_shared<asio::steady_timer>(main_loop_, std::chrono::seconds(2));
    // The handler holds the timer, which would otherwise be destroyed on return and cancel the
    // wait. If the loop has stopped by then, the handler does not run.
    timer->async_wait([this, timer](boost::system::error_code) { main_loop_.stop(); });
  }

 private:
  asio::io_context& main_loop_;
  BridgeServer*& server_;
};

}  // namespace

int run_serve_mode(Core& core, RegisterCommands register_commands, unsigned short port,
                   const std::function<void(const std::string& page_url)>& on_serving,
                   const std::function<void(std::function<void()> stop)>& on_stoppable) {
  asio::io_context main_loop(1);
  // Keeps run() from returning while nothing is queued.
  auto work = asio::make_work_guard(main_loop);
  BridgeServer* server_ref = nullptr;
  HeadlessShell shell(main_loop, server_ref);
  register_commands(core, shell);

  Runtime runtime;
  Dispatcher dispatcher(core.registry, runtime,
                        [&main_loop](std::function<void()> work) { asio::post(main_loop, std::move(work)); },
                        core.store.get());
  BridgeServer server(runtime.context(), dispatcher, core.events,
                      {port, {}, content_security_policy(core.providers.origin("holiday_data"))});
  // On failure neither callback has been called, so the caller has nothing to take back.
  if (auto started = server.start(); !started) {
    std::cerr << "error while running kitefin: " << started.error() << std::endl;
    return 1;
  }
  server_ref = &server;

  asio::signal_set signals(main_loop, SIGINT, SIGTERM);
  // An error here means that the wait was cancelled, not that a signal came.
  signals.async_wait([&main_loop](boost::system::error_code ec, int) {
    if (!ec) main_loop.stop();
  });

  std::printf("serving %s\n", server.page_url().c_str());
  // Output to a pipe is buffered, so a program waiting for this line would not see it yet.
  std::fflush(stdout);
  if (on_serving) on_serving(server.page_url());
  if (on_stoppable) on_stoppable([&main_loop] { asio::post(main_loop, [&main_loop] { main_loop.stop(); }); });

  main_loop.run();
  if (on_stoppable) on_stoppable({});  // the loop the stop posts to is about to go

  // The server goes first, because its closing work is posted to the runtime's context.
  server.stop();
  runtime.stop();
  return 0;
}

}  // namespace kitefin
