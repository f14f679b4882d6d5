#pragma once
// What the libcurl and the WinHTTP clients share around one transfer: the body limit and its
// words, the single outcome, and the awaiting task's wait for it (where its cancellation drops
// the transfer). The clients differ only in how the bytes move.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>

#include "net/http_client.h"

namespace kitefin::net {

inline constexpr const char* kCancelledText = "已取消";

// The outcome of a transfer the awaiting task dropped; nobody reads its words.
HttpOutcome cancelled_outcome();

// An answer's body collected up to the request's limit.
class BodyBuffer {
 public:
  explicit BodyBuffer(std::size_t limit) : limit_(limit) {}

  // Keeps `piece`; false, keeping nothing of it, when it would take the body past the limit.
  bool append(std::string_view piece);
  bool overflowed() const { return overflowed_; }
  // The failure's description once the limit was passed.
  std::string too_large_text() const;
  std::string take() { return std::move(body_); }

 private:
  std::size_t limit_;
  std::string body_;
  bool overflowed_ = false;
};

// The one outcome of a transfer, settled on the awaiting task's executor: the first to settle
// (the answer, the time limit, the reader, a cancellation) wins.
class TransferEnd {
 public:
  explicit TransferEnd(const boost::asio::any_io_executor& executor);

  bool settled() const { return settled_; }
  // Keeps `outcome` and wakes the awaiting task; false, dropping it, when one was kept already.
  bool settle(HttpOutcome outcome);

 private:
  friend boost::asio::awaitable<HttpOutcome> await_outcome(TransferEnd&, std::function<void()>);

  boost::asio::steady_timer woken_;  // cancelled when settled
  HttpOutcome outcome_;
  bool settled_ = false;
};

// Waits until `end` is settled and takes its outcome. When the awaiting task is cancelled first,
// `drop` ends the transfer at once and boost::system::system_error(operation_aborted) is thrown.
// Everything runs on the task's executor, so nothing can settle between a check and the wait.
// `drop` lives in the waiting coroutine's frame: the caller need not keep it alive.
boost::asio::awaitable<HttpOutcome> await_outcome(TransferEnd& end, std::function<void()> drop);

}  // namespace kitefin::net
