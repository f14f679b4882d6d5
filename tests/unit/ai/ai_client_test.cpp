// The chat-completions client against a fake service over real loopback HTTP.
#include "ai/ai_client.h"

#include <future>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/steady_timer.hpp>
#include <gtest/gtest.h>

#include "fixtures/fake_ai_server.h"
#include "lib/base/async.h"

namespace kitefin::ai {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using testing::FakeAiServer;
using testing::FakeResponse;
using Json = nlohmann::json;

// Runs one task to its end on a private loop.
template <class T>
T run(asio::awaitable<T> task) {
  // Each call has its own loop, so io.run() returns once this task has finished and nothing else
  // is pending. The optional is there because T need not have a default constructor.
  asio::io_context io;
  std::optional<T> result;
  asio::co_spawn(
      io, [&]() -> asio::awaitable<void> { result.emplace(co_await std::move(task)); },
      [](std::exception_ptr e) {
        // Thrown from the completion handler, the exception leaves io.run() and reaches the test,
        // so the empty optional below is not dereferenced.
        if (e) std::rethrow_exception(e);
      });
  io.run();
  return std::move(*result);
}

struct Recorded {
  std::string name;
  OrderedJson payload;
};

// A test scripts fake_, runs one client call to its end, then compares what the service received
// with what the call returned and what the hub passed on.
class AiClientTest : public ::testing::Test {
 protected:
  AiClientTest() {
    // Subscribing in the constructor body matters: the handler uses mutex_ and events_seen_, which
    // are declared after events_ and exist only once all members are built.
    events_.subscribe([this](const std::string& name, const OrderedJson& payload) {
      std::lock_guard lock(mutex_);
      events_seen_.push_back({name, payload});
    });
  }
  AiConfig config() const { return AiConfig{fake_.base(), "m-test", "sk-secret-key"}; }
  OrderedJson question() const { return OrderedJson::array({chat_message("user", "问")}); }

  Result<std::string> complete(AiClient::Options options = {}) {
    // The coroutine uses this local client, which must outlive it. It does, because run() blocks
    // until the task has ended.
    AiClient client(events_, options);
    return run(client.complete(config(), question(), 0.3));
  }
  Result<void> stream() {
    AiClient client(events_);
    return run(client.stream(config(), question(), 0.6));
  }
  std::vector<Recorded> events() {
    // Returns a copy made under the lock, so callers can loop over it without holding the mutex.
    std::lock_guard lock(mutex_);
    return events_seen_;
  }
  // The chunks joined, and the names of the events in order with the chunks folded into one.
  std::string streamed_text() {
    std::string text;
    for (const auto& e : events()) {
      if (e.name == "ai-chunk") text += e.payload.get<std::string>();
    }
    return text;
  }
  std::vector<std::string> event_outline() {
    std::vector<std::string> names;
    for (const auto& e : events()) {
      // How many chunks arrive depends on the stream, so neighbours count once: chunk, chunk, done
      // becomes {"ai-chunk", "ai-done"}. A chunk after another event would still show as a new
      // entry.
      if (e.name == "ai-chunk" && !names.empty() && names.back() == "ai-chunk") continue;
      names.push_back(e.name);
    }
    return names;
  }

  FakeAiServer fake_;
  EventHub events_;
  std::mutex mutex_;
  std::vector<Recorded> events_seen_;
};

TEST_F(AiClientTest, OneShotSendsTheAgreedRequestAndTrimsTheAnswer) {
  // The blanks around the object must go and the one inside it must stay, so only the ends may be
  // trimmed.
  fake_.answer(FakeAiServer::completion("\n  {\"score\": 5}  \n"));
  auto answer = complete();
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(*answer, "{\"score\": 5}");

  const auto requests = fake_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/v1/chat/completions");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer sk-secret-key");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  // Compared as text, so the order of the keys and the number format count too, not just the
  // values.
  EXPECT_EQ(requests[0].body,
            R"({"model":"m-test","messages":[{"role":"user","content":"问"}],"temperature":0.3,"max_tokens":8000,"stream":false})");
}

TEST_F(AiClientTest, OneShotFailuresBecomeTheirTexts) {
  // The page has 63 + 440 + 14 = 517 bytes, and the expected message keeps the first 160 of them:
  // 63 of markup and 97 dots.
  const std::string html = "<html><head><title>503 Service Unavailable</title></head><body>" + std::string(440, '.') +
                           "</body></html>";
  struct Case {
    const char* what;
    FakeResponse response;
    std::string want;  // exact text, or a prefix when it ends in "…"
  };
  const std::vector<Case> cases{
      {"401 JSON", FakeAiServer::failure(401, R"({"error":{"message":"bad key","type":"invalid_request_error"}})"),
       "AI API Key 无效或已过期，请到设置页检查 Key（并确认账户余额）。原始信息：bad key"},
      {"429 JSON", FakeAiServer::failure(429, R"({"error":{"message":"Rate limit reached"}})"),
       "AI 请求过于频繁或额度用尽（限流），稍后再试。原始信息：Rate limit reached"},
      {"500 HTML", FakeAiServer::failure(500, "<h1>oops</h1>", "text/html"),
       "AI 服务端错误（500），稍后再试。原始信息：<h1>oops</h1>"},
      {"503 long HTML", FakeAiServer::failure(503, html, "text/html"),
       "AI 服务端错误（503），稍后再试。原始信息：" + html.substr(0, 160)},
      {"404", FakeAiServer::failure(404, "no route"), "AI 服务返回 404：no route"},
      {"content null", FakeAiServer::completion(nullptr), "AI 响应缺少 content"},
      {"HTML with 200", FakeResponse::text("<html>maintenance</html>", "text/html"), "解析响应失败: …"},
      {"cut body", FakeResponse::misbehave(FakeResponse::Mode::truncated), "…"},
      {"dropped", FakeResponse::misbehave(FakeResponse::Mode::drop), "AI 请求失败: …"},
  };
  for (const auto& c : cases) {
    fake_.answer(c.response);
    auto answer = complete();
    ASSERT_FALSE(answer.ok()) << c.what;
    // The ellipsis takes three bytes in UTF-8, hence the 3s. What stands before it must open the
    // error text; a bare "…" leaves an empty prefix, so that case only requires a failure.
    if (c.want.size() >= 3 && c.want.compare(c.want.size() - 3, 3, "…") == 0) {
      EXPECT_EQ(answer.error().rfind(c.want.substr(0, c.want.size() - 3), 0), 0u) << c.what << ": " << answer.error();
    } else {
      EXPECT_EQ(answer.error(), c.want) << c.what;
    }
    // Whatever the service answers, the key sent to it must not come back in a text meant for the
    // user.
    EXPECT_EQ(answer.error().find("sk-secret-key"), std::string::npos) << c.what;
  }
}

TEST_F(AiClientTest, OneShotTimeLimitAndUnreachableService) {
  fake_.answer(FakeResponse::misbehave(FakeResponse::Mode::stall));
  auto stalled = complete(AiClient::Options{300ms});
  ASSERT_FALSE(stalled.ok());
  // The limit here is 300 ms, yet the message speaks of 180 seconds: its wording is fixed and does
  // not follow the option.
  EXPECT_EQ(stalled.error(), "AI 响应超时（>180秒），请重试或换更快的模型");

  AiClient client(events_);
  // Nothing normally listens on loopback port 1, so the connection is refused and no answer is
  // ever read.
  auto refused = run(client.complete(AiConfig{"http://127.0.0.1:1", "m", "k"}, question(), 0.3));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().rfind("AI 请求失败: ", 0), 0u) << refused.error();
}

TEST_F(AiClientTest, OneShotReadsAHugeAnswer) {
  std::string big(10 * 1024 * 1024, 'a');
  // Two characters of three bytes each replace six single bytes, so the answer opens with
  // non-ASCII text and still has 10 * 1024 * 1024 bytes.
  big.replace(0, 6, "结果");
  fake_.answer(FakeAiServer::completion(big));
  auto answer = complete();
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer->size(), big.size());
}

TEST_F(AiClientTest, StreamSendsTheStreamedBodyAndEmitsPiecesInOrder) {
  // The comment line, the broken JSON and everything after [DONE] must neither add text nor fail
  // the stream.
  std::string body = ": keep-alive\n\n";
  for (const char* piece : {"涨", "停", "板 ", "🚀", "ok"}) body += FakeAiServer::sse_event(piece);
  body += "data: {broken\n\n";
  body += "data: [DONE]\n\n" + FakeAiServer::sse_event("after the end") + "garbage";
  // Cut inside a three-byte and a four-byte character, inside "data:", and inside [DONE].
  std::vector<std::size_t> cuts{body.find("停") + 1, body.find("🚀") + 2, body.find("data:") + 3,
                                body.find("[DONE]") + 3};
  // The offsets were not collected in ascending order: the first "data:" lies before both cut
  // characters.
  std::sort(cuts.begin(), cuts.end());
  fake_.answer(FakeAiServer::event_stream(body, cuts));

  auto result = stream();
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(streamed_text(), "涨停板 🚀ok");
  EXPECT_EQ(event_outline(), (std::vector<std::string>{"ai-chunk", "ai-done"}));
  EXPECT_EQ(events().back().payload, OrderedJson(nullptr));

  const auto requests = fake_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer sk-secret-key");
  // Unlike the one-shot body, this one has no max_tokens and puts stream before temperature; the
  // comparison as text fixes both.
  EXPECT_EQ(requests[0].body, R"({"model":"m-test","messages":[{"role":"user","content":"问"}],"stream":true,"temperature":0.6})");
}

TEST_F(AiClientTest, StreamStopsReadingAtDoneEvenIfTheServiceKeepsTheConnection) {
  FakeResponse r = FakeAiServer::event_stream(FakeAiServer::sse_event("a") + "data: [DONE]\n\n", {});
  // The late chunk keeps the connection open for a minute after [DONE], so only the marker itself
  // can end the read in time.
  r.chunks.emplace_back(60s, "never sent in time");
  fake_.answer(r);
  auto result = stream();  // would take a minute if it waited for the close
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(event_outline(), (std::vector<std::string>{"ai-chunk", "ai-done"}));
}

TEST_F(AiClientTest, StreamWithoutDoneEndsNormallyAtTheEndOfTheBody) {
  // The last event breaks off inside its JSON and has no closing blank line. It is dropped without
  // an error, and the pieces before it stand.
  fake_.answer(FakeAiServer::event_stream(FakeAiServer::sse_event("only") + "data: {\"choices\":[{\"delta\":{\"content\":\"cut", {5}));
  ASSERT_TRUE(stream().ok());
  EXPECT_EQ(streamed_text(), "only");
  EXPECT_EQ(event_outline(), (std::vector<std::string>{"ai-chunk", "ai-done"}));
}

TEST_F(AiClientTest, StreamFailuresEndWithAiError) {
  struct Case {
    const char* what;
    FakeResponse response;
    std::string prefix;
    // A stream that breaks keeps the chunks already sent and adds ai-error; a request that never
    // became a stream gives ai-error alone.
    std::vector<std::string> outline;
  };
  const std::vector<Case> cases{
      {"dropped mid-way", FakeAiServer::broken_stream(FakeAiServer::sse_event("半")), "流中断: ",
       {"ai-chunk", "ai-error"}},
      {"401", FakeAiServer::failure(401, R"({"error":{"message":"bad key"}})"),
       "AI API Key 无效或已过期，请到设置页检查 Key（并确认账户余额）。原始信息：bad key", {"ai-error"}},
      {"503 HTML", FakeAiServer::failure(503, "<html>down</html>", "text/html"),
       "AI 服务端错误（503），稍后再试。原始信息：<html>down</html>", {"ai-error"}},
      {"no answer", FakeResponse::misbehave(FakeResponse::Mode::drop), "AI 请求失败: ", {"ai-error"}},
  };
  for (const auto& c : cases) {
    {
      // The cases share one fixture, so earlier events must go. The inner block frees the mutex
      // before stream() runs, since the event handler locks it too and would otherwise wait
      // forever.
      std::lock_guard lock(mutex_);
      events_seen_.clear();
    }
    fake_.answer(c.response);
    auto result = stream();
    ASSERT_FALSE(result.ok()) << c.what;
    EXPECT_EQ(result.error().rfind(c.prefix, 0), 0u) << c.what << ": " << result.error();
    EXPECT_EQ(event_outline(), c.outline) << c.what;
    // The page and the caller must get the same text: the payload of the last event is the
    // returned error.
    EXPECT_EQ(events().back().payload, OrderedJson(result.error())) << c.what;
    EXPECT_EQ(result.error().find("sk-secret-key"), std::string::npos);
  }
}

TEST_F(AiClientTest, CancellingTheTaskEndsAStalledStream) {
  fake_.answer(FakeAiServer::event_stream(FakeAiServer::sse_event("first"), {}));
  FakeResponse stalled = FakeAiServer::event_stream(FakeAiServer::sse_event("first"), {});
  stalled.chunks.emplace_back(60s, FakeAiServer::sse_event("late"));
  fake_.answer(stalled);

  // run() has no way to attach a cancellation slot, so this test drives the loop itself.
  asio::io_context io;
  AiClient client(events_);
  asio::cancellation_signal cancel;
  // Two levels on purpose: an empty optional means the task never ended, a null pointer inside
  // means it ended normally.
  std::optional<std::exception_ptr> ended;
  // The coroutine reaches its captures through the lambda object, so the lambda is a named local
  // that lives until the loop has finished.
  auto task = [&]() -> asio::awaitable<void> { (void)co_await client.stream(config(), question(), 0.6); };
  asio::co_spawn(io, task(), asio::bind_cancellation_slot(cancel.slot(), [&](std::exception_ptr e) { ended = e; }));
  asio::steady_timer timer(io, 300ms);
  // At 300 ms the first piece should be in and the next one is still almost a minute away, so the
  // cancel hits a waiting read.
  timer.async_wait([&](boost::system::error_code) { cancel.emit(asio::cancellation_type::terminal); });
  const auto started = std::chrono::steady_clock::now();
  io.run();
  ASSERT_TRUE(ended.has_value());
  EXPECT_TRUE(*ended);  // the task ended by cancellation
  // 20 s lies far above the 300 ms timer and far below the 60 s chunk, so a slow machine passes
  // but waiting for the late piece does not.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
  EXPECT_EQ(streamed_text(), "first");
}

}  // namespace
}  // namespace kitefin::ai
