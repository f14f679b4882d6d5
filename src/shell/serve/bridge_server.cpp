/*
 * Serves the pages, command calls and event stream over HTTP on loopback, with one coroutine per
 * connection. accept_loop gives each socket a strand and starts run_session there, which reads a
 * request, checks its peer, routes it to serve_events, handle_ipc or serve_asset, writes the
 * answer and loops while the connection is kept alive. The accept loop and the sessions own Shared
 * together with BridgeServer, so it can outlive the server object, but the dispatcher and event
 * hub it refers to must outlive them all. Connections leave closers in Shared, which stop() runs
 * to end them.
 */
#include "shell/serve/bridge_server.h"

#include <array>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "lib/platform/system_random.h"
#include "shell/assets.h"

namespace kitefin {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

namespace {

// A body over 33,554,432 bytes is answered with 413 by run_session, which then ends the
// connection.
constexpr std::size_t kMaxBodyBytes = 32 * 1024 * 1024;
// With this many events waiting for a slow page, the next one closes that page's stream.
constexpr std::size_t kEventQueueLength = 1024;
// One deadline for a whole request: it is set before the header read and not renewed, so waiting
// for the request, its header and its body share the 120 seconds.
constexpr auto kIdleTimeout = 120s;
constexpr auto kWriteTimeout = 30s;
constexpr auto kEventKeepAlive = 15s;

using Request = http::request<http::string_body>;
using EventChannel = asio::experimental::concurrent_channel<void(boost::system::error_code, std::string)>;

// Both views point into the text that was split, so the request must outlive them.
struct Target {
  std::string_view path;
  std::string_view query;
};

// Drops the fragment first, so a '?' behind '#' is not taken for a query: "/events?token=a#b"
// gives "/events" and "token=a".
Target split_target(std::string_view target) {
  const auto hash = target.find('#');
  if (hash != std::string_view::npos) target = target.substr(0, hash);
  const auto q = target.find('?');
  if (q == std::string_view::npos) return {target, {}};
  return {target.substr(0, q), target.substr(q + 1)};
}

// Returns the first match, decoded: for key "token", "a=1&token=xy" skips "a=1" and yields "xy".
// The keys themselves are compared undecoded, and a key without '=' counts as having an empty
// value.
std::optional<std::string> query_value(std::string_view query, std::string_view key) {
  while (!query.empty()) {
    const auto amp = query.find('&');
    // Without an '&', amp is npos and substr takes all that is left.
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    const auto eq = pair.find('=');
    if (pair.substr(0, eq) != key) continue;
    return percent_decode(eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1));
  }
  return std::nullopt;
}

// Compares secrets without an early exit, so timing does not reveal a matching prefix.
bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  // The differing bits of each pair are gathered: "ab" against "ac" leaves 0x62 ^ 0x63 = 1, and
  // only equal texts leave 0.
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

http::response<http::string_body> text_response(const Request& req, http::status status, std::string body,
                                                std::string_view type = "text/plain; charset=utf-8") {
  http::response<http::string_body> res{status, req.version()};
  res.set(http::field::server, "kitefin");
  res.set(http::field::content_type, type);
  res.set(http::field::cache_control, "no-store");
  res.keep_alive(req.keep_alive());
  res.body() = std::move(body);
  // Must follow the body, since it derives Content-Length from it.
  res.prepare_payload();
  return res;
}

// Bytes that are not valid UTF-8 are replaced in the output; the default handler would throw
// instead of giving an answer.
http::response<http::string_body> json_response(const Request& req, http::status status, const OrderedJson& body) {
  return text_response(req, status, body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                       "application/json");
}

OrderedJson error_body(std::string text) { return OrderedJson{{"err", std::move(text)}}; }

// Brings a dispatcher answer back to the awaiting connection's own executor.
template <class CompletionToken>
auto async_dispatch(const Dispatcher& dispatcher, std::string command, Json arguments, WindowLabel window,
                    CompletionToken&& token) {
  // The arguments travel through async_initiate rather than the capture, because an awaitable may
  // start the operation later than this call. The dispatcher is captured by reference and must
  // live until then.
  return asio::async_initiate<CompletionToken, void(OrderedJson)>(
      [&dispatcher](auto handler, std::string command, Json arguments, WindowLabel window) {
        // Has to be read before the next line moves the handler away.
        auto executor = asio::get_associated_executor(handler);
        // The handler can only be moved; behind a shared pointer the callback that holds it can be
        // copied too.
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        dispatcher.dispatch(std::move(command), std::move(arguments), window,
                            [shared, executor](CommandResult result) {
                              OrderedJson body = result ? OrderedJson{{"ok", std::move(result).value()}}
                                                        : error_body(result.error());
                              // The command may finish on another thread, so the coroutine is
                              // resumed through its own executor and keeps to its strand.
                              asio::post(executor, [shared, body = std::move(body)]() mutable {
                                (*shared)(std::move(body));
                              });
                            });
      },
      token, std::move(command), std::move(arguments), window);
}

}  // namespace

// The mutex guards on_exit, closers, next_id and stopped. The token, policy, port and own_* fields
// are read without it, so they must be set before the accept loop is spawned.
struct BridgeServer::Shared {
  Shared(const Dispatcher& d, EventHub& e) : dispatcher(d), events(e) {}

  const Dispatcher& dispatcher;
  EventHub& events;
  std::string token;
  std::string security_policy;
  std::string own_host;    // 127.0.0.1:PORT
  std::string own_origin;  // http://127.0.0.1:PORT
  std::optional<tcp::acceptor> acceptor;
  unsigned short requested_port = 0;
  unsigned short bound_port = 0;

  std::mutex mutex;
  std::function<void()> on_exit;
  std::map<std::uint64_t, std::function<void()>> closers;  // one per open connection
  // Starts at 1 because track() returns 0 for "not tracked".
  std::uint64_t next_id = 1;
  bool stopped = false;

  // Once stopped, the closer runs at once, so a connection that arrives during stop() is closed as
  // well. It runs under the lock here, so a closer must not call track() or untrack().
  std::uint64_t track(std::function<void()> closer) {
    std::lock_guard lock(mutex);
    if (stopped) {
      closer();
      return 0;
    }
    closers.emplace(next_id, std::move(closer));
    return next_id++;
  }
  void untrack(std::uint64_t id) {
    std::lock_guard lock(mutex);
    closers.erase(id);
  }
  void after_reply() {
    std::function<void()> exit;
    {
      std::lock_guard lock(mutex);
      // Taking the callback out under the lock makes it run once at most, even when two
      // connections finish together. It is called after the lock is released, so it may use the
      // server again.
      exit = std::exchange(on_exit, nullptr);
    }
    if (exit) exit();
  }
};

namespace {

using Shared = BridgeServer::Shared;

// Removes the closer on every way out of a coroutine, exceptions included. A copy would untrack
// the id twice, so keep one per registration.
struct Tracked {
  std::shared_ptr<Shared> shared;
  std::uint64_t id;
  ~Tracked() {
    if (id) shared->untrack(id);
  }
};

// Returns the status to refuse with, or nothing when the request may go on. Host must match
// exactly, so "localhost:PORT" is refused although it reaches the same port. A missing Origin is
// accepted, because browsers leave it out of plain page loads.
std::optional<http::status> check_peer(const Shared& shared, const Request& req) {
  if (req[http::field::host] != shared.own_host) return http::status::forbidden;
  auto origin = req.find(http::field::origin);
  if (origin != req.end() && origin->value() != shared.own_origin) return http::status::forbidden;
  return std::nullopt;
}

// Takes over the connection until the page leaves, falls behind or the server stops. The hub's
// callback only queues text; this coroutine alone writes to the socket. A failed write throws and
// unwinds through the guards, which remove the closer and the subscription.
asio::awaitable<void> serve_events(std::shared_ptr<Shared> shared, beast::tcp_stream& stream, const Request& req) {
  using namespace asio::experimental::awaitable_operators;
  // Holds the queue between publishers, which may be on other threads, and this connection.
  auto channel = std::make_shared<EventChannel>(stream.get_executor(), kEventQueueLength);
  // Subscribing before the header goes out keeps events published meanwhile in the queue.
  const auto subscription = shared->events.subscribe([channel](const std::string& name, const OrderedJson& payload) {
    // The dump has no line breaks, as JSON escapes those inside strings, so one "data:" line holds
    // the whole payload and the blank line ends the event.
    std::string text = "event: " + name + "\ndata: " +
                       payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n\n";
    // A page that stops reading loses its stream rather than holding memory; EventSource reconnects.
    if (!channel->try_send(boost::system::error_code{}, std::move(text))) channel->close();
  });
  struct Unsubscribe {
    EventHub& hub;
    EventHub::Token token;
    ~Unsubscribe() { hub.unsubscribe(token); }
  } unsubscribe{shared->events, subscription};
  // A second closer beside the one from run_session: closing the socket alone would not wake a
  // coroutine that waits on the channel.
  Tracked tracked{shared, shared->track([channel] { channel->close(); })};

  http::response<http::empty_body> head{http::status::ok, req.version()};
  head.set(http::field::server, "kitefin");
  head.set(http::field::content_type, "text/event-stream");
  head.set(http::field::cache_control, "no-store");
  head.keep_alive(false);  // the stream ends when the connection closes
  http::response_serializer<http::empty_body> serializer{head};
  stream.expires_after(kWriteTimeout);
  co_await http::async_write_header(stream, serializer, asio::use_awaitable);
  // A line that starts with ':' is a comment in the event stream, which the page's EventSource
  // skips.
  co_await asio::async_write(stream, asio::buffer(std::string_view(": connected\n\n")), asio::use_awaitable);

  asio::steady_timer keep_alive(stream.get_executor());
  for (;;) {
    keep_alive.expires_after(kEventKeepAlive);
    // Whichever finishes first wins and the other wait is cancelled. With as_tuple a closed
    // channel is an ordinary result; as an exception it would count as a failure, and the operator
    // would go on waiting for the timer.
    auto next = co_await (channel->async_receive(asio::as_tuple(asio::use_awaitable)) ||
                          keep_alive.async_wait(asio::as_tuple(asio::use_awaitable)));
    std::string text;
    if (next.index() == 0) {
      auto [ec, event] = std::get<0>(std::move(next));
      if (ec) co_return;  // closed: stopped or the page fell behind
      text = std::move(event);
    } else {
      text = ": keep-alive\n\n";  // also finds pages that went away
    }
    stream.expires_after(kWriteTimeout);
    co_await asio::async_write(stream, asio::buffer(text), asio::use_awaitable);
  }
}

// Checks the token, window, name and body in that order, and dispatches only when all of them
// hold.
asio::awaitable<http::response<http::string_body>> handle_ipc(Shared& shared, const Request& req,
                                                              std::string_view encoded_name) {
  const auto auth = req[http::field::authorization];
  if (!auth.starts_with("Bearer ") || !same_secret(auth.substr(7), shared.token)) {
    co_return json_response(req, http::status::unauthorized, error_body("未授权"));
  }
  // Calls without the window header count as coming from the main window.
  WindowLabel window = WindowLabel::main;
  if (auto header = req.find("X-Kitefin-Window"); header != req.end()) {
    auto parsed = parse_window_label(header->value());
    if (!parsed) co_return json_response(req, http::status::bad_request, error_body("未知窗口"));
    window = *parsed;
  }
  auto command = percent_decode(encoded_name);
  if (!command || command->empty()) {
    co_return json_response(req, http::status::bad_request, error_body("命令名无效"));
  }
  // Parsing without exceptions marks bad JSON as discarded. An empty body is refused as well, so a
  // command without arguments still needs "{}".
  Json arguments = Json::parse(req.body(), nullptr, false);
  if (arguments.is_discarded() || !arguments.is_object()) {
    co_return json_response(req, http::status::bad_request, error_body("请求体应为 JSON 对象"));
  }
  OrderedJson answer = co_await async_dispatch(shared.dispatcher, std::move(*command), std::move(arguments), window,
                                               asio::use_awaitable);
  // A command that fails is also answered with 200 and {"err": text}; the other statuses are for
  // calls that were not dispatched.
  co_return json_response(req, http::status::ok, answer);
}

// An empty name, as for "/", means index.html. A name that cannot be decoded also ends up empty,
// so the lookup tests decoded again and answers 404 instead of the start page.
http::message_generator serve_asset(const Request& req, std::string_view path, const std::string& security_policy) {
  auto decoded = percent_decode(path.substr(1));
  std::string name = decoded ? *decoded : std::string();
  if (name.empty()) name = "index.html";
  const Asset* asset = decoded ? find_asset(name) : nullptr;
  if (!asset) return text_response(req, http::status::not_found, "not found");
  http::response<http::span_body<const char>> res{http::status::ok, req.version()};
  res.set(http::field::server, "kitefin");
  res.set(http::field::content_type, mime_type(asset->path));
  res.set(http::field::cache_control, "no-cache");
  if (!security_policy.empty()) res.set("Content-Security-Policy", security_policy);
  res.keep_alive(req.keep_alive());
  // The body refers to the asset's bytes without copying them, so they must stay in place until
  // the write has ended.
  res.body() = http::span_body<const char>::value_type(asset->bytes.data(), asset->bytes.size());
  res.prepare_payload();
  return res;
}

asio::awaitable<void> run_session(std::shared_ptr<Shared> shared, tcp::socket socket) {
  auto owned = std::make_shared<beast::tcp_stream>(std::move(socket));
  beast::tcp_stream& stream = *owned;
  // The weak pointer keeps a listed closer from holding a finished connection open. Closing is
  // posted because stop() may run on another thread, while the socket belongs to this strand.
  Tracked tracked{shared, shared->track([weak = std::weak_ptr(owned), executor = stream.get_executor()] {
                    asio::post(executor, [weak] {
                      if (auto s = weak.lock()) {
                        boost::system::error_code ignored;
                        s->socket().shutdown(tcp::socket::shutdown_both, ignored);
                        s->socket().close(ignored);
                      }
                    });
                  })};
  // The server had already stopped when this connection arrived.
  if (!tracked.id) co_return;
  // Lives across requests, as a read may already bring in the start of the next one.
  beast::flat_buffer buffer;
  for (;;) {
    http::request_parser<http::string_body> parser;
    parser.body_limit(kMaxBodyBytes);
    stream.expires_after(kIdleTimeout);
    auto [head_error, head_bytes] =
        co_await http::async_read_header(stream, buffer, parser, asio::as_tuple(asio::use_awaitable));
    // A Content-Length over the limit fails while the header is read; it is let through here to
    // reach the 413 answer below.
    if (head_error && head_error != http::error::body_limit) co_return;
    // Such a client may hold its body back until it is told to go on.
    if (!head_error && beast::iequals(parser.get()[http::field::expect], "100-continue")) {
      http::response<http::empty_body> proceed{http::status::continue_, 11};
      auto [continue_error, continue_bytes] =
          co_await http::async_write(stream, proceed, asio::as_tuple(asio::use_awaitable));
      if (continue_error) co_return;
    }
    boost::system::error_code read_error = head_error;
    if (!read_error) std::tie(read_error, std::ignore) = co_await http::async_read(stream, buffer, parser, asio::as_tuple(asio::use_awaitable));
    if (read_error == http::error::body_limit) {
      Request req;
      auto res = text_response(req, http::status::payload_too_large, "too large");
      co_await http::async_write(stream, res, asio::as_tuple(asio::use_awaitable));
      co_return;
    }
    if (read_error) co_return;
    Request req = parser.release();
    stream.expires_never();  // a command may take minutes (AI answers)

    const Target target = split_target(req.target());
    bool replied_command = false;
    std::optional<http::message_generator> response;
    // Comes before any routing, so assets are refused to a foreign Host or Origin too.
    if (auto refused = check_peer(*shared, req)) {
      response.emplace(text_response(req, *refused, "forbidden"));
    } else if (target.path == "/events" && req.method() == http::verb::get) {
      // EventSource cannot set an Authorization header, so the token comes in the query.
      auto token = query_value(target.query, "token");
      if (!token || !same_secret(*token, shared->token)) {
        response.emplace(text_response(req, http::status::unauthorized, "unauthorized"));
      } else {
        co_await serve_events(shared, stream, req);
        co_return;
      }
    } else if (target.path.starts_with("/ipc/")) {
      if (req.method() != http::verb::post) {
        response.emplace(text_response(req, http::status::method_not_allowed, "method not allowed"));
      } else {
        // Cuts off the five characters of "/ipc/": "/ipc/fetch_quotes" leaves "fetch_quotes".
        response.emplace(co_await handle_ipc(*shared, req, target.path.substr(5)));
        replied_command = true;
      }
    } else if (req.method() == http::verb::get) {
      response.emplace(serve_asset(req, target.path, shared->security_policy));
    } else {
      response.emplace(text_response(req, http::status::method_not_allowed, "method not allowed"));
    }

    // Read now, because the write below moves the response away.
    const bool keep_alive = response->keep_alive();
    stream.expires_after(kWriteTimeout);
    auto [write_error, written] = co_await beast::async_write(stream, std::move(*response), asio::as_tuple(asio::use_awaitable));
    // Runs after the write whether it succeeded or not, so a lost answer does not hold up the
    // exit.
    if (replied_command) shared->after_reply();
    if (write_error || !keep_alive) break;
  }
  boost::system::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

asio::awaitable<void> accept_loop(std::shared_ptr<Shared> shared, asio::io_context& io) {
  for (;;) {
    // Each connection gets a strand of its own, so its handlers do not overlap even if several
    // threads run the context.
    auto [ec, socket] = co_await shared->acceptor->async_accept(asio::make_strand(io), asio::as_tuple(asio::use_awaitable));
    if (ec) {
      if (ec == asio::error::operation_aborted || !shared->acceptor->is_open()) co_return;
      continue;  // e.g. out of file descriptors for a moment
    }
    // Fetched in a separate statement because the order in which arguments are evaluated is not
    // fixed, and the socket is moved in the same call.
    auto executor = socket.get_executor();
    asio::co_spawn(executor, run_session(shared, std::move(socket)), asio::detached);
  }
}

}  // namespace

// Each byte gives two digits, high half first: 0x3f becomes "3f", so 16 bytes make 32 characters.
std::string random_token() {
  std::array<unsigned char, 16> bytes{};
  fill_system_random(bytes.data(), bytes.size());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0xF]);
  }
  return out;
}

BridgeServer::BridgeServer(asio::io_context& io, const Dispatcher& dispatcher, EventHub& events, Options options)
    : io_(io), shared_(std::make_shared<Shared>(dispatcher, events)) {
  shared_->token = options.token.empty() ? random_token() : options.token;
  // The acceptor's strand is where accept_loop runs and where stop() closes it, so the two do not
  // collide.
  shared_->acceptor.emplace(asio::make_strand(io));
  shared_->requested_port = options.port;
  shared_->security_policy = std::move(options.security_policy);
}

BridgeServer::~BridgeServer() { stop(); }

// Each step runs only if the one before it succeeded, and the first error is returned with the
// requested port.
Result<void> BridgeServer::start() {
  boost::system::error_code ec;
  const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), shared_->requested_port);
  auto& acceptor = *shared_->acceptor;
  if (acceptor.open(endpoint.protocol(), ec); !ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return Error{"无法监听 127.0.0.1:" + std::to_string(shared_->requested_port) + ": " + ec.message()};
  // With port 0 the system picks one, so the real number has to be asked for after binding.
  const auto bound = acceptor.local_endpoint().port();
  shared_->bound_port = bound;
  shared_->own_host = "127.0.0.1:" + std::to_string(bound);
  shared_->own_origin = "http://" + shared_->own_host;
  // Spawned last, since sessions compare requests with own_host and own_origin.
  asio::co_spawn(acceptor.get_executor(), accept_loop(shared_, io_), asio::detached);
  return {};
}

// May be called again, as the destructor does; later calls return at once. The closing is posted,
// so connections may still be winding down when this returns.
void BridgeServer::stop() {
  std::map<std::uint64_t, std::function<void()>> closers;
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->stopped) return;
    shared_->stopped = true;
    // Taken out under the lock and run outside it, so sessions that end meanwhile can untrack
    // themselves without waiting for the loop.
    closers = std::move(shared_->closers);
  }
  asio::post(shared_->acceptor->get_executor(), [shared = shared_] {
    boost::system::error_code ignored;
    shared->acceptor->close(ignored);
  });
  for (auto& [id, close] : closers) close();
}

unsigned short BridgeServer::port() const { return shared_->bound_port; }

const std::string& BridgeServer::token() const { return shared_->token; }

// Meaningful only after start() has succeeded, since the origin is empty before.
std::string BridgeServer::page_url() const { return shared_->own_origin + "/?token=" + shared_->token; }

// A second call replaces a callback that has not run yet.
void BridgeServer::exit_after_reply(std::function<void()> on_exit) {
  std::lock_guard lock(shared_->mutex);
  shared_->on_exit = std::move(on_exit);
}

}  // namespace kitefin
