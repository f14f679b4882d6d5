#pragma once
// Coroutine combinators for provider races and fan-outs. Children run on the caller's
// executor (a task strand), so they interleave but never run in parallel; cancelling the
// caller cancels every child.

#include <chrono>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

namespace kitefin::task {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

// Waits for `duration`; a cancelled wait throws boost::system::system_error (operation_aborted).
inline asio::awaitable<void> delay(Clock::duration duration) {
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  co_await timer.async_wait(asio::use_awaitable);
}

namespace detail {

struct Unusable {};

inline asio::awaitable<void> throw_if_cancelled() {
  auto state = co_await asio::this_coro::cancellation_state;
  if (state.cancelled() != asio::cancellation_type::none) {
    throw boost::system::system_error(asio::error::operation_aborted);
  }
}

}  // namespace detail

namespace detail {

template <class T, class First, class Second, class Usable>
asio::awaitable<std::optional<T>> first_usable(First first, Second second, Clock::duration head_start,
                                               Usable usable) {
  auto executor = co_await asio::this_coro::executor;
  auto run_first = [first = std::move(first), usable]() mutable -> asio::awaitable<std::optional<T>> {
    T value = co_await first();
    if (!usable(value)) throw detail::Unusable{};
    co_return std::optional<T>(std::move(value));
  };
  auto run_second = [second = std::move(second), usable, head_start]() mutable -> asio::awaitable<std::optional<T>> {
    co_await delay(head_start);
    T value = co_await second();
    if (!usable(value)) throw detail::Unusable{};
    co_return std::optional<T>(std::move(value));
  };
  auto [order, error_a, value_a, error_b, value_b] =
      co_await asio::experimental::make_parallel_group(asio::co_spawn(executor, run_first(), asio::deferred),
                                                       asio::co_spawn(executor, run_second(), asio::deferred))
          .async_wait(asio::experimental::wait_for_one_success(), asio::use_awaitable);
  co_await detail::throw_if_cancelled();
  for (std::size_t branch : order) {
    if (branch == 0 && !error_a) co_return std::move(value_a);
    if (branch == 1 && !error_b) co_return std::move(value_b);
  }
  co_return std::nullopt;
}

}  // namespace detail

// Runs `first()` now and `second()` once `head_start` has passed since the call; the first
// result accepted by `usable` wins and the other branch is cancelled: an unfinished request is
// dropped, and a branch still waiting for its start sends nothing. A branch whose result is
// unusable (or that throws) drops out and the other decides. Nothing usable: nullopt.
template <class T, class First, class Second, class Usable>
asio::awaitable<std::optional<T>> first_usable(First first, Second second, Clock::duration head_start,
                                               Usable usable) {
  // Not a coroutine: g++ 12 destroys a coroutine's temporary (prvalue) arguments twice, so the
  // callers' lambdas are moved into the coroutine's parameters from named objects here.
  return detail::first_usable<T>(std::move(first), std::move(second), head_start, std::move(usable));
}

// Runs every task together and waits for all; results in the order of `tasks`. If any task
// threw, the first such exception (in task order) is rethrown after all have finished.
template <class T>
asio::awaitable<std::vector<T>> all_of(std::vector<asio::awaitable<T>> tasks) {
  if (tasks.empty()) co_return std::vector<T>{};
  auto executor = co_await asio::this_coro::executor;
  using Op = decltype(asio::co_spawn(executor, std::move(tasks.front()), asio::deferred));
  std::vector<Op> ops;
  ops.reserve(tasks.size());
  for (auto& t : tasks) ops.push_back(asio::co_spawn(executor, std::move(t), asio::deferred));
  auto [order, errors, values] = co_await asio::experimental::make_parallel_group(std::move(ops))
                                     .async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);
  for (const auto& e : errors) {
    if (e) std::rethrow_exception(e);
  }
  co_return std::move(values);
}

}  // namespace kitefin::task
