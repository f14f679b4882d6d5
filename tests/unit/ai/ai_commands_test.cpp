// The AI commands end to end: page call over the browser-mode bridge → command → fake
// chat-completions service over loopback → answer and events back to the page.
#include "ai/ai_commands.h"

#include <atomic>
#include <future>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

#include "ai/research.h"
#include "fixtures/event_stream_client.h"
#include "fixtures/fake_ai_server.h"
#include "fixtures/http_client.h"
#include "lib/base/async.h"
#include "shell/serve/bridge_server.h"

namespace kitefin::ai {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using testing::EventStreamClient;
using testing::FakeAiServer;
using testing::FakeResponse;
using testing::ipc_call;
using testing::RecordedRequest;

// Market data as the market-data subsystem will deliver it; each call takes a little while so
// that concurrent calls overlap.
class FakeStockData final : public StockDataSource {
 public:
  std::vector<Candidate> pool;
  bool pool_fails = false;
  std::atomic<int> running{0};
  // Highest value running has reached; it shows whether the calls really overlapped.
  std::atomic<int> most_at_once{0};

  asio::awaitable<Result<std::vector<Candidate>>> candidate_pool() override {
    if (pool_fails) co_return Error{"候选池为空（榜单接口可能变了或非交易时段）"};
    co_return pool;
  }
  asio::awaitable<Result<FinancialReport>> financials(std::string code) override {
    co_await busy();
    // This code has no report, so its research must go on with a data set missing.
    if (code == "sz000001") co_return Error{"财务指标解析为空"};
    co_return FinancialReport{"2024三季报", "2024-09-30", 1.2e11, 10.0, std::nullopt, std::nullopt,
                              std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  }
  asio::awaitable<Result<ShareInfo>> share_info(std::string) override {
    co_await busy();
    // Fails for every code: no pick may depend on the share data being there.
    co_return Error{"股本市值请求失败: timeout"};
  }
  asio::awaitable<Result<std::vector<StockBoard>>> boards(std::string) override {
    co_await busy();
    co_return std::vector<StockBoard>{{"白酒", "BK1", "行业"}};
  }
  asio::awaitable<Result<std::vector<FlowDay>>> flow_history(std::string, unsigned days) override {
    co_await busy();
    flow_days = days;
    co_return std::vector<FlowDay>{{"2024-06-06", 2e6, 0, 0, 0}};
  }
  asio::awaitable<Result<std::vector<BillboardEntry>>> billboard(std::string) override {
    co_await busy();
    co_return std::vector<BillboardEntry>{};
  }
  unsigned flow_days = 0;

 private:
  asio::awaitable<void> busy() {
    const int now = ++running;
    int seen = most_at_once.load();
    // A failed exchange reloads seen, so the loop ends when this count is stored or a higher one
    // is already there. With two overlapping calls, if 2 is stored first, the call holding 1 finds
    // 1 > 2 false and leaves it.
    while (now > seen && !most_at_once.compare_exchange_weak(seen, now)) {
    }
    co_await task::delay(30ms);
    --running;
  }
};

// Each test calls through the real bridge server and dispatcher. Only the two ends are fake: the
// chat service behind fake_ and the market data in data_. Tests script both, then check the reply
// and the request bodies.
class AiCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ProviderConfig providers = default_provider_config();
    // A call with a null baseUrl falls back to this origin, so the default path leads to the fake
    // service.
    providers.origins["ai_default"] = fake_.base();
    register_ai_commands(registry_, providers, events_, data_, AiClient::Options{5s});
    main_thread_ = std::thread([this] { main_loop_.run(); });
    // Work meant for the main thread is posted to main_loop_, which main_thread_ runs. The
    // commands are registered first, so the server never starts with an empty registry.
    dispatcher_.emplace(registry_, runtime_, [this](std::function<void()> w) { asio::post(main_loop_, std::move(w)); },
                        nullptr);
    server_.emplace(runtime_.context(), *dispatcher_, events_, BridgeServer::Options{0, "", ""});
    ASSERT_TRUE(server_->start().ok());
  }
  void TearDown() override {
    // Stops from the outside in: first no new calls, then the runtime that carries them, and last
    // the loop they may post to. The thread must be joined, because destroying a joinable
    // std::thread terminates the process.
    server_->stop();
    runtime_.stop();
    work_.reset();
    // Dropping the work guard lets run() return only once the queue is empty; stop() makes it
    // return without waiting for queued work, so the join does not hang on it.
    main_loop_.stop();
    main_thread_.join();
  }

  // The page's call: {"ok": value} or {"err": text}.
  OrderedJson call(const std::string& command, nlohmann::json args) {
    const auto reply = ipc_call(server_->port(), server_->token(), command, args.dump());
    // Parsing without exceptions turns a malformed reply into a discarded value, so the comparison
    // in the test fails instead of the parser throwing.
    return OrderedJson::parse(reply.body, nullptr, false);
  }
  static nlohmann::json with_settings(nlohmann::json args, const std::string& key = "sk-test") {
    args["key"] = key;
    // Null for the address and the model asks for the defaults; tests that want other values
    // overwrite them afterwards.
    args["baseUrl"] = nullptr;
    args["model"] = nullptr;
    return args;
  }
  static std::string system_of(const nlohmann::json& body) { return body["messages"][0]["content"]; }
  // Takes the message from the end because the number of messages before it differs between
  // commands.
  static std::string last_user_of(const nlohmann::json& body) { return body["messages"].back()["content"]; }

  FakeAiServer fake_;
  // Shared with the registered commands, so a test can still set the pool after SetUp and read the
  // counters after a call.
  std::shared_ptr<FakeStockData> data_ = std::make_shared<FakeStockData>();
  EventHub events_;
  CommandRegistry registry_;
  asio::io_context main_loop_;
  // Without the guard run() would return at once on the empty loop, and work posted later would
  // never be carried out.
  asio::executor_work_guard<asio::io_context::executor_type> work_{main_loop_.get_executor()};
  std::thread main_thread_;
  Runtime runtime_{2};
  // Optionals, because both are built only in SetUp. Declared after what they refer to, they are
  // destroyed before it: server, dispatcher, then runtime.
  std::optional<Dispatcher> dispatcher_;
  std::optional<BridgeServer> server_;
};

TEST_F(AiCommandsTest, AnalyzeStockScoresTheModelsObject) {
  // The object sits in a code fence after some prose and must be found there. Its score of 150 is
  // out of range and comes back as 100.
  fake_.answer(FakeAiServer::completion("好的：\n```json\n{\"score\": 150, \"analysis\": \"「产业链位置」上游…\"}\n```"));
  const auto reply = call("analyze_stock", with_settings({{"name", "贵州茅台"}, {"code", "sh600519"}, {"price", 1500},
                                                          {"changePct", 1.5}, {"context", nullptr}, {"mode", nullptr}}));
  EXPECT_EQ(reply.dump(), R"({"ok":{"score":100,"analysis":"「产业链位置」上游…"}})");

  const auto bodies = fake_.bodies();
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(bodies[0]["model"], "deepseek-chat");
  EXPECT_EQ(bodies[0]["temperature"], 0.3);
  EXPECT_EQ(bodies[0]["max_tokens"], 8000);
  EXPECT_EQ(bodies[0]["stream"], false);
  ASSERT_EQ(bodies[0]["messages"].size(), 2u);
  EXPECT_NE(last_user_of(bodies[0]).find("现价 1500.00，今日涨跌 +1.50%"), std::string::npos);
}

TEST_F(AiCommandsTest, SettingsAreCheckedBeforeAnyRequest) {
  for (const char* command : {"analyze_stock", "predict_kline", "ai_recommend", "explain_sentiment", "ask_ai", "classify_news"}) {
    // One object carries the arguments of all six commands, so the blank key is the only thing
    // left for each of them to refuse.
    nlohmann::json args{{"name", "x"},    {"code", "sh600519"}, {"price", 1},      {"changePct", 0},
                        {"context", ""},  {"mode", nullptr},    {"score", 1},      {"label", "l"},
                        {"detail", "d"},  {"question", "q"},    {"history", nlohmann::json::array()},
                        {"titles", {"t"}}};
    // U+3000 is the ideographic space. A key made only of blanks counts as missing, so the trim
    // has to know more than ASCII.
    const auto reply = call(command, with_settings(args, " \u3000 "));
    EXPECT_EQ(reply.dump(), R"({"err":"未配置 AI API Key（设置页）"})") << command;
  }
  EXPECT_TRUE(fake_.requests().empty());
}

TEST_F(AiCommandsTest, BaseUrlAndModelFromTheCall) {
  testing::FakeServer other;
  other.route("/proxy/v1/chat/completions", FakeAiServer::completion("情绪偏暖，仅供参考。"));
  auto args = with_settings({{"score", 46.214}, {"label", "乐观"}, {"detail", "上证 +1.20%"}});
  // Blanks and trailing slashes must go before the path is added, or the request would miss the
  // route /proxy/v1/chat/completions.
  args["baseUrl"] = " " + other.origin() + "/proxy/v1/// ";
  args["model"] = " x ";
  EXPECT_EQ(call("explain_sentiment", args).dump(), R"({"ok":"情绪偏暖，仅供参考。"})");
  const auto requests = other.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto body = nlohmann::json::parse(requests[0].body);
  // The model name is sent exactly as given, blanks included, unlike the address.
  EXPECT_EQ(body["model"], " x ");
  EXPECT_EQ(body["temperature"], 0.4);
  EXPECT_NE(last_user_of(body).find("情绪指标 46.2（"), std::string::npos);
  EXPECT_TRUE(fake_.requests().empty());
}

TEST_F(AiCommandsTest, PredictKlineChecksTheCandle) {
  // The candle is checked against the previous close in this text. 10% around 12.34 gives about
  // 11.11 to 13.57, so the first answer (12.1 to 13.0) fits and the second, with 13.70, does not.
  const std::string context = "近10日K线…\n上一收盘价 12.34\n";
  fake_.answer_in_turn({
      FakeAiServer::completion(R"({"open":12.3,"high":13.0,"low":12.1,"close":12.8,"confidence":"高（把握一般）","basis":"放量突破"})"),
      FakeAiServer::completion(R"(推演如下 {"open":12.3,"high":13.70,"low":12.1,"close":13.70,"confidence":"中"})"),
      FakeAiServer::completion("抱歉，数据不足，无法推演。"),
  });
  auto args = with_settings({{"name", "某股"}, {"code", "sh600000"}, {"context", context}});
  EXPECT_EQ(call("predict_kline", args).dump(),
            R"({"ok":{"open":12.3,"high":13.0,"low":12.1,"close":12.8,"confidence":"高","basis":"放量突破"}})");
  // High and close are both 13.70 and both too high; the message names the high.
  EXPECT_EQ(call("predict_kline", args).dump(), R"({"err":"AI 预测的 high=13.70 超出昨收±10% 涨跌停区间"})");
  EXPECT_EQ(call("predict_kline", args).dump(), R"({"err":"AI 未返回 JSON"})");
  const auto bodies = fake_.bodies();
  ASSERT_EQ(bodies.size(), 3u);
  EXPECT_EQ(bodies[0]["messages"].size(), 4u);
  EXPECT_EQ(bodies[0]["messages"][2]["content"], context);
}

TEST_F(AiCommandsTest, ClassifyNews) {
  // No titles means nothing to ask, so the empty list comes back even though the key is empty too.
  EXPECT_EQ(call("classify_news", with_settings({{"titles", nlohmann::json::array()}}, "")).dump(), R"({"ok":[]})");
  EXPECT_TRUE(fake_.requests().empty());

  // Two labels for three titles: the missing third becomes 0. The second answer is an object where
  // an array is needed, which is an error.
  fake_.answer_in_turn({FakeAiServer::completion("[1, -1]"), FakeAiServer::completion(R"({"labels": 1})")});
  const auto titles = with_settings({{"titles", {"甲中标", "乙减持", "丙公告"}}});
  EXPECT_EQ(call("classify_news", titles).dump(), R"({"ok":[1,-1,0]})");
  EXPECT_EQ(call("classify_news", titles).dump(), R"({"err":"AI 未返回 JSON 数组"})");
  const auto body = fake_.bodies().at(0);
  EXPECT_EQ(body["temperature"], 0.2);
  EXPECT_NE(last_user_of(body).find("（3 条）"), std::string::npos);
  EXPECT_NE(last_user_of(body).find("\n\n1. 甲中标\n2. 乙减持\n3. 丙公告"), std::string::npos);
}

TEST_F(AiCommandsTest, AiRecommendResearchesEveryPickAtOnce) {
  // The second entry has no name, and the model will also pick sz300750, which is not in the pool;
  // both gaps are checked below.
  data_->pool = {{"sh600519", "贵州茅台", 1500, 1.5, 0.3, 2.5e8, true}, {"sz000001", "", 10, -1, 1.2, -5e6, false}};
  std::mutex mutex;
  std::vector<RecordedRequest> research_requests;
  fake_.answer_with([&](const RecordedRequest& r) {
    const auto body = nlohmann::json::parse(r.body);
    // The handler serves both kinds of request and tells them apart by the system prompt: anything
    // but the research prompt is the call for picks.
    if (system_of(body) != std::string(RESEARCH_SYSTEM_PROMPT)) {
      // Truncated: three complete picks and half of a fourth.
      return FakeAiServer::completion(
          R"([{"code":"600519","name":"茅台","score":70,"reason":"r1"},{"code":"sz000001","name":"平安银行","score":90,"reason":"r2"},)"
          R"({"code":"sz300750","name":"宁德时代","score":70,"reason":"r3"},{"code":"sh601318","score":9)");
    }
    {
      // Research requests overlap, so the handler may run for more than one at a time.
      std::lock_guard lock(mutex);
      research_requests.push_back(r);
    }
    const std::string user = last_user_of(body);
    // Each research answer takes a while: one after the other they could not arrive together.
    if (user.find("sz300750") != std::string::npos) return FakeAiServer::completion("  \n ").after(600ms);
    const std::string code = user.find("sh600519") != std::string::npos ? "sh600519" : "sz000001";
    return FakeAiServer::completion("调研全文：" + code).after(600ms);
  });

  const auto reply = call("ai_recommend", with_settings({{"context", "上证 +0.50%"}}));
  ASSERT_TRUE(reply.contains("ok")) << reply.dump();
  const auto& picks = reply["ok"];
  ASSERT_EQ(picks.size(), 3u);
  // Sorted by score, 90 before the two 70s, and the tied picks keep the order the model gave them.
  // The bare "600519" has gained its sh prefix.
  EXPECT_EQ(picks[0]["code"], "sz000001");
  EXPECT_EQ(picks[0]["name"], "平安银行");  // the pool has no name for it
  EXPECT_EQ(picks[0]["price"], 10.0);
  EXPECT_EQ(picks[1]["code"], "sh600519");
  // The pool's name wins over the model's shorter one.
  EXPECT_EQ(picks[1]["name"], "贵州茅台");
  EXPECT_EQ(picks[2]["code"], "sz300750");
  // A pick from outside the pool has no quote, so its price stays 0.
  EXPECT_EQ(picks[2]["price"], 0.0);
  EXPECT_EQ(picks[2]["reason"], "r3");  // blank research leaves the reason alone
  EXPECT_EQ(picks[1]["reason"], "r1\n\n──────── 深度调研 ────────\n调研全文：sh600519");

  ASSERT_EQ(research_requests.size(), 3u);
  const auto latest = std::max_element(research_requests.begin(), research_requests.end(),
                                       [](const auto& a, const auto& b) { return a.arrived < b.arrived; });
  const auto earliest = std::min_element(research_requests.begin(), research_requests.end(),
                                         [](const auto& a, const auto& b) { return a.arrived < b.arrived; });
  // Each answer takes 600 ms, so requests sent one by one would lie at least 1200 ms apart from
  // first to last.
  EXPECT_LT(latest->arrived - earliest->arrived, 600ms);  // all started together, not one after another
  // If each pick fetched its sets in sequence, three picks could reach no more than 3 at once.
  EXPECT_GE(data_->most_at_once.load(), 5);                // the five data sets of a pick are fetched together
  EXPECT_EQ(data_->flow_days, 5u);

  // The call for picks must be the first request, since research starts from its answer.
  const auto bodies = fake_.bodies();
  const auto first = bodies.at(0);
  EXPECT_EQ(first["temperature"], 0.5);
  EXPECT_NE(last_user_of(first).find("上证 +0.50%。\n以下是本地用真实行情筛出的候选池"), std::string::npos);
  EXPECT_NE(last_user_of(first).find("sh600519 贵州茅台 现价1500.00 涨跌+1.50% 换手0.3% 主力净额25000万 [今日上龙虎榜]\n"),
            std::string::npos);
  // The order in which the research requests arrive is not fixed, so each is recognised by the
  // code in its text.
  for (const auto& r : research_requests) {
    const auto body = nlohmann::json::parse(r.body);
    EXPECT_EQ(body["temperature"], 0.4);
    const std::string user = last_user_of(body);
    if (user.find("sh600519") != std::string::npos) {
      EXPECT_NE(user.find("真实行情：现价 1500.00，今日涨跌 +1.50%，换手 0.3%，主力净额 25000万，今日上龙虎榜（这些数字真实，可引用）"),
                std::string::npos);
      // 1.2e11 / 1e8 gives 1200.0亿 and 2e6 / 1e4 gives 200万. Report fields without a value add
      // nothing to the line, and the flow line counts the one day delivered, not the five asked
      // for.
      EXPECT_NE(user.find("财报(2024三季报): 营收1200.0亿(同比+10.0%)\n概念/板块: 白酒(行业)\n近1日主力净流入: 06-06 +200万，合计+200万\n"),
                std::string::npos);
    }
    if (user.find("sz300750") != std::string::npos) {
      EXPECT_NE(user.find("（暂无实时行情，禁止编造价格/涨跌幅）"), std::string::npos);
    }
  }
}

TEST_F(AiCommandsTest, AiRecommendWithoutPoolOrUsablePicks) {
  data_->pool_fails = true;
  // Four answers serve three calls. The first two calls end without a usable pick and send no
  // research request; the third uses one answer for its pick and one for the failing research.
  fake_.answer_in_turn({FakeAiServer::completion(R"([{"code":"HK00700","score":90},{"code":"600519","score":72.5}])"),
                        FakeAiServer::completion(R"({"code":"600519"})"),
                        FakeAiServer::completion(R"([{"code":"600519","score":50,"reason":"r"}])"),
                        FakeAiServer::failure(500, "<html>oops</html>", "text/html")});
  EXPECT_EQ(call("ai_recommend", with_settings({{"context", "c"}})).dump(),
            R"({"err":"AI 未返回有效推荐，请点「重新生成」重试"})");
  EXPECT_EQ(call("ai_recommend", with_settings({{"context", "c"}})).dump(), R"({"err":"AI 未返回 JSON 数组"})");
  // The research failing leaves the pick as the model gave it.
  EXPECT_EQ(call("ai_recommend", with_settings({{"context", "c"}})).dump(),
            R"({"ok":[{"code":"sh600519","name":"","score":50,"reason":"r","price":0.0,"change_pct":0.0}]})");
  // A failed pool does not stop the command; the prompt tells the model that the pool is missing.
  EXPECT_NE(last_user_of(fake_.bodies().at(0)).find("c。\n（实时候选池获取失败"), std::string::npos);
}

TEST_F(AiCommandsTest, DeepResearchWithNoMarketDataConnected) {
  auto unavailable = unavailable_stock_data();
  fake_.answer(FakeAiServer::completion("研究"));
  AiClient client(events_);
  const AiConfig config{fake_.base(), "m", "k"};
  std::promise<Result<std::string>> done;
  asio::co_spawn(runtime_.task_executor(),
                 [&]() -> asio::awaitable<void> {
                   done.set_value(
                       co_await deep_research_stock(client, *unavailable, config, "sh600519", "贵州茅台", 0, 0, ""));
                 },
                 asio::detached);
  // get() blocks until the coroutine has stored its result, so the locals it holds by reference
  // stay in scope while it works.
  auto text = done.get_future().get();
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_EQ(*text, "研究");
  const std::string user = last_user_of(fake_.bodies().at(0));
  // With no data set at hand the heading for real data is left out, and the prompt forbids figures
  // other than the given price and change.
  EXPECT_EQ(user.find("【实时真实数据】"), std::string::npos);
  EXPECT_NE(user.find("除给定的现价与涨跌幅外禁止编造其他具体数字。"), std::string::npos);
}

TEST_F(AiCommandsTest, AskAiStreamsThroughTheBridgeEvents) {
  std::string body;
  for (const char* piece : {"今天", "大盘", "震荡", "，注意风险"}) body += FakeAiServer::sse_event(piece);
  body = ": keep-alive\n\n" + body + "data: [DONE]\n\n";
  std::vector<std::size_t> cuts;
  for (std::size_t i = 1; i < body.size(); i += 7) cuts.push_back(i);  // cuts through characters and lines
  fake_.answer(FakeAiServer::event_stream(body, cuts, 1ms));

  EventStreamClient page(server_->port(), server_->token());
  // The page must be listening before the question is sent, or the first chunks could be emitted
  // with nobody to receive them.
  page.read_until(": connected\n\n");
  const auto history = nlohmann::json::parse(R"([{"role":"user","content":"早"},{"role":"assistant","content":"早上好"}])");
  const auto reply = call("ask_ai", with_settings({{"question", "今天怎么看"}, {"history", history}, {"mode", nullptr}}));
  // The reply itself carries no text; the answer reaches the page only as events.
  EXPECT_EQ(reply.dump(), R"({"ok":null})");
  // Reply and events travel over separate connections, so the reply may arrive first and the
  // events have to be waited for.
  page.read_until("event: ai-done\n");

  std::string text;
  std::vector<std::string> names;
  for (const auto& e : page.events()) {
    if (e.name == "ai-chunk") text += nlohmann::json::parse(e.data).get<std::string>();
    if (names.empty() || names.back() != e.name) names.push_back(e.name);
  }
  EXPECT_EQ(text, "今天大盘震荡，注意风险");
  EXPECT_EQ(names, (std::vector<std::string>{"ai-chunk", "ai-done"}));

  const auto sent = fake_.bodies().at(0);
  EXPECT_EQ(sent["stream"], true);
  EXPECT_EQ(sent["temperature"], 0.6);
  EXPECT_FALSE(sent.contains("max_tokens"));
  // The system prompt, the two history messages unchanged, and the question last.
  ASSERT_EQ(sent["messages"].size(), 4u);
  EXPECT_EQ(sent["messages"][1], history[0]);
  EXPECT_EQ(sent["messages"][3], (nlohmann::json{{"role", "user"}, {"content", "今天怎么看"}}));
}

TEST_F(AiCommandsTest, AskAiDroppedStreamEndsWithAiError) {
  fake_.answer(FakeAiServer::broken_stream(FakeAiServer::sse_event("一半")));
  EventStreamClient page(server_->port(), server_->token());
  page.read_until(": connected\n\n");
  const auto reply = call("ask_ai", with_settings({{"question", "q"}, {"history", nlohmann::json::array()}, {"mode", "research"}}));
  ASSERT_TRUE(reply.contains("err")) << reply.dump();
  const std::string error = reply["err"];
  EXPECT_EQ(error.rfind("流中断: ", 0), 0u) << error;
  page.read_until("event: ai-error\n");
  // The event's name line comes before its data; only the blank line ends the event, so the
  // payload is complete from there on.
  page.read_until("\n\n");
  const auto events = page.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "ai-chunk");
  EXPECT_EQ(events[1].name, "ai-error");
  // The page's event and the command's reply must carry the same error text.
  EXPECT_EQ(nlohmann::json::parse(events[1].data), error);
  // The mode "research" shows in the request as the research system prompt.
  EXPECT_EQ(system_of(fake_.bodies().at(0)), std::string(RESEARCH_SYSTEM_PROMPT));

  // A history that is not a list is refused with a text that names the command and the argument.
  EXPECT_EQ(call("ask_ai", with_settings({{"question", "q"}, {"history", "不是列表"}, {"mode", nullptr}})).dump(),
            R"({"err":"命令 ask_ai 的参数 history 类型错误：应为消息列表"})");
}

}  // namespace
}  // namespace kitefin::ai
