/*
 * Runs HttpFetcher::get_text against a scripted local server and checks both the result and the
 * requests the server recorded. The plain tests go through fetch(), which returns only when the
 * call has ended, so the record can be read straight afterwards. The request count tells an answer
 * taken at once from one reached by retrying, with three attempts as the most. The concurrency and
 * cancellation tests drive the tasks themselves and look for results in optionals, which stay
 * empty when a task ends by exception.
 */
#include "net/http_fetcher.h"

#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/detached.hpp>

#include "fixtures/fake_server.h"
#include "fixtures/quote_fixtures.h"
#include "fixtures/run_task.h"
#include "lib/base/async.h"
#include "lib/command/runtime.h"

namespace kitefin::net {
namespace {

using namespace std::chrono_literals;
using testing::FakeResponse;
using testing::FakeServer;
using testing::run_task;
using Mode = FakeResponse::Mode;

constexpr const char* kReferer = "https://quote.eastmoney.com/";

// Returns after the whole call, retries included. The temporary fetcher lives to the end of this
// statement and so outlasts the task that run_task drives.
Result<std::string> fetch(const FakeServer& server, std::string path, HttpTiming timing = {}) {
  return run_task(HttpFetcher(timing).get_text(server.origin() + path, kReferer));
}

// Measured on the server from one arrival to the next, so it also holds the time the earlier
// attempt took to answer. It can therefore not fall below the client's pause, which lets the tests
// use the pause itself as the lower bound.
std::chrono::milliseconds gap(const testing::RecordedRequest& a, const testing::RecordedRequest& b) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(b.arrived - a.arrived);
}

TEST(HttpFetcher, SendsOnlyHostUserAgentAndReferer) {
  FakeServer server;
  server.route("/api/data", FakeResponse::json(R"({"ok":1})"));
  auto text = fetch(server, "/api/data?a=1&b=%E8%8C%85");
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, R"({"ok":1})");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& r = requests[0];
  EXPECT_EQ(r.method, "GET");
  EXPECT_EQ(r.path, "/api/data");
  // The percent escapes must arrive as they were written, neither decoded nor escaped a second
  // time.
  EXPECT_EQ(r.query, "a=1&b=%E8%8C%85");
  EXPECT_EQ(r.header("User-Agent"), kMobileUserAgent);
  EXPECT_EQ(r.header("Referer"), kReferer);
  std::vector<std::string> names;
  for (const auto& [name, value] : r.headers) names.push_back(name);
  // Sorting frees the check from the sending order. Comparing the whole list also catches a header
  // sent twice or one the HTTP library adds by itself, such as Accept.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Host", "Referer", "User-Agent"}));
  EXPECT_TRUE(r.body.empty());
}

// A body of nothing but whitespace counts as blank and is retried like a failed transfer, although
// the server did answer.
TEST(HttpFetcher, BlankBodyEveryTimeFailsAfterThreeAttemptsAndTwoPauses) {
  FakeServer server;
  server.route("/blank", FakeResponse::text(" \r\n\t "));
  auto text = fetch(server, "/blank");
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error(), "响应为空");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  // Pauses of 150 ms and 350 ms; the upper bounds only guard against a runaway wait.
  EXPECT_GE(gap(requests[0], requests[1]), 150ms);
  EXPECT_LT(gap(requests[0], requests[1]), 1500ms);
  EXPECT_GE(gap(requests[1], requests[2]), 350ms);
  EXPECT_LT(gap(requests[1], requests[2]), 2000ms);
}

// The status is no reason to fail or to retry: the page's text comes back after a single request,
// and the caller has to recognise an error page by its content.
TEST(HttpFetcher, ErrorPagesAreAnswersWhateverTheStatus) {
  for (int status : {404, 500}) {
    FakeServer server;
    const std::string page = "<html><body>" + std::to_string(status) + " 出错了</body></html>";
    server.route("/p", FakeResponse::status_page(status, page));
    auto text = fetch(server, "/p");
    ASSERT_TRUE(text) << status;
    EXPECT_EQ(*text, page);
    EXPECT_EQ(server.requests().size(), 1u);
  }
}

// A dropped connection and an empty body draw on the same allowance of three attempts, so the good
// answer arrives on the last one permitted.
TEST(HttpFetcher, RetriesUntilAnAttemptAnswers) {
  FakeServer server;
  server.route_sequence("/flaky", {FakeResponse::misbehave(Mode::drop), FakeResponse::text(""),
                                   FakeResponse::text("第三次")});
  auto text = fetch(server, "/flaky");
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, "第三次");
  EXPECT_EQ(server.requests().size(), 3u);
}

struct FailureCase {
  const char* what;
  FakeResponse response;
  const char* expected_fragment;  // from the client's own description
};

TEST(HttpFetcher, TransportFailuresReportTheLastClientDescription) {
  const FailureCase cases[] = {
      {"dropped connection", FakeResponse::misbehave(Mode::drop), "Empty reply"},
      {"truncated body", [] {
         auto r = FakeResponse::text(std::string(1000, 'x'));
         r.mode = Mode::truncated;
         return r;
       }(), "transfer closed"},
      {"stalled answer", FakeResponse::misbehave(Mode::stall), "timed out"},
      {"slow answer", FakeResponse::text("late").after(2000ms), "timed out"},
  };
  // The stalled and slow cases run into the 300 ms limit on every attempt, so each takes about 900
  // ms plus the short pauses. With the full 12 s time-out, one such case would last over half a
  // minute.
  HttpTiming quick;
  quick.attempt_timeout = 300ms;
  quick.first_pause = 10ms;
  quick.pause_step = 10ms;
  for (const auto& c : cases) {
    // A new server for each case starts the count at zero, so the three requests expected below
    // are that case's own.
    FakeServer server;
    server.route("/x", c.response);
    auto text = fetch(server, "/x", quick);
    ASSERT_FALSE(text) << c.what;
    EXPECT_NE(text.error().find(c.expected_fragment), std::string::npos) << c.what << ": " << text.error();
    EXPECT_EQ(server.requests().size(), 3u) << c.what;
  }
}

TEST(HttpFetcher, UnreachableHostFailsWithTheClientDescription) {
  std::string origin;
  {
    FakeServer gone;  // a port that was just free and is closed again
    origin = gone.origin();
  }
  HttpTiming quick;
  quick.first_pause = 1ms;
  quick.pause_step = 1ms;
  auto text = run_task(HttpFetcher(quick).get_text(origin + "/x", kReferer));
  ASSERT_FALSE(text);
  // No server is left to count requests, so the error text is the only evidence; it has to name
  // the host that was tried.
  EXPECT_NE(text.error().find("127.0.0.1"), std::string::npos) << text.error();
}

TEST(HttpFetcher, SlowButInTimeAnswerIsTaken) {
  FakeServer server;
  server.route("/slow", FakeResponse::text("慢").after(300ms));
  auto text = fetch(server, "/slow");
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, "慢");
}

TEST(HttpFetcher, DecodesByTheAnnouncedCharset) {
  FakeServer server;
  server.route("/gbk", FakeResponse::text(testing::to_gbk("贵州茅台"), "text/plain; charset=GBK"));
  // Without a charset the body is read as UTF-8. The two characters are four GBK bytes, none of
  // which forms valid UTF-8 here, so four replacement characters come out.
  server.route("/unlabelled", FakeResponse::text(testing::to_gbk("贵州"), "text/plain"));
  EXPECT_EQ(*fetch(server, "/gbk"), "贵州茅台");
  EXPECT_EQ(*fetch(server, "/unlabelled"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(HttpFetcher, OversizedBodyIsCutOffAndRefused) {
  FakeServer server;
  // 20 MiB is well past the 8 MiB limit named in the error. The caller gets only that error, not
  // the part that had already arrived.
  server.route("/huge", FakeResponse::text(std::string(20 * 1024 * 1024, 'a')));
  HttpTiming quick;
  quick.first_pause = 1ms;
  quick.pause_step = 1ms;
  auto text = fetch(server, "/huge", quick);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error(), "响应过大（超过 8 MiB）");
}

TEST(HttpFetcher, ManyConcurrentCallsShareNothing) {
  FakeServer server;
  server.route("/n/*", [](const testing::RecordedRequest& r) { return FakeResponse::text(r.path); });
  boost::asio::io_context io;
  // Sized before the tasks start: each one writes to its own slot later, so the vector must not
  // grow and move its elements meanwhile.
  std::vector<std::optional<Result<std::string>>> answers(20);
  for (int i = 0; i < 20; ++i) {
    // The temporary fetcher and address are gone once this statement ends, while the task first
    // runs inside io.run(). The task must therefore carry whatever it needs from them.
    boost::asio::co_spawn(io,
                          testing::store_result(
                              HttpFetcher().get_text(server.origin() + "/n/" + std::to_string(i), kReferer), answers[i]),
                          boost::asio::detached);
  }
  io.run();
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(answers[i] && *answers[i]) << i;
    EXPECT_EQ(**answers[i], "/n/" + std::to_string(i));
  }
}

TEST(HttpFetcher, TasksOnStrandsOfTheWorkerPoolEachGetTheirOwnAnswer) {
  FakeServer server;
  server.route("/n/*", [](const testing::RecordedRequest& r) { return FakeResponse::text(r.path); });
  server.route("/n/dropped", FakeResponse::misbehave(Mode::drop));
  constexpr int kTasks = 40;
  // Declared outside the block so that the slots outlive the Runtime, whose tasks write to them.
  // They are read only after it has been destroyed.
  std::vector<std::optional<Result<std::string>>> answers(kTasks);
  {
    Runtime runtime(4);
    // Atomic because the completion handlers add to it from the pool while the test's own thread
    // reads it.
    std::atomic<int> finished = 0;
    for (int i = 0; i < kTasks; ++i) {
      // Tasks 9, 19, 29 and 39 get the dropped connection and the other 36 a path of their own, so
      // failures run among successes and a mixed-up answer shows by its text.
      const std::string path = i % 10 == 9 ? "/n/dropped" : "/n/" + std::to_string(i);
      boost::asio::co_spawn(runtime.task_executor(),
                            testing::store_result(HttpFetcher(HttpTiming{2000ms, 1ms, 1ms, 2000ms})
                                                      .get_text(server.origin() + path, kReferer),
                                                  answers[i]),
                            [&finished](std::exception_ptr) { ++finished; });
    }
    // Waits at most 300 × 100 ms, or 30 s. A task that ended by exception counts as finished too;
    // its empty slot is caught by the check after the block.
    for (int waited = 0; finished < kTasks && waited < 300; ++waited) std::this_thread::sleep_for(100ms);
    ASSERT_EQ(finished, kTasks);
  }
  for (int i = 0; i < kTasks; ++i) {
    ASSERT_TRUE(answers[i]) << i;
    if (i % 10 == 9) {
      EXPECT_FALSE(*answers[i]) << i;
    } else {
      ASSERT_TRUE(*answers[i]) << i;
      EXPECT_EQ(**answers[i], "/n/" + std::to_string(i));
    }
  }
}

TEST(HttpFetcher, CancelledRaceLoserIsDroppedAtOnce) {
  FakeServer server;
  server.route("/stuck", FakeResponse::misbehave(Mode::stall));
  server.route("/fast", FakeResponse::text("快"));
  const auto started = std::chrono::steady_clock::now();
  // The coroutine reaches its captures through the lambda object, not through copies of its own.
  // The lambda is a temporary of this full statement, and run_task finishes within it, so they
  // stay valid.
  auto winner = run_task([&]() -> boost::asio::awaitable<std::optional<Result<std::string>>> {
    HttpFetcher fetcher;  // the full 12 s time-out: only cancellation can end the stuck request early
    co_return co_await task::first_usable<Result<std::string>>(
        [&] { return fetcher.get_text(server.origin() + "/stuck", kReferer); },
        [&] { return fetcher.get_text(server.origin() + "/fast", kReferer); }, 100ms,
        [](const Result<std::string>& r) { return r.ok(); });
  }());
  ASSERT_TRUE(winner && *winner);
  EXPECT_EQ(**winner, "快");
  // The stuck transfer's connection is closed, well before its own time-out could.
  if (testing::client_closes_dropped_connections()) {
    EXPECT_TRUE(server.wait_for_no_connections(3s));
  }
  // Half the 12 s time-out, so the test cannot pass by waiting for the stuck request to expire.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 6s);
  // Cancellation must not be taken for a failed attempt, which would send the request again.
  EXPECT_EQ(server.requests_to("/stuck").size(), 1u);
}

TEST(HttpFetcher, CancellationDuringThePauseSendsNothingMore) {
  FakeServer server;
  server.route("/blank", FakeResponse::text(""));
  boost::asio::io_context io;
  // Lives in the same scope as io, and the timer's handler emits on the thread that runs io, as
  // the task does. A cancellation signal is not made for use from several threads at once.
  boost::asio::cancellation_signal signal;
  std::exception_ptr outcome;
  std::optional<Result<std::string>> answer;
  boost::asio::co_spawn(io, testing::store_result(HttpFetcher().get_text(server.origin() + "/blank", kReferer), answer),
                        boost::asio::bind_cancellation_slot(signal.slot(), [&](std::exception_ptr e) { outcome = e; }));
  boost::asio::steady_timer timer(io, 100ms);  // inside the first 150 ms pause
  timer.async_wait([&](auto) { signal.emit(boost::asio::cancellation_type::terminal); });
  // Returns once both the timer and the task are done, so a second attempt, had there been one,
  // would already be in the server's record.
  io.run();
  EXPECT_TRUE(outcome);  // the task ended by cancellation
  EXPECT_FALSE(answer);
  EXPECT_EQ(server.requests().size(), 1u);
}

}  // namespace
}  // namespace kitefin::net
