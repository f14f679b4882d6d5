/*
 * Collects a body under a size limit and hands a transfer's single outcome to the coroutine
 * waiting for it. The timer in TransferEnd serves as a signal, not a time limit: settle stores the
 * outcome, then cancels the timer to wake the waiter. await_outcome tells settlement from
 * cancellation by the settled flag.
 */
#include "net/transfer.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

namespace kitefin::net {

namespace asio = boost::asio;

HttpOutcome cancelled_outcome() { return HttpOutcome{std::nullopt, HttpFailure{kCancelledText, false}}; }

bool BodyBuffer::append(std::string_view piece) {
  // A body may reach the limit exactly: with a limit of 10 and 6 bytes held, a piece of 4 fits and
  // one of 5 is refused.
  if (body_.size() + piece.size() > limit_) {
    overflowed_ = true;
    return false;
  }
  body_.append(piece);
  return true;
}

std::string BodyBuffer::too_large_text() const {
  return "响应过大（超过 " + std::to_string(limit_ / (1024 * 1024)) + " MiB）";
}

TransferEnd::TransferEnd(const asio::any_io_executor& executor) : woken_(executor) {
  woken_.expires_at(asio::steady_timer::time_point::max());
}

bool TransferEnd::settle(HttpOutcome outcome) {
  if (settled_) return false;
  settled_ = true;
  outcome_ = std::move(outcome);
  woken_.cancel();
  return true;
}

asio::awaitable<HttpOutcome> await_outcome(TransferEnd& end, std::function<void()> drop) {
  while (!end.settled()) {
    // as_tuple returns the timer's abort as a value; otherwise every normal settlement would
    // surface as an exception.
    co_await end.woken_.async_wait(asio::as_tuple(asio::use_awaitable));
    // Checked before the cancellation state, so an outcome already settled wins over a
    // cancellation.
    if (end.settled()) break;
    auto cancellation = co_await asio::this_coro::cancellation_state;
    if (cancellation.cancelled() != asio::cancellation_type::none) {
      drop();
      throw boost::system::system_error(asio::error::operation_aborted);
    }
  }
  co_return std::move(end.outcome_);
}

asio::awaitable<HttpOutcome> http_get(HttpRequest request) {
  request.post_body.reset();
  co_return co_await http_request(std::move(request));
}

}  // namespace kitefin::net
