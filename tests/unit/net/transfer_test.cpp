// The pieces both HTTP clients build their transfers on. The clients' own tests reach these only
// through a server, which cannot put a body exactly at the limit or settle an outcome before the
// task waits for it.
#include "net/transfer.h"

#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "fixtures/run_task.h"

namespace kitefin::net {
namespace {

constexpr std::size_t kMiB = 1024 * 1024;

struct LimitCase {
  const char* what;
  std::size_t limit;
  std::vector<std::size_t> pieces;
  std::size_t kept;  // pieces taken before the limit refused one
  const char* too_large_text;
};

// Filling the limit exactly is allowed: 1 MiB, then 1 MiB less a byte, then one byte make 2 MiB
// and all three are kept. A piece that would pass the limit is refused whole, so 8 MiB + 1 byte in
// one piece leaves nothing behind.
TEST(BodyBuffer, TakesPiecesUpToTheLimitAndNotOneByteMore) {
  const LimitCase cases[] = {
      {"exactly the limit", 2 * kMiB, {kMiB, kMiB - 1, 1}, 3, nullptr},
      {"one byte over", 2 * kMiB, {kMiB, kMiB, 1, 1}, 2, "响应过大（超过 2 MiB）"},
      {"one piece over", 8 * kMiB, {8 * kMiB + 1}, 0, "响应过大（超过 8 MiB）"},
      {"empty body", 8 * kMiB, {}, 0, nullptr},
      // The words round the limit down to whole MiB, as the user has always read them.
      {"limit under a MiB", kMiB / 2, {kMiB / 2, 1}, 1, "响应过大（超过 0 MiB）"},
  };
  for (const auto& c : cases) {
    BodyBuffer body(c.limit);
    std::string expected;
    std::size_t kept = 0;
    for (std::size_t size : c.pieces) {
      // Each piece has its own letter, so a lost, swapped or partly kept piece shows in the final
      // comparison.
      const std::string piece(size, static_cast<char>('a' + kept));
      // Stops at the first refusal, as a transfer would, so the last piece of the "one byte over"
      // case is not offered.
      if (!body.append(piece)) break;
      expected += piece;
      ++kept;
    }
    EXPECT_EQ(kept, c.kept) << c.what;
    EXPECT_EQ(body.overflowed(), c.too_large_text != nullptr) << c.what;
    if (c.too_large_text) {
      EXPECT_EQ(body.too_large_text(), c.too_large_text) << c.what;
    }
    // The pieces accepted before a refusal can still be taken out, in order.
    EXPECT_EQ(body.take(), expected) << c.what;
  }
}

// The second member, left empty, is the error; an outcome with a response and no error counts as
// ok().
HttpOutcome answer(std::string body) { return HttpOutcome{HttpResponse{200, "text/plain", std::move(body)}, {}}; }

// An outcome can come before the task waits or while it does, and in both orders the first one
// wins. settle() reports by its result whether it was the one that counted.
TEST(TransferEnd, TheTaskGetsTheFirstOutcomeWhenEverItCame) {
  enum class When { before_the_wait, while_waiting };
  for (When when : {When::before_the_wait, When::while_waiting}) {
    SCOPED_TRACE(when == When::before_the_wait ? "before the wait" : "while waiting");
    boost::asio::io_context io;
    TransferEnd end(io.get_executor());
    const auto settle_both = [&] {
      EXPECT_TRUE(end.settle(answer("first")));
      EXPECT_FALSE(end.settle(answer("second")));
    };
    // Nobody is waiting yet, so the outcome has to be stored. A task that only listened for a
    // wake-up would miss it, and io.run() would not return.
    if (when == When::before_the_wait) settle_both();
    int drops = 0;
    std::optional<HttpOutcome> outcome;
    std::exception_ptr failure;
    bool done = false;
    boost::asio::co_spawn(io, testing::store_result(await_outcome(end, [&] { ++drops; }), outcome),
                          [&](std::exception_ptr e) {
                            failure = e;
                            done = true;
                          });
    if (when == When::while_waiting) {
      // poll() runs what is ready and does not block. The suspended task still counts as work, so
      // the io_context is not stopped and the run() below can go on with it.
      io.poll();  // the task runs until it waits
      ASSERT_FALSE(done);
      settle_both();
    }
    io.run();
    ASSERT_TRUE(done);
    ASSERT_FALSE(failure);
    ASSERT_TRUE(outcome && outcome->ok());
    EXPECT_EQ(outcome->response->body, "first");
    // The callback is for giving up a transfer; one that ended by itself must not be dropped as
    // well.
    EXPECT_EQ(drops, 0);
  }
}

TEST(TransferEnd, CancellingTheTaskDropsTheTransferAndAborts) {
  boost::asio::io_context io;
  TransferEnd end(io.get_executor());
  boost::asio::cancellation_signal signal;
  int drops = 0;
  std::optional<HttpOutcome> outcome;
  std::exception_ptr failure;
  boost::asio::co_spawn(io,
                        testing::store_result(await_outcome(end,
                                                            [&] {
                                                              ++drops;
                                                              // Dropping settles the end itself, which uses up the
                                                              // one outcome it accepts.
                                                              end.settle(cancelled_outcome());
                                                            }),
                                              outcome),
                        boost::asio::bind_cancellation_slot(signal.slot(), [&](std::exception_ptr e) { failure = e; }));
  io.poll();  // the task runs until it waits
  ASSERT_FALSE(failure || outcome);
  signal.emit(boost::asio::cancellation_type::terminal);
  io.run();
  EXPECT_EQ(drops, 1);
  // The cancelled outcome is not handed to the caller as a result: the task ends by exception, so
  // the optional stays empty.
  EXPECT_FALSE(outcome);
  ASSERT_TRUE(failure);
  try {
    std::rethrow_exception(failure);
  } catch (const boost::system::system_error& e) {
    // Cancellation has to surface as Asio's own error code, so that code around the task can tell
    // it from a failed transfer.
    EXPECT_EQ(e.code(), boost::asio::error::operation_aborted);
  } catch (...) {
    ADD_FAILURE() << "not the cancellation's error";
  }
  EXPECT_FALSE(end.settle(answer("late"))) << "the dropped transfer's own outcome comes too late";
}

}  // namespace
}  // namespace kitefin::net
