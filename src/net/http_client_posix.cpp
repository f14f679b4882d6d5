/*
 * Runs one HTTP transfer through curl's multi-socket interface on the caller's asio executor. curl
 * names the sockets and time-outs it wants watched through callbacks; asio waits for them, and
 * each event goes back to curl through drive. When curl reports the transfer done, its result
 * becomes an HttpOutcome, which finish settles before freeing the handles. Cancellation takes the
 * same way out through abort. The shared state has no lock, so the executor must run these
 * handlers one at a time.
 */
#include "net/http_client.h"
#include "net/transfer.h"

#include <curl/curl.h>
#include <poll.h>

#include <map>
#include <memory>
#include <mutex>

#include <boost/asio/post.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

namespace kitefin::net {

namespace asio = boost::asio;
using boost::system::error_code;

namespace {

void init_curl_once() {
  // Requests may start on several threads at once, and the global set-up must happen once, before
  // the first handle is made.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct MultiDeleter {
  void operator()(CURLM* h) const { curl_multi_cleanup(h); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// One socket curl asked us to watch. The descriptor never owns the fd: curl opens and closes it.
struct SocketWatch {
  explicit SocketWatch(const asio::any_io_executor& ex) : descriptor(ex) {}
  asio::posix::stream_descriptor descriptor;
  int wanted = 0;  // CURL_POLL_IN / OUT / INOUT
  // True while a wait for that direction is outstanding, so that arm does not start a second one.
  bool read_armed = false;
  bool write_armed = false;
  // Set when curl gives the socket up. Handlers already queued still hold the watch and must see
  // that its fd is no longer theirs.
  bool removed = false;
  // A posted on_ready has not run yet; one at a time is enough, since it calls arm again.
  bool kick_pending = false;
};

// Must be owned by a shared_ptr: waits and posted handlers hold one through shared_from_this, so
// the object outlives the awaiting coroutine until the last of them has run.
class Transfer : public std::enable_shared_from_this<Transfer> {
 public:
  Transfer(asio::any_io_executor ex, HttpRequest request)
      : executor_(std::move(ex)),
        request_(std::move(request)),
        timer_(executor_),
        end_(executor_),
        body_(request_.max_body) {}

  // After finish this finds nothing left to free; it matters when the object goes away without an
  // outcome.
  ~Transfer() { release_curl(); }

  void start() {
    if (auto failure = set_up()) return finish(HttpOutcome{std::nullopt, HttpFailure{*failure, false}});
    // Adding the handle makes curl ask for a time-out through on_timer_change, and its expiry
    // starts the actual work. No explicit first drive is needed.
    if (curl_multi_add_handle(multi_.get(), easy_.get()) != CURLM_OK) {
      finish(HttpOutcome{std::nullopt, HttpFailure{"无法启动请求", false}});
    }
  }

  TransferEnd& end() { return end_; }

  // Drops the transfer now: handles freed, connection closed.
  void abort() { finish(cancelled_outcome()); }

 private:
  std::optional<std::string> set_up() {
    init_curl_once();
    easy_.reset(curl_easy_init());
    multi_.reset(curl_multi_init());
    if (!easy_ || !multi_) return "无法创建 HTTP 客户端";
    // An empty value removes a header curl would add by itself (Accept).
    curl_slist* list = curl_slist_append(nullptr, "Accept:");
    // A POST waits for no "100 Continue" before sending its body.
    if (list && request_.post_body) list = curl_slist_append(list, "Expect:");
    for (const auto& h : request_.headers) {
      if (list) list = curl_slist_append(list, h.c_str());
    }
    if (!list) return "无法创建 HTTP 客户端";
    headers_.reset(list);

    CURL* e = easy_.get();
    // outcome_of takes an empty text to mean that curl left no message, and falls back to the
    // general one for the code.
    error_text_[0] = '\0';
    curl_easy_setopt(e, CURLOPT_URL, request_.url.c_str());
    if (request_.post_body) {
      curl_easy_setopt(e, CURLOPT_POST, 1L);
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request_.post_body->size()));
      // curl keeps this pointer without copying the body, so request_ must stay unchanged until
      // the easy handle is freed. The explicit size lets the body contain zero bytes.
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, request_.post_body->data());
    } else {
      curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers_.get());
    // Keeps curl from using signals for its time-outs, which would affect the whole multithreaded
    // process.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    if (request_.timeout.count() > 0) {
      curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(request_.timeout.count()));
    }
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(e, CURLOPT_AUTOREFERER, 0L);
    // Nothing is pooled: a fresh connection per request, closed when it is done.
    curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error_text_);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(e, CURLOPT_PRIVATE, this);

    CURLM* m = multi_.get();
    curl_multi_setopt(m, CURLMOPT_SOCKETFUNCTION, &Transfer::on_socket_change);
    curl_multi_setopt(m, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(m, CURLMOPT_TIMERFUNCTION, &Transfer::on_timer_change);
    curl_multi_setopt(m, CURLMOPT_TIMERDATA, this);
    curl_multi_setopt(m, CURLMOPT_MAXCONNECTS, 1L);
    return std::nullopt;
  }

  // Returning anything but n makes curl abort. The handles cannot be freed inside a curl callback,
  // so this only records why it stopped and leaves the ending to collect_result.
  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* self = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    // Pieces handed to the reader bypass body_, so they do not count towards max_body and the
    // final response has an empty body. A 404 is collected even when a reader is set.
    if (self->request_.on_body_piece && self->answered_ok()) {
      try {
        if (self->request_.on_body_piece(std::string_view(data, n))) return n;
        // Tells outcome_of that the coming write error is a success. After an exception it stays
        // false, so the transfer fails.
        self->reader_done_ = true;
      } catch (...) {
        // Nothing may unwind through curl; the transfer fails instead.
      }
      return 0;  // aborts the transfer with CURLE_WRITE_ERROR
    }
    if (!self->body_.append(std::string_view(data, n))) return 0;  // aborts with CURLE_WRITE_ERROR
    return n;
  }

  bool answered_ok() const {
    long status = 0;
    curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &status);
    return status >= 200 && status < 300;
  }

  static int on_timer_change(CURLM*, long timeout_ms, void* user) {
    auto* self = static_cast<Transfer*>(user);
    if (timeout_ms < 0) {
      self->timer_.cancel();
      return 0;
    }
    // A zero time-out goes through the timer too, because curl must not be re-entered from its own
    // callback. Setting a new expiry cancels the earlier wait.
    self->timer_.expires_after(std::chrono::milliseconds(timeout_ms));
    self->timer_.async_wait([self = self->shared_from_this()](error_code ec) {
      // An expiry may already be queued when finish cancels the timer; by then multi_ is gone.
      if (ec || self->end_.settled()) return;
      self->drive(CURL_SOCKET_TIMEOUT, 0);
    });
    return 0;
  }

  static int on_socket_change(CURL*, curl_socket_t fd, int what, void* user, void*) {
    auto* self = static_cast<Transfer*>(user);
    if (what == CURL_POLL_REMOVE) {
      self->forget_socket(fd);
      return 0;
    }
    auto& watch = self->sockets_[fd];
    // An empty slot means that curl names this fd for the first time.
    if (!watch) {
      watch = std::make_shared<SocketWatch>(self->executor_);
      error_code ec;
      watch->descriptor.assign(fd, ec);
      if (ec) {
        self->sockets_.erase(fd);
        return -1;  // curl fails the transfer
      }
    }
    // curl passes the full new set of directions, not an addition to the old one.
    watch->wanted = what;
    self->arm(fd, watch);
    return 0;
  }

  void forget_socket(curl_socket_t fd) {
    auto it = sockets_.find(fd);
    if (it == sockets_.end()) return;
    // Marked before the cancel, so that handlers already queued with success do nothing. The
    // release then gives the fd back; otherwise the descriptor's destructor would close a socket
    // that belongs to curl.
    it->second->removed = true;
    error_code ignored;
    it->second->descriptor.cancel(ignored);
    (void)it->second->descriptor.release();
    sockets_.erase(it);
  }

  // Waits for the readiness curl wants. The reactor reports edges only and curl may stop
  // reading before the socket is drained, so readiness present now is acted on right away.
  void arm(curl_socket_t fd, const std::shared_ptr<SocketWatch>& watch) {
    // CURL_POLL_INOUT contains both bits, so it sets both flags.
    const bool want_read = (watch->wanted & CURL_POLL_IN) != 0;
    const bool want_write = (watch->wanted & CURL_POLL_OUT) != 0;
    if (want_read && !watch->read_armed) {
      watch->read_armed = true;
      watch->descriptor.async_wait(asio::posix::stream_descriptor::wait_read,
                                   [self = shared_from_this(), fd, watch](error_code ec) {
                                     // Cleared before on_ready, so that the arm at its end can
                                     // start the next wait.
                                     watch->read_armed = false;
                                     if (!ec) self->on_ready(fd, watch, CURL_CSELECT_IN);
                                   });
    }
    if (want_write && !watch->write_armed) {
      watch->write_armed = true;
      watch->descriptor.async_wait(asio::posix::stream_descriptor::wait_write,
                                   [self = shared_from_this(), fd, watch](error_code ec) {
                                     watch->write_armed = false;
                                     if (!ec) self->on_ready(fd, watch, CURL_CSELECT_OUT);
                                   });
    }
    if (watch->kick_pending) return;
    const int flags = ready_flags(fd, want_read, want_write);
    if (flags == 0) return;
    watch->kick_pending = true;
    // Posted, not called, since arm may be running inside on_socket_change. on_ready arms again
    // afterwards, so this repeats until poll finds nothing curl wants.
    asio::post(executor_, [self = shared_from_this(), fd, watch, flags] {
      watch->kick_pending = false;
      self->on_ready(fd, watch, flags);
    });
  }

  void on_ready(curl_socket_t fd, const std::shared_ptr<SocketWatch>& watch, int flags) {
    if (end_.settled() || watch->removed) return;
    drive(fd, flags);
    // drive may have ended the transfer or made curl drop this socket, so both conditions are
    // checked again.
    if (!end_.settled() && !watch->removed) arm(fd, watch);
  }

  void drive(curl_socket_t fd, int flags) {
    int running = 0;
    // CURL_SOCKET_TIMEOUT with no flags lets curl act on its expired timers. The running count is
    // not used; completion is read from the message queue.
    curl_multi_socket_action(multi_.get(), fd, flags, &running);
    collect_result();
  }

  void collect_result() {
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_.get(), &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      // The outcome is built first, while msg and the easy handle still exist. finish then frees
      // multi_, so the loop must not go round again.
      return finish(outcome_of(msg->data.result));
    }
  }

  HttpOutcome outcome_of(CURLcode code) {
    long status = 0;
    curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &status);
    // The HTTP status does not decide success here: a complete 503 answer is a response, not a
    // failure.
    if (code == CURLE_OK || (code == CURLE_WRITE_ERROR && reader_done_)) {
      const char* type = nullptr;
      curl_easy_getinfo(easy_.get(), CURLINFO_CONTENT_TYPE, &type);
      return HttpOutcome{HttpResponse{status, type ? type : "", body_.take()}, {}};
    }
    std::string description;
    // Asked first, because curl itself would only report the refused write.
    if (body_.overflowed()) {
      description = body_.too_large_text();
    } else if (error_text_[0] != '\0') {
      description = error_text_;
    } else {
      description = curl_easy_strerror(code);
    }
    // A refused connection leaves the status at 0, so during_body is false; a break after a 200
    // head makes it true.
    return HttpOutcome{std::nullopt, HttpFailure{std::move(description), status != 0, code == CURLE_OPERATION_TIMEDOUT, status}};
  }

  void finish(HttpOutcome outcome) {
    // Later outcomes, such as an abort after completion, stop here and free nothing twice.
    if (!end_.settle(std::move(outcome))) return;
    release_curl();
    timer_.cancel();
  }

  // Frees the handles now. The watches go first, while their fds are still open, so the
  // reactor never deregisters a number that curl has closed and someone else reused.
  void release_curl() {
    while (!sockets_.empty()) forget_socket(sockets_.begin()->first);
    if (multi_) {
      // Removing the handle can call back into this object. In the destructor shared_from_this
      // would throw, so the callbacks are taken away first.
      curl_multi_setopt(multi_.get(), CURLMOPT_SOCKETFUNCTION, nullptr);
      curl_multi_setopt(multi_.get(), CURLMOPT_TIMERFUNCTION, nullptr);
      if (easy_) curl_multi_remove_handle(multi_.get(), easy_.get());
    }
    // The easy handle goes before the multi handle it was attached to, and the header list last,
    // since curl only borrows it.
    easy_.reset();
    multi_.reset();
    headers_.reset();
  }

  // The curl select flags for what the socket offers right now, limited to what curl wants.
  static int ready_flags(curl_socket_t fd, bool read, bool write) {
    pollfd p{fd, static_cast<short>((read ? POLLIN : 0) | (write ? POLLOUT : 0)), 0};
    // A zero time-out makes poll return at once. An error counts as nothing ready, which leaves
    // the matter to the armed waits.
    if (::poll(&p, 1, 0) <= 0) return 0;
    int flags = 0;
    // A hang-up counts as readable, so that curl reads and finds the end: wanting only input,
    // POLLHUP alone gives CURL_CSELECT_IN.
    if (read && (p.revents & (POLLIN | POLLHUP | POLLERR))) flags |= CURL_CSELECT_IN;
    if (write && (p.revents & (POLLOUT | POLLHUP | POLLERR))) flags |= CURL_CSELECT_OUT;
    if (p.revents & POLLERR) flags |= CURL_CSELECT_ERR;
    return flags;
  }

  // executor_ and request_ must stay declared ahead of timer_, end_ and body_, which are
  // initialised from them.
  asio::any_io_executor executor_;
  HttpRequest request_;
  asio::steady_timer timer_;  // curl's own time-outs
  TransferEnd end_;
  std::unique_ptr<CURL, EasyDeleter> easy_;
  std::unique_ptr<CURLM, MultiDeleter> multi_;
  std::unique_ptr<curl_slist, SlistDeleter> headers_;
  // Shared ownership, because handlers may still hold a watch after forget_socket has erased it
  // here.
  std::map<curl_socket_t, std::shared_ptr<SocketWatch>> sockets_;
  BodyBuffer body_;
  bool reader_done_ = false;
  char error_text_[CURL_ERROR_SIZE] = {};
};

}  // namespace

asio::awaitable<HttpOutcome> http_request(HttpRequest request) {
  auto transfer = std::make_shared<Transfer>(co_await asio::this_coro::executor, std::move(request));
  // May settle the outcome at once when set-up fails, before anything awaits it.
  transfer->start();
  // The lambda may refer to the local pointer because the coroutine frame lives until the await
  // ends.
  co_return co_await await_outcome(transfer->end(), [&transfer] { transfer->abort(); });
}

}  // namespace kitefin::net
