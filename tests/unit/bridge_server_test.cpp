/*
 * Runs the bridge server on a real loopback port and talks to it as a page would: commands by
 * POST, assets by GET and events over a stream that stays open. The fixture joins registry,
 * dispatcher, runtime and a separate main loop thread, and counts how often a test command really
 * runs. Refusals are checked by status and by that counter, which must stay at zero. Raw sockets
 * serve for exchanges that depend on when bytes are sent or read.
 */
#include "shell/serve/bridge_server.h"

#include <poll.h>

#include <atomic>
#include <future>
#include <thread>
#include <utility>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

#include "fixtures/http_client.h"
#include "lib/base/async.h"
#include "lib/command/dispatcher.h"

namespace kitefin {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using testing::http_call;
using testing::HttpCall;
using testing::ipc_call;

// Keeps the test thread free to act as the client: work that the dispatcher hands to its post
// function runs on main_thread_, coroutines run on the runtime. The server refers to the
// dispatcher, which refers to registry and runtime, so the declaration order also gives a
// destruction order that takes users down before what they use.
class BridgeServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Echoes the window along with the text, so a test can see which window the server derived
    // from the request.
    registry_.add_sync("echo_sync", std::tuple{args::text("text")}, [this](const CallContext& ctx, std::string text) {
      ++runs_;
      return CommandResult(OrderedJson{{"text", text}, {"window", std::string(window_name(ctx.window))}});
    });
    registry_.add_async("slow_async", std::tuple{}, [this](CallContext) -> asio::awaitable<CommandResult> {
      ++runs_;
      // Polls the release flag every 10 ms and gives up after 1000 rounds, about 10 s, so a failed
      // test cannot leave the coroutine waiting for good.
      for (int i = 0; i < 1000 && !release_slow_; ++i) co_await task::delay(10ms);
      co_return OrderedJson("slow done");
    });
    main_thread_ = std::thread([this] { main_loop_.run(); });
    dispatcher_.emplace(registry_, runtime_, [this](std::function<void()> w) { asio::post(main_loop_, std::move(w)); },
                        nullptr);
    // Port 0 lets the system choose a free port, so test runs side by side do not collide; the
    // real number is read back after start().
    server_.emplace(runtime_.context(), *dispatcher_, events_, BridgeServer::Options{0, "0123456789abcdef0123456789abcdef", ""});
    ASSERT_TRUE(server_->start().ok());
    port_ = server_->port();
    token_ = server_->token();
  }

  void TearDown() override {
    // Released first, so that a slow command still waiting ends at its next poll while the rest
    // shuts down.
    release_slow_ = true;
    server_->stop();
    runtime_.stop();
    // The guard and the loop have to let go before the join, because run() would not return
    // otherwise. A thread destroyed without being joined would end the process.
    work_.reset();
    main_loop_.stop();
    main_thread_.join();
  }

  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

  EventHub events_;
  CommandRegistry registry_;
  asio::io_context main_loop_;
  // Keeps run() from returning while nothing is queued; without it the main thread could finish
  // before the first command is posted.
  asio::executor_work_guard<asio::io_context::executor_type> work_{main_loop_.get_executor()};
  std::thread main_thread_;
  Runtime runtime_{2};
  std::optional<Dispatcher> dispatcher_;
  std::optional<BridgeServer> server_;
  unsigned short port_ = 0;
  std::string token_;
  // Counts commands that were really entered, on whichever thread. Tests use it to tell a refusal
  // from a command that ran and then failed.
  std::atomic<int> runs_{0};
  std::atomic<bool> release_slow_{false};
};

TEST_F(BridgeServerTest, RefusesBeforeAnythingRuns) {
  const std::string bearer = "Bearer " + token_;
  const std::string own_origin = "http://" + host();
  struct Case {
    const char* what;
    HttpCall call;
    int status;
  };
  // Each row breaks one condition and keeps the others valid, so its status belongs to that
  // condition. The Host must be the numeric address: even localhost with the right port is
  // refused, which keeps out pages that reach this port through another name. Assets need no token
  // but are held to the same host rule.
  const std::vector<Case> cases{
      {"no token", {"POST", "/ipc/echo_sync", {}, R"({"text":"x"})"}, 401},
      {"wrong token", {"POST", "/ipc/echo_sync", {{"Authorization", "Bearer 0000"}}, R"({"text":"x"})"}, 401},
      {"token without scheme", {"POST", "/ipc/echo_sync", {{"Authorization", token_}}, R"({"text":"x"})"}, 401},
      {"foreign host", {"POST", "/ipc/echo_sync", {{"Authorization", bearer}, {"Host", "evil.example:80"}}, R"({"text":"x"})"}, 403},
      {"host by name", {"POST", "/ipc/echo_sync", {{"Authorization", bearer}, {"Host", "localhost:" + std::to_string(port_)}}, R"({"text":"x"})"}, 403},
      {"foreign origin", {"POST", "/ipc/echo_sync", {{"Authorization", bearer}, {"Origin", "http://evil.example"}}, R"({"text":"x"})"}, 403},
      {"foreign host for an asset", {"GET", "/index.html", {{"Host", "evil.example"}}, ""}, 403},
      {"array body", {"POST", "/ipc/echo_sync", {{"Authorization", bearer}}, "[]"}, 400},
      {"broken body", {"POST", "/ipc/echo_sync", {{"Authorization", bearer}}, "{\"text\":"}, 400},
      {"empty body", {"POST", "/ipc/echo_sync", {{"Authorization", bearer}}, ""}, 400},
      {"unknown window", {"POST", "/ipc/echo_sync", {{"Authorization", bearer}, {"X-Kitefin-Window", "desk"}}, R"({"text":"x"})"}, 400},
      {"events without token", {"GET", "/events", {}, ""}, 401},
      {"events with wrong token", {"GET", "/events?token=abc", {}, ""}, 401},
      {"command by GET", {"GET", "/ipc/echo_sync", {{"Authorization", bearer}}, ""}, 405},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(http_call(port_, c.call).status, c.status) << c.what;
  }
  // The status alone would not show whether a command ran before its answer was refused, but the
  // counter does.
  EXPECT_EQ(runs_.load(), 0);
  // The page's own origin is welcome.
  auto own = http_call(port_, {"POST", "/ipc/echo_sync", {{"Authorization", bearer}, {"Origin", own_origin}}, R"({"text":"x"})"});
  EXPECT_EQ(own.status, 200);
}

TEST_F(BridgeServerTest, CommandsAnswerOkOrErr) {
  // The unknown field "extra" is ignored, and the markup comes back unescaped, as JSON does not
  // require escaping it.
  auto ok = ipc_call(port_, token_, "echo_sync", R"({"text":"<b>股</b>","extra":1})", "band");
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.header("Content-Type"), "application/json");
  EXPECT_EQ(ok.body, R"({"ok":{"text":"<b>股</b>","window":"band"}})");

  // Without a window name the request counts as coming from the main window.
  EXPECT_EQ(ipc_call(port_, token_, "echo_sync", R"({"text":"x"})").body, R"({"ok":{"text":"x","window":"main"}})");
  // The command name is percent-decoded before the lookup: %5F is the underscore.
  EXPECT_EQ(ipc_call(port_, token_, "echo%5Fsync", R"({"text":"x"})").body, R"({"ok":{"text":"x","window":"main"}})");

  // An unknown command or a bad argument still answers 200 and carries the failure in "err". Error
  // statuses are for requests that the server itself turns down.
  auto unknown = ipc_call(port_, token_, "no_such_command", "{}");
  EXPECT_EQ(unknown.status, 200);
  EXPECT_TRUE(Json::parse(unknown.body).contains("err"));
  auto undecodable = ipc_call(port_, token_, "echo_sync", R"({"text":5})");
  EXPECT_EQ(undecodable.status, 200);
  EXPECT_TRUE(Json::parse(undecodable.body)["err"].get<std::string>().find("text") != std::string::npos);
}

TEST_F(BridgeServerTest, DeeplyNestedArgumentsAreRefusedWithoutHarm) {
  auto nested = [](std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  struct Case {
    std::size_t levels;  // inside the arguments object
    bool refused;
  };
  // The arguments object is a level of its own, so kMaxArgumentDepth - 1 brackets just reach the
  // limit and one more exceeds it. With the 64 named in the message, 63 pass and 64 are refused.
  // The 200000 levels would exhaust the stack of a parser that recurses without a limit.
  for (const auto& c : {Case{kMaxArgumentDepth - 1, false}, Case{kMaxArgumentDepth, true}, Case{200000, true}}) {
    const auto answer = ipc_call(port_, token_, "echo_sync", R"({"text":)" + nested(c.levels) + "}");
    EXPECT_EQ(answer.status, 200) << c.levels;
    // Falls back to an empty string when there is no "err", so an unexpected success fails the
    // comparison below instead of throwing.
    const auto err = Json::parse(answer.body).value("err", "");
    if (c.refused) {
      EXPECT_EQ(err, "命令 echo_sync 的参数嵌套过深（超过 64 层）") << c.levels;
    } else {
      EXPECT_NE(err.find("text"), std::string::npos) << c.levels;  // decoded: only the type is wrong
    }
  }
  EXPECT_EQ(runs_.load(), 0);
  // A normal call afterwards shows that the server is still alive.
  EXPECT_EQ(ipc_call(port_, token_, "echo_sync", R"({"text":"still here"})").status, 200);
}

TEST_F(BridgeServerTest, ServesEmbeddedAssetsWithoutToken) {
  auto index = http_call(port_, {"GET", "/", {}, ""});
  EXPECT_EQ(index.status, 200);
  EXPECT_EQ(index.header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(index.body.find("<html"), std::string::npos);
  // The page is opened with its token in the query, which must not change the asset that is found.
  EXPECT_EQ(http_call(port_, {"GET", "/?token=abc", {}, ""}).body, index.body);
  EXPECT_EQ(http_call(port_, {"GET", "/band.html", {}, ""}).status, 200);
  // The frame's style sheet and modules: a wrong type is ignored by the browser, so the page
  // would load unstyled or not at all.
  for (const auto& [path, type] : {std::pair{"/app.css", "text/css; charset=utf-8"},
                                   std::pair{"/main.js", "text/javascript; charset=utf-8"}}) {
    auto asset = http_call(port_, {"GET", path, {}, ""});
    EXPECT_EQ(asset.status, 200) << path;
    EXPECT_EQ(asset.header("Content-Type"), type) << path;
  }
  EXPECT_EQ(http_call(port_, {"GET", "/nope.js", {}, ""}).status, 404);
  // A path that climbs out of the root finds nothing.
  EXPECT_EQ(http_call(port_, {"GET", "/../CMakeLists.txt", {}, ""}).status, 404);
}

// A raw connection, for what a well-behaved client library would not send, and for reading
// server-sent events as a browser's EventSource does.
class RawConnection {
 public:
  explicit RawConnection(unsigned short port) : socket_(io_) { socket_.connect({asio::ip::address_v4::loopback(), port}); }
  void send(const std::string& bytes) { asio::write(socket_, asio::buffer(bytes)); }
  // Everything received until `marker` has arrived, the connection ends or 5 s pass.
  std::string read_until(const std::string& marker) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // The buffer is kept between calls and returned whole, so a marker that arrived earlier
    // matches at once. Pick one that cannot occur in what was read before.
    while (received_.find(marker) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      // read_some would block without a time limit, so poll does the waiting with the time that is
      // left.
      pollfd ready{socket_.native_handle(), POLLIN, 0};
      // Time already used up must be caught before the call, because poll takes a negative timeout
      // as waiting forever.
      if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) break;
      char buf[1024];
      boost::system::error_code ec;
      const std::size_t n = socket_.read_some(asio::buffer(buf), ec);
      // A closed connection is no failure here: the text so far is returned and the caller's check
      // decides.
      if (ec) break;
      received_.append(buf, n);
    }
    return received_;
  }

 private:
  asio::io_context io_;
  asio::ip::tcp::socket socket_;
  std::string received_;
};

class EventStream : public RawConnection {
 public:
  // The token travels in the query because a browser's EventSource cannot set an Authorization
  // header. Only the request is sent here; the caller reads the answer.
  EventStream(unsigned short port, const std::string& token) : RawConnection(port) {
    send("GET /events?token=" + token + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nAccept: text/event-stream\r\n\r\n");
  }
};

TEST_F(BridgeServerTest, OversizedBodiesAreRefusedAndExpectContinueIsHonoured) {
  const std::string head = "POST /ipc/echo_sync HTTP/1.1\r\nHost: " + host() + "\r\nAuthorization: Bearer " + token_;
  RawConnection huge(port_);
  // Announces 100 million bytes and sends none of them, so the 413 has to come from the header
  // alone. A server that waited for the body would run into the 5 s limit.
  huge.send(head + "\r\nContent-Length: 100000000\r\n\r\n");
  EXPECT_NE(huge.read_until("\r\n\r\n").find("413"), std::string::npos);

  RawConnection polite(port_);
  const std::string body = R"({"text":"after continue"})";
  // The body is held back until the interim answer arrives, as a client does after Expect:
  // 100-continue. A server that stayed silent would fail the next check.
  polite.send(head + "\r\nExpect: 100-continue\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n");
  EXPECT_NE(polite.read_until("100 Continue\r\n\r\n").find("100 Continue"), std::string::npos);
  polite.send(body);
  // The answer closes two objects at its end, and the interim reply holds no braces, so this
  // marker means the body is complete.
  EXPECT_NE(polite.read_until("}}").find(R"({"ok":{"text":"after continue","window":"main"}})"), std::string::npos);
}

TEST_F(BridgeServerTest, EventsReachEveryListenerInOrder) {
  EventStream first(port_, token_);
  EventStream second(port_, token_);
  // Both greetings must be read before the first emit; an event sent while a listener was still
  // connecting could miss it.
  for (auto* s : {&first, &second}) {
    const std::string head = s->read_until(": connected\n\n");
    ASSERT_NE(head.find("200 OK"), std::string::npos);
    ASSERT_NE(head.find("text/event-stream"), std::string::npos);
  }
  events_.emit("ai-chunk", OrderedJson("第一段\n\"引号\""));
  events_.emit("ai-done", OrderedJson(nullptr));
  // A line feed would end the data field, so the JSON form with its escaped \n keeps the whole
  // text on one line. Both events are searched as one string, which also proves their order and
  // that nothing lies between them.
  const std::string expected =
      "event: ai-chunk\ndata: \"第一段\\n\\\"引号\\\"\"\n\n"
      "event: ai-done\ndata: null\n\n";
  for (auto* s : {&first, &second}) {
    const std::string all = s->read_until("event: ai-done\ndata: null\n\n");
    EXPECT_NE(all.find(expected), std::string::npos) << all;
  }
}

TEST_F(BridgeServerTest, ASlowAsyncCommandDoesNotHoldUpSyncCommands) {
  // Runs on a thread of its own because the call blocks until the command is released.
  auto slow = std::async(std::launch::async, [this] { return ipc_call(port_, token_, "slow_async", "{}"); });
  while (runs_.load() == 0) std::this_thread::sleep_for(1ms);  // the slow command is running

  std::vector<std::future<testing::HttpReply>> clients;
  // Eight clients make ten calls each, so 80 commands have to pass beside the waiting one. Each
  // client sends its own number, which would reveal answers delivered to the wrong connection.
  for (int c = 0; c < 8; ++c) {
    clients.push_back(std::async(std::launch::async, [this, c] {
      testing::HttpReply last;
      for (int i = 0; i < 10; ++i) last = ipc_call(port_, token_, "echo_sync", R"({"text":")" + std::to_string(c) + "\"}");
      return last;
    }));
  }
  for (int c = 0; c < 8; ++c) {
    EXPECT_EQ(clients[c].get().body, R"({"ok":{"text":")" + std::to_string(c) + R"(","window":"main"}})");
  }
  // Every synchronous answer came back while the slow command was still waiting for release.
  EXPECT_EQ(slow.wait_for(0ms), std::future_status::timeout);
  // The command notices this at its next poll, within about 10 ms, and its pending request is then
  // answered normally.
  release_slow_ = true;
  EXPECT_EQ(slow.get().body, R"({"ok":"slow done"})");
}

}  // namespace
}  // namespace kitefin
