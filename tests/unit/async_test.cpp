/*
 * Exercises two ways of running coroutines together: a race that gives its first branch a head
 * start, and a join that waits for all jobs. The tests start them on a real runtime with short
 * delays, block until the result arrives, then read counters that the branches updated on the
 * runtime's threads. Most expectations rest on the gaps between those delays, so changing one
 * latency can empty a test of its meaning.
 */
#include "lib/base/async.h"

#include <atomic>
#include <future>
#include <stdexcept>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <gtest/gtest.h>

#include "lib/command/runtime.h"

namespace kitefin {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using task::Clock;

// Runs one task on a fresh runtime strand and waits for its value.
template <class T>
T run(Runtime& runtime, asio::awaitable<T> work) {
  std::promise<T> done;
  auto future = done.get_future();
  // When the task throws, Asio passes a default-constructed value beside the exception, so T needs
  // a default constructor and the value must not be used then.
  asio::co_spawn(runtime.task_executor(), std::move(work), [&done](std::exception_ptr e, T value) {
    if (e) done.set_exception(e);
    else done.set_value(std::move(value));
  });
  // Blocks the test thread, which keeps the promise captured by reference alive until the handler
  // has filled it. An exception from the task is thrown again here.
  return future.get();
}

// Written by the coroutine and read by the test thread, hence the atomic counters. The start time
// is a plain value, so read it only after run() has returned.
struct Branch {
  std::atomic<int> started{0};
  std::atomic<int> finished{0};
  Clock::time_point started_at{};
};

// A provider call: records when it starts, answers `value` after `latency`.
std::function<asio::awaitable<int>()> provider(Branch& b, int value, Clock::duration latency) {
  // The inner lambda is a coroutine that reads its captures through the closure object, so that
  // object must outlive the running call. The body starts only when the result is awaited, which
  // is why a zero start count proves that a branch was never run.
  return [&b, value, latency]() -> asio::awaitable<int> {
    b.started_at = Clock::now();
    ++b.started;
    // A cancelled wait leaves by exception, so an abandoned branch never reaches the finished
    // counter.
    co_await task::delay(latency);
    ++b.finished;
    co_return value;
  };
}

bool positive(const int& v) { return v > 0; }

TEST(FirstUsable, AFastUsableFirstBranchMeansTheSecondNeverStarts) {
  Runtime runtime(2);
  Branch a, b;
  auto result = run(runtime, task::first_usable<int>(provider(a, 1, 20ms), provider(b, 2, 0ms), 300ms, positive));
  EXPECT_EQ(result, 1);
  std::this_thread::sleep_for(400ms);  // past the head start: the cancelled wait must not fire
  EXPECT_EQ(b.started.load(), 0);
}

TEST(FirstUsable, AnUnusableFirstAnswerStillWaitsForTheHeadStart) {
  Runtime runtime(2);
  Branch a, b;
  const auto start = Clock::now();
  auto result = run(runtime, task::first_usable<int>(provider(a, 0, 10ms), provider(b, 2, 10ms), 200ms, positive));
  EXPECT_EQ(result, 2);
  // Only a lower bound is checked, since timers may fire late. The first branch gave its useless 0
  // after about 10 ms, yet the second must not use that to start early.
  EXPECT_GE(b.started_at - start, 200ms);
}

TEST(FirstUsable, TheSecondBranchWinsAndTheSlowFirstIsAbandoned) {
  Runtime runtime(2);
  Branch a, b;
  auto result = run(runtime, task::first_usable<int>(provider(a, 1, 2s), provider(b, 2, 10ms), 50ms, positive));
  EXPECT_EQ(result, 2);
  EXPECT_EQ(a.started.load(), 1);
  EXPECT_EQ(a.finished.load(), 0);
}

TEST(FirstUsable, NothingUsableGivesNothing) {
  Runtime runtime(2);
  Branch a, b;
  auto result = run(runtime, task::first_usable<int>(provider(a, 0, 10ms), provider(b, -1, 10ms), 20ms, positive));
  EXPECT_FALSE(result.has_value());
  // Both must have run to the end: an empty result is allowed only after the second branch has had
  // its turn.
  EXPECT_EQ(a.finished.load() + b.finished.load(), 2);
}

TEST(FirstUsable, AThrowingBranchDropsOut) {
  Runtime runtime(2);
  Branch b;
  // The co_return after the throw is what makes this lambda a coroutine. Without it the exception
  // would leave the call itself instead of the awaited task.
  auto failing = []() -> asio::awaitable<int> {
    throw std::runtime_error("provider exploded");
    co_return 0;
  };
  auto result = run(runtime, task::first_usable<int>(failing, provider(b, 7, 1ms), 10ms, positive));
  EXPECT_EQ(result, 7);
}

TEST(FirstUsable, CancellingTheCallerCancelsBothBranches) {
  Runtime runtime(2);
  Branch a, b;
  asio::cancellation_signal cancel;
  std::promise<bool> done;
  auto race = task::first_usable<int>(provider(a, 1, 5s), provider(b, 2, 5s), 100ms, positive);
  auto strand = runtime.task_executor();
  asio::co_spawn(strand, std::move(race),
                 asio::bind_cancellation_slot(cancel.slot(), [&done](std::exception_ptr e, std::optional<int>) {
                   done.set_value(e != nullptr);
                 }));
  // After 30 ms the first branch is waiting and the 100 ms head start is still running, so the
  // cancellation has to reach both waits.
  std::this_thread::sleep_for(30ms);
  // A cancellation signal is not thread-safe, so it is emitted on the strand that runs the race.
  asio::post(strand, [&cancel] { cancel.emit(asio::cancellation_type::terminal); });
  auto future = done.get_future();
  ASSERT_EQ(future.wait_for(2s), std::future_status::ready);
  EXPECT_TRUE(future.get());  // the caller sees the cancellation
  // 30 + 150 ms lies past the head start, so a second branch that had survived would have started
  // by now.
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(b.started.load(), 0);
  EXPECT_EQ(a.finished.load(), 0);
}

TEST(AllOf, RunsTogetherAndKeepsTheOrder) {
  Runtime runtime(2);
  std::atomic<int> running{0};
  std::atomic<int> peak{0};
  auto job = [&](int value, Clock::duration latency) -> asio::awaitable<int> {
    peak = std::max(peak.load(), ++running);
    co_await task::delay(latency);
    --running;
    co_return value;
  };
  std::vector<asio::awaitable<int>> jobs;
  jobs.push_back(job(1, 60ms));
  jobs.push_back(job(2, 10ms));
  jobs.push_back(job(3, 30ms));
  auto values = run(runtime, task::all_of(std::move(jobs)));
  // The jobs finish in the order 2, 3, 1, so this order can only come from their places in the
  // list.
  EXPECT_EQ(values, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(peak.load(), 3);
}

TEST(AllOf, AFailureIsRethrownAfterAllFinish) {
  Runtime runtime(2);
  std::atomic<int> finished{0};
  auto ok = [&]() -> asio::awaitable<int> {
    co_await task::delay(30ms);
    ++finished;
    co_return 1;
  };
  auto bad = []() -> asio::awaitable<int> {
    throw std::runtime_error("bad");
    co_return 0;
  };
  std::vector<asio::awaitable<int>> jobs;
  jobs.push_back(ok());
  jobs.push_back(bad());
  EXPECT_THROW(run(runtime, task::all_of(std::move(jobs))), std::runtime_error);
  // The failing job ends at once, while the other needs 30 ms. A count of 1 at this point shows
  // that the exception was held back until both were done.
  EXPECT_EQ(finished.load(), 1);
  EXPECT_TRUE(run(runtime, task::all_of(std::vector<asio::awaitable<int>>{})).empty());
}

}  // namespace
}  // namespace kitefin
