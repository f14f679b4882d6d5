// WinHTTP behind the transport interface: the system proxy and the Windows certificate store.
// Each request has a worker thread of its own that makes asynchronous WinHTTP calls one at a
// time and waits for their completion callbacks; the awaiting task only waits on an asio timer,
// so no WinHTTP call ever blocks the task runtime. The time limit and cancellation complete the
// task at once and wake the worker, which closes its handles itself: no handle is ever used
// after its close.
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <variant>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include "lib/platform/win_text.h"
#include "net/http_client.h"
#include "net/transfer.h"

namespace kitefin::net {

namespace asio = boost::asio;
using boost::system::error_code;

namespace {

struct HandleDeleter {
  void operator()(void* h) const { WinHttpCloseHandle(h); }
};
using Handle = std::unique_ptr<void, HandleDeleter>;

// A step's value, or why it failed (a WinHTTP error code unless said otherwise).
template <typename T, typename E = DWORD>
class Fallible {
 public:
  Fallible(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT(google-explicit-constructor)
  Fallible(E error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT(google-explicit-constructor)
  explicit operator bool() const { return state_.index() == 0; }
  T& operator*() { return std::get<0>(state_); }
  T* operator->() { return &std::get<0>(state_); }
  E& error() { return std::get<1>(state_); }

 private:
  std::variant<T, E> state_;
};

struct Target {
  std::wstring host;
  INTERNET_PORT port = 0;
  std::wstring path;  // with the query
  bool secure = false;
};

std::optional<Target> crack(const std::string& url) {
  const std::wstring wide = widen(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof(parts);
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts)) return std::nullopt;
  if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) return std::nullopt;
  if (parts.dwHostNameLength == 0) return std::nullopt;
  Target t;
  t.host.assign(parts.lpszHostName, parts.dwHostNameLength);
  t.port = parts.nPort;
  t.path.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
  t.path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (t.path.empty()) t.path = L"/";
  t.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  return t;
}

std::string header_text(HINTERNET request, DWORD query) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                      WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return {};
  std::wstring value(size / sizeof(wchar_t), L'\0');
  if (!WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                           WINHTTP_NO_HEADER_INDEX)) {
    return {};
  }
  value.resize(size / sizeof(wchar_t));
  return narrow(value);
}

std::optional<unsigned long long> header_number(HINTERNET request, DWORD query) {
  const std::string text = header_text(request, query);
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return std::stoull(text);
}

// One WinHTTP call in flight at a time: the worker starts it, then waits until its completion
// callback or a stop (time up, cancelled, reader satisfied) wakes it.
struct Completion {
  DWORD error = 0;  // ERROR_SUCCESS, or the failed call's error
  DWORD bytes = 0;  // data available or read
};

class Exchange;

// One request's worker and what it shares with the awaiting task. It holds nothing of asio's
// but an executor to post to, and posts only while the task waits (under the mutex), so the
// worker may outlive the task and its io_context. Only the worker makes WinHTTP calls and
// closes the handles: a stop just wakes it.
class Transfer : public std::enable_shared_from_this<Transfer> {
 public:
  Transfer(asio::any_io_executor ex, HttpRequest request, bool wants_pieces)
      : executor_(std::move(ex)), request_(std::move(request)), wants_pieces_(wants_pieces) {}

  void start(std::weak_ptr<Exchange> task) {
    task_ = std::move(task);
    std::thread([self = shared_from_this()] { self->run(); }).detach();
  }

  // The task has its outcome or is gone: the worker ends its call and closes its handles.
  void stop() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    call_cv_.notify_all();
  }

  long status() const { return status_; }

  HttpOutcome timed_out() const {
    return HttpOutcome{std::nullopt, HttpFailure{"Operation timed out after " +
                                                     std::to_string(request_.timeout.count()) + " milliseconds",
                                                 status_ != 0, true, status_}};
  }

 private:
  // --- on the worker thread --------------------------------------------------------------
  void run();

  // Runs `f` on the task's executor with the task, unless the task is over.
  template <typename F>
  bool post_to_task(F f) {  // with mutex_ held
    if (closed_) return false;
    asio::post(executor_, [task = task_, f = std::move(f)]() mutable {
      if (auto t = task.lock()) f(*t);
    });
    return true;
  }

  // The request handle, closed by the worker alone. WinHTTP may still call back for it after
  // the close (a cancelled call's error), so the exchange, whose address is the callback's
  // context, and the read buffer stay alive until the handle's last callback.
  class RequestHandle {
   public:
    RequestHandle(Transfer& owner, HINTERNET handle) : owner_(owner), handle_(handle) {}
    ~RequestHandle() {
      if (!handle_) return;
      WinHttpCloseHandle(handle_);
      std::unique_lock lock(owner_.mutex_);
      if (!owner_.call_cv_.wait_for(lock, std::chrono::seconds(10), [this] { return owner_.handle_closed_; })) {
        // The system never said the handle is gone: its callback may still come, so the
        // exchange outlives this request.
        new std::shared_ptr<Transfer>(owner_.shared_from_this());
      }
    }
    RequestHandle(const RequestHandle&) = delete;
    RequestHandle& operator=(const RequestHandle&) = delete;
    HINTERNET get() const { return handle_; }

   private:
    Transfer& owner_;
    HINTERNET handle_;
  };

  static void CALLBACK on_status(HINTERNET, DWORD_PTR context, DWORD status, void* info, DWORD length) {
    if (context == 0) return;  // the session or connection handle
    auto& self = *reinterpret_cast<Transfer*>(context);
    std::lock_guard lock(self.mutex_);
    switch (status) {
      case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
      case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
        self.complete(Completion{});
        break;
      case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
        self.complete(Completion{0, *static_cast<DWORD*>(info)});
        break;
      case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
        self.complete(Completion{0, length});
        break;
      case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
        self.complete(Completion{static_cast<DWORD>(static_cast<WINHTTP_ASYNC_RESULT*>(info)->dwError), 0});
        break;
      case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
        self.handle_closed_ = true;
        self.call_cv_.notify_all();
        break;
      default:
        break;
    }
  }

  void complete(Completion c) {  // with mutex_ held
    completion_ = c;
    call_cv_.notify_all();
  }

  // Starts one call (`begin` returns its immediate success) and waits for its completion.
  // Empty when the exchange was stopped meanwhile.
  template <typename Begin>
  std::optional<Completion> call(Begin begin) {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return std::nullopt;
      completion_.reset();
    }
    if (!begin()) return Completion{GetLastError(), 0};
    std::unique_lock lock(mutex_);
    call_cv_.wait(lock, [this] { return completion_.has_value() || closed_; });
    if (closed_) return std::nullopt;
    return completion_;
  }

  // The answer's head as far as the body's reading needs it.
  struct Head {
    std::string content_type;
    std::optional<unsigned long long> length;  // announced by the server
    bool streamed = false;                      // the body goes to the reader piece by piece
  };

  HttpOutcome transfer() {
    const auto target = crack(request_.url);
    if (!target) return failure("URL 无效: " + request_.url, false);
    host_ = narrow(target->host);
    port_ = target->port;
    auto session = open_session();
    if (!session) return failure_of(session.error(), false);
    Handle connection(WinHttpConnect(session->get(), target->host.c_str(), target->port, 0));
    if (!connection) return failure_of(GetLastError(), false);
    RequestHandle request(*this, open_request(connection.get(), *target));
    if (!request.get()) return failure_of(GetLastError(), false);
    if (auto failed = send(request.get())) return std::move(*failed);
    return read_body(request.get(), read_head(request.get()));
  }

  // A session with the system's proxy settings (automatic on Windows 8.1 and later, else the
  // configured one), the request's time limit and the completion callback.
  Fallible<Handle> open_session() const {
    Handle session(WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                               WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
    if (!session) {
      session.reset(WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
    }
    if (!session) return GetLastError();
    const int limit = static_cast<int>(request_.timeout.count());
    WinHttpSetTimeouts(session.get(), limit, limit, limit, limit);
    if (WinHttpSetStatusCallback(session.get(), &Transfer::on_status,
                                 WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES,
                                 0) == WINHTTP_INVALID_STATUS_CALLBACK) {
      return GetLastError();
    }
    return session;
  }

  // The request handle with this exchange as its callbacks' context; null on failure, with the
  // reason in GetLastError().
  HINTERNET open_request(HINTERNET connection, const Target& target) {
    const wchar_t* verb = request_.post_body ? L"POST" : L"GET";
    HINTERNET request = WinHttpOpenRequest(connection, verb, target.path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                           WINHTTP_DEFAULT_ACCEPT_TYPES, target.secure ? WINHTTP_FLAG_SECURE : 0);
    if (!request) return nullptr;
    DWORD_PTR context = reinterpret_cast<DWORD_PTR>(this);
    WinHttpSetOption(request, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof(context));
    // Nothing is pooled: a fresh connection per request, closed when it is done.
    DWORD no_keep_alive = WINHTTP_DISABLE_KEEP_ALIVE;
    WinHttpSetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &no_keep_alive, sizeof(no_keep_alive));
    return request;
  }

  // Sends the headers and the body and waits for the answer's head; the failure if any.
  std::optional<HttpOutcome> send(HINTERNET request) {
    std::wstring headers;
    for (const auto& h : request_.headers) headers += widen(h) + L"\r\n";
    if (!headers.empty() &&
        !WinHttpAddRequestHeaders(request, headers.c_str(), static_cast<DWORD>(headers.size()),
                                  WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) {
      return failure_of(GetLastError(), false);
    }
    void* body = request_.post_body ? request_.post_body->data() : WINHTTP_NO_REQUEST_DATA;
    const DWORD body_size = request_.post_body ? static_cast<DWORD>(request_.post_body->size()) : 0;
    const DWORD_PTR context = reinterpret_cast<DWORD_PTR>(this);
    auto sent = call([&] {
      return WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, body, body_size, body_size, context);
    });
    if (sent && !sent->error) sent = call([&] { return WinHttpReceiveResponse(request, nullptr); });
    if (!sent) return stopped(false);
    if (sent->error) return failure_of(sent->error, false);
    return std::nullopt;
  }

  // Reads the status (kept for every later outcome) and what the body's reading needs.
  Head read_head(HINTERNET request) {
    status_ = static_cast<long>(header_number(request, WINHTTP_QUERY_STATUS_CODE).value_or(0));
    return Head{header_text(request, WINHTTP_QUERY_CONTENT_TYPE), header_number(request, WINHTTP_QUERY_CONTENT_LENGTH),
                wants_pieces_ && status_ >= 200 && status_ < 300};
  }

  // Reads the body to its end, handing it to the reader or collecting it up to the limit.
  HttpOutcome read_body(HINTERNET request, const Head& head) {
    BodyBuffer collected(request_.max_body);
    unsigned long long received = 0;
    for (;;) {
      auto read = read_some(request, head.streamed);
      if (!read) return std::move(read.error());
      const DWORD n = *read;
      if (n == 0) break;
      received += n;
      if (head.streamed) {
        if (!deliver(buffer_.substr(0, n))) return stopped(true);
      } else if (!collected.append(std::string_view(buffer_.data(), n))) {
        return failure(collected.too_large_text(), true);
      }
    }
    if (head.length && received < *head.length) {
      return failure("transfer closed with " + std::to_string(*head.length - received) + " bytes remaining to read",
                     true);
    }
    return HttpOutcome{HttpResponse{status_, head.content_type, collected.take()}, {}};
  }

  // One read into the buffer: the bytes read, 0 at the end of the body.
  Fallible<DWORD, HttpOutcome> read_some(HINTERNET request, bool streamed) {
    DWORD wanted = static_cast<DWORD>(buffer_.size());
    if (streamed) {
      // Asking what has arrived first hands each piece over as soon as it is there: a read
      // may wait for a full buffer (wine's does).
      auto available = call([&] { return WinHttpQueryDataAvailable(request, nullptr); });
      if (!available) return stopped(true);
      if (available->error) return failure_of(available->error, true);
      if (available->bytes == 0) return DWORD{0};
      wanted = std::min(wanted, available->bytes);
    }
    auto read = call([&] { return WinHttpReadData(request, buffer_.data(), wanted, nullptr); });
    if (!read) return stopped(true);
    if (read->error) return failure_of(read->error, true);
    return read->bytes;
  }

  bool deliver(std::string piece);

  // The task already has its outcome; this one is dropped.
  HttpOutcome stopped(bool during_body) const { return failure(kCancelledText, during_body); }

  HttpOutcome failure(std::string description, bool during_body) const {
    return HttpOutcome{std::nullopt, HttpFailure{std::move(description), during_body && status_ != 0, false, status_}};
  }

  // Descriptions in the words the Linux client uses for the same event, so that the user reads
  // the same text on either system.
  HttpOutcome failure_of(DWORD code, bool during_body) const {
    switch (code) {
      case ERROR_WINHTTP_TIMEOUT: {
        HttpOutcome outcome = timed_out();
        outcome.failure.during_body = during_body;
        return outcome;
      }
      case ERROR_WINHTTP_CANNOT_CONNECT:
        return failure("Failed to connect to " + host_ + " port " + std::to_string(port_) + ": " +
                           system_message(code, L"winhttp.dll"),
                       false);
      case ERROR_WINHTTP_NAME_NOT_RESOLVED:
        return failure("Could not resolve host: " + host_, false);
      case ERROR_WINHTTP_CONNECTION_ERROR:
      case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
        return during_body ? failure("transfer closed with outstanding read data remaining", true)
                           : failure("Empty reply from server", false);
      default:
        return failure(system_message(code, L"winhttp.dll"), during_body);
    }
  }

  asio::any_io_executor executor_;
  HttpRequest request_;  // without its reader, which stays with the task
  bool wants_pieces_;
  std::weak_ptr<Exchange> task_;

  // Written by the worker before it can be read by the task.
  std::string host_;
  INTERNET_PORT port_ = 0;
  std::atomic<long> status_{0};

  std::string buffer_ = std::string(64 * 1024, '\0');  // WinHTTP reads into it

  std::mutex mutex_;
  std::condition_variable call_cv_;  // a call completed, a piece was taken, or the exchange stopped
  std::optional<Completion> completion_;
  bool piece_taken_ = false;
  bool closed_ = false;
  bool handle_closed_ = false;
};

// The awaiting task's side: the time limit, the reader of pieces and the outcome, all on the
// task's executor.
class Exchange : public std::enable_shared_from_this<Exchange> {
 public:
  Exchange(asio::any_io_executor ex, HttpRequest request)
      : reader_(std::exchange(request.on_body_piece, nullptr)),
        transfer_(std::make_shared<Transfer>(ex, std::move(request), reader_ != nullptr)),
        end_(ex),
        deadline_(ex) {}
  ~Exchange() { transfer_->stop(); }
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  void start(std::chrono::milliseconds timeout) {
    if (timeout.count() > 0) {
      deadline_.expires_after(timeout);
      deadline_.async_wait([self = weak_from_this()](error_code ec) {
        if (auto t = self.lock(); t && !ec) t->finish(t->transfer_->timed_out());
      });
    }
    transfer_->start(weak_from_this());
  }

  TransferEnd& end() { return end_; }
  void abort() { finish(cancelled_outcome()); }

  void take_piece(const std::string& piece) {
    if (end_.settled()) return;
    const long status = transfer_->status();
    bool more = false;
    try {
      more = reader_(piece);
    } catch (...) {
      return finish(HttpOutcome{std::nullopt, HttpFailure{"读取响应失败", true, false, status}});
    }
    if (!more) finish(HttpOutcome{HttpResponse{status, {}, {}}, {}});  // the reader has all it wants
  }

  void finish(HttpOutcome outcome) {
    if (!end_.settle(std::move(outcome))) return;
    transfer_->stop();
    deadline_.cancel();
  }

 private:
  std::function<bool(std::string_view)> reader_;
  std::shared_ptr<Transfer> transfer_;
  TransferEnd end_;
  asio::steady_timer deadline_;
};

void Transfer::run() {
  HttpOutcome outcome = transfer();
  std::lock_guard lock(mutex_);
  post_to_task([outcome = std::move(outcome)](Exchange& task) mutable { task.finish(std::move(outcome)); });
}

// Hands one piece to the reader on the task's executor and waits until it is taken, so the
// pieces arrive in order. False when the transfer is over (reader satisfied, time up,
// cancelled).
bool Transfer::deliver(std::string piece) {
  std::unique_lock lock(mutex_);
  piece_taken_ = false;
  const bool posted = post_to_task([self = shared_from_this(), piece = std::move(piece)](Exchange& task) {
    task.take_piece(piece);
    std::lock_guard lock(self->mutex_);
    self->piece_taken_ = true;
    self->call_cv_.notify_all();
  });
  if (!posted) return false;
  call_cv_.wait(lock, [this] { return piece_taken_ || closed_; });
  return !closed_;
}

}  // namespace

asio::awaitable<HttpOutcome> http_request(HttpRequest request) {
  const auto timeout = request.timeout;
  auto exchange = std::make_shared<Exchange>(co_await asio::this_coro::executor, std::move(request));
  exchange->start(timeout);
  co_return co_await await_outcome(exchange->end(), [&exchange] { exchange->abort(); });
}

}  // namespace kitefin::net
