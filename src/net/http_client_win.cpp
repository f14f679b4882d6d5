// WinHTTP behind the transport interface: the system proxy and the Windows certificate store.
// Each request runs synchronous WinHTTP calls on a worker thread of its own; the awaiting task
// only waits on an asio timer, so no WinHTTP call ever blocks the task runtime. The time limit
// and cancellation close the request handle, which ends a pending call at once, and the task
// completes without waiting for the worker.
#include <windows.h>
#include <winhttp.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "lib/win_text.h"
#include "net/http_client.h"

namespace kitefin::net {

namespace asio = boost::asio;
using boost::system::error_code;

namespace {

struct HandleDeleter {
  void operator()(void* h) const { WinHttpCloseHandle(h); }
};
using Handle = std::unique_ptr<void, HandleDeleter>;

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

// The state one request's worker and its awaiting task share. Everything the task sees is set
// on the task's executor (a strand), so the task never races the worker's results.
class Exchange : public std::enable_shared_from_this<Exchange> {
 public:
  Exchange(asio::any_io_executor ex, HttpRequest request)
      : executor_(std::move(ex)), request_(std::move(request)), done_(executor_), deadline_(executor_) {
    done_.expires_at(asio::steady_timer::time_point::max());
  }

  void start() {
    if (request_.timeout.count() > 0) {
      deadline_.expires_after(request_.timeout);
      deadline_.async_wait([self = shared_from_this()](error_code ec) {
        if (!ec) self->finish(self->timed_out());
      });
    }
    std::thread([self = shared_from_this()] { self->run(); }).detach();
  }

  bool finished() const { return finished_; }
  HttpOutcome take_outcome() { return std::move(outcome_); }
  asio::steady_timer& done_signal() { return done_; }
  void abort() { finish(HttpOutcome{std::nullopt, HttpFailure{"已取消", false}}); }

 private:
  // --- on the worker thread --------------------------------------------------------------
  void run() {
    HttpOutcome outcome = transfer();
    asio::post(executor_, [self = shared_from_this(), outcome = std::move(outcome)]() mutable {
      self->finish(std::move(outcome));
    });
  }

  HttpOutcome transfer() {
    const auto target = crack(request_.url);
    if (!target) return failure("URL 无效: " + request_.url, false);
    host_ = narrow(target->host);
    port_ = target->port;

    // The system's proxy settings (automatic on Windows 8.1 and later, else the configured one).
    Handle session(WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                               WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) {
      session.reset(WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                WINHTTP_NO_PROXY_BYPASS, 0));
    }
    if (!session) return failure_of(GetLastError(), false);
    const int limit = static_cast<int>(request_.timeout.count());
    WinHttpSetTimeouts(session.get(), limit, limit, limit, limit);
    Handle connection(WinHttpConnect(session.get(), target->host.c_str(), target->port, 0));
    if (!connection) return failure_of(GetLastError(), false);
    const wchar_t* verb = request_.post_body ? L"POST" : L"GET";
    HINTERNET opened = WinHttpOpenRequest(connection.get(), verb, target->path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                          WINHTTP_DEFAULT_ACCEPT_TYPES, target->secure ? WINHTTP_FLAG_SECURE : 0);
    if (!opened) return failure_of(GetLastError(), false);
    Published request(*this, opened);
    if (!request) return failure("已取消", false);
    // Nothing is pooled: a fresh connection per request, closed when it is done.
    DWORD no_keep_alive = WINHTTP_DISABLE_KEEP_ALIVE;
    WinHttpSetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &no_keep_alive, sizeof(no_keep_alive));

    std::wstring headers;
    for (const auto& h : request_.headers) headers += widen(h) + L"\r\n";
    if (!headers.empty() &&
        !WinHttpAddRequestHeaders(request.get(), headers.c_str(), static_cast<DWORD>(headers.size()),
                                  WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) {
      return failure_of(GetLastError(), false);
    }
    void* body = request_.post_body ? request_.post_body->data() : WINHTTP_NO_REQUEST_DATA;
    const DWORD body_size = request_.post_body ? static_cast<DWORD>(request_.post_body->size()) : 0;
    if (!WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, body, body_size, body_size, 0) ||
        !WinHttpReceiveResponse(request.get(), nullptr)) {
      return failure_of(GetLastError(), false);
    }
    const auto status = header_number(request.get(), WINHTTP_QUERY_STATUS_CODE);
    status_ = static_cast<long>(status.value_or(0));
    const std::string content_type = header_text(request.get(), WINHTTP_QUERY_CONTENT_TYPE);
    const auto length = header_number(request.get(), WINHTTP_QUERY_CONTENT_LENGTH);
    const bool streamed = request_.on_body_piece && status_ >= 200 && status_ < 300;

    std::string collected;
    unsigned long long received = 0;
    std::string buffer(64 * 1024, '\0');
    for (;;) {
      DWORD n = 0;
      if (!WinHttpReadData(request.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &n)) {
        return failure_of(GetLastError(), true);
      }
      if (n == 0) break;
      received += n;
      if (streamed) {
        if (!deliver(buffer.substr(0, n))) return failure("已取消", true);  // the task has its outcome
        continue;
      }
      if (collected.size() + n > request_.max_body) {
        return failure("响应过大（超过 " + std::to_string(request_.max_body / (1024 * 1024)) + " MiB）", true);
      }
      collected.append(buffer.data(), n);
    }
    if (length && received < *length) {
      return failure("transfer closed with " + std::to_string(*length - received) + " bytes remaining to read", true);
    }
    return HttpOutcome{HttpResponse{status_, content_type, std::move(collected)}, {}};
  }

  // The request handle, shared with the task so that it can close it while a call waits;
  // whichever side comes first closes it.
  class Published {
   public:
    Published(Exchange& owner, HINTERNET handle) : owner_(owner), handle_(handle) {
      std::lock_guard lock(owner_.mutex_);
      if (owner_.closed_) {
        WinHttpCloseHandle(handle);
        handle_ = nullptr;
      } else {
        owner_.live_request_ = handle;
      }
    }
    ~Published() {
      std::lock_guard lock(owner_.mutex_);
      owner_.close_request();
    }
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;
    explicit operator bool() const { return handle_ != nullptr; }
    // Once the task has closed it, calls on it fail at once.
    HINTERNET get() const { return handle_; }

   private:
    Exchange& owner_;
    HINTERNET handle_;
  };

  void close_request() {
    if (live_request_) WinHttpCloseHandle(live_request_);
    live_request_ = nullptr;
  }

  // Hands one piece to the reader on the task's executor and waits until it is taken, so the
  // pieces arrive in order. False when the transfer is over (reader satisfied, time up,
  // cancelled).
  bool deliver(std::string piece) {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return false;
      piece_taken_ = false;
    }
    asio::post(executor_, [self = shared_from_this(), piece = std::move(piece)] {
      if (!self->finished_) self->take_piece(piece);
      std::lock_guard lock(self->mutex_);
      self->piece_taken_ = true;
      self->piece_cv_.notify_all();
    });
    std::unique_lock lock(mutex_);
    piece_cv_.wait(lock, [this] { return piece_taken_ || closed_; });
    return !closed_;
  }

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

  HttpOutcome timed_out() const {
    return HttpOutcome{std::nullopt, HttpFailure{"Operation timed out after " +
                                                     std::to_string(request_.timeout.count()) + " milliseconds",
                                                 status_ != 0, true, status_}};
  }

  // --- on the task's executor ----------------------------------------------------------------
  void take_piece(const std::string& piece) {
    bool more = false;
    try {
      more = request_.on_body_piece(piece);
    } catch (...) {
      return finish(HttpOutcome{std::nullopt, HttpFailure{"读取响应失败", true, false, status_}});
    }
    if (!more) finish(HttpOutcome{HttpResponse{status_, {}, {}}, {}});  // the reader has all it wants
  }

  void finish(HttpOutcome outcome) {
    if (finished_) return;
    finished_ = true;
    outcome_ = std::move(outcome);
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      close_request();  // ends a call pending on the worker
      piece_cv_.notify_all();
    }
    deadline_.cancel();
    done_.cancel();
  }

  asio::any_io_executor executor_;
  HttpRequest request_;
  asio::steady_timer done_;
  asio::steady_timer deadline_;
  HttpOutcome outcome_;
  bool finished_ = false;

  // Written by the worker before it can be read by the task.
  std::string host_;
  INTERNET_PORT port_ = 0;
  std::atomic<long> status_{0};

  std::mutex mutex_;
  std::condition_variable piece_cv_;
  bool piece_taken_ = false;
  bool closed_ = false;
  HINTERNET live_request_ = nullptr;
};

}  // namespace

asio::awaitable<HttpOutcome> http_get(HttpRequest request) {
  request.post_body.reset();
  co_return co_await http_request(std::move(request));
}

asio::awaitable<HttpOutcome> http_request(HttpRequest request) {
  auto exchange = std::make_shared<Exchange>(co_await asio::this_coro::executor, std::move(request));
  exchange->start();
  while (!exchange->finished()) {
    co_await exchange->done_signal().async_wait(asio::as_tuple(asio::use_awaitable));
    if (exchange->finished()) break;
    auto cancellation = co_await asio::this_coro::cancellation_state;
    if (cancellation.cancelled() != asio::cancellation_type::none) {
      exchange->abort();
      throw boost::system::system_error(asio::error::operation_aborted);
    }
  }
  co_return exchange->take_outcome();
}

}  // namespace kitefin::net
