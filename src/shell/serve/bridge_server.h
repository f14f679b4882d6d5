#pragma once
// Browser mode: the pages and the command bridge served on loopback to any browser.
//   GET  /, /<asset>           embedded page assets
//   POST /ipc/<command>        {"ok": value} | {"err": text}; needs the bearer token
//   GET  /events?token=TOKEN   core events as server-sent events
// Requests whose Host or Origin is not this server's own are refused before anything runs.

#include <functional>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>

#include "lib/base/result.h"
#include "lib/command/dispatcher.h"
#include "lib/command/events.h"

namespace kitefin {

class BridgeServer {
 public:
  struct Options {
    unsigned short port = 0;  // 0: any free port
    std::string token;        // new random token when empty
    std::string security_policy;  // the pages' Content-Security-Policy; none when empty
  };

  BridgeServer(boost::asio::io_context& io, const Dispatcher& dispatcher, EventHub& events, Options options);
  ~BridgeServer();
  BridgeServer(const BridgeServer&) = delete;
  BridgeServer& operator=(const BridgeServer&) = delete;

  // Binds 127.0.0.1 and starts accepting.
  Result<void> start();
  // Closes the listener and every open connection.
  void stop();

  unsigned short port() const;
  const std::string& token() const;
  // http://127.0.0.1:PORT/?token=TOKEN
  std::string page_url() const;

  // After the next command answer has been written, `on_exit` runs (quit_app in browser mode).
  void exit_after_reply(std::function<void()> on_exit);

  struct Shared;

 private:
  boost::asio::io_context& io_;
  std::shared_ptr<Shared> shared_;
};

// 32 random hex characters from the system's random source.
std::string random_token();

}  // namespace kitefin
