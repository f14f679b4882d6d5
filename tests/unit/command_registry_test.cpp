/*
 * Registers small handlers in a CommandRegistry and calls them by name through a Dispatcher. Each
 * test fills its registry first, then builds a Calls over it, which turns the dispatcher's
 * callback into a blocking return value. The tests cover the decoding of JSON arguments into typed
 * parameters, the refusal of bad arguments and unknown names, and the form in which results,
 * errors and exceptions come back.
 */
#include "lib/command/command_registry.h"

#include <atomic>
#include <future>

#include <gtest/gtest.h>

#include "lib/base/async.h"
#include "lib/command/dispatcher.h"

namespace kitefin {
namespace {

using namespace std::chrono_literals;

// Dispatches on a real runtime, with synchronous commands run inline, and waits for the answer.
class Calls {
 public:
  explicit Calls(const CommandRegistry& registry)
      : dispatcher_(registry, runtime_, [](std::function<void()> work) { work(); }, nullptr) {}

  // The callback holds a reference to the promise on this stack frame, which stays valid because
  // get() keeps the frame alive until the answer arrives. A command that never answered would
  // block the test here.
  CommandResult call(const std::string& name, Json arguments, WindowLabel window = WindowLabel::main) {
    std::promise<CommandResult> answer;
    auto future = answer.get_future();
    dispatcher_.dispatch(name, std::move(arguments), window,
                         [&answer](CommandResult r) { answer.set_value(std::move(r)); });
    return future.get();
  }

 private:
  // Declared before dispatcher_ because members are built in declaration order and the
  // dispatcher's constructor is given runtime_. Destruction runs the other way, so the dispatcher
  // goes first.
  Runtime runtime_{2};
  Dispatcher dispatcher_;
};

TEST(CommandRegistry, DecodesEveryArgumentKind) {
  CommandRegistry registry;
  // The argument descriptors line up by position with the handler's parameters after the context:
  // whole becomes a std::uint32_t, text_or_null a std::optional.
  registry.add_sync(
      "all_kinds",
      std::tuple{args::text("name"), args::number("price"), args::whole("count"), args::boolean("pinned"),
                 args::texts("codes"), args::any("history"), args::text_or_null("mode")},
      [](const CallContext&, std::string name, double price, std::uint32_t count, bool pinned,
         std::vector<std::string> codes, Json history, std::optional<std::string> mode) {
        return CommandResult(OrderedJson{{"name", name},
                                         {"price", price},
                                         {"count", count},
                                         {"pinned", pinned},
                                         {"codes", codes},
                                         {"history", history},
                                         {"mode", mode ? OrderedJson(*mode) : OrderedJson(nullptr)}});
      });
  Calls calls(registry);
  auto r = calls.call("all_kinds", Json::parse(R"({"name":"茅台","price":1.5,"count":250,"pinned":true,
      "codes":["sh600519"],"history":[{"role":"user","content":"hi"}],"mode":null,"extra":"ignored"})"));
  ASSERT_TRUE(r.ok()) << r.error();
  // history passes through Json, which sorts object keys, so role and content come out as content,
  // role. The outer OrderedJson keeps the order in which the handler wrote its keys.
  EXPECT_EQ(r->dump(),
            R"({"name":"茅台","price":1.5,"count":250,"pinned":true,"codes":["sh600519"],)"
            R"("history":[{"content":"hi","role":"user"}],"mode":null})");
}

TEST(CommandRegistry, RejectsBadArgumentsBeforeTheHandlerRuns) {
  // Counts the runs of all three handlers. It is atomic because the coroutine handler need not run
  // on the test thread.
  std::atomic<int> runs{0};
  CommandRegistry registry;
  registry.add_async("fetch_kline", std::tuple{args::text("code"), args::text("period"), args::whole("count")},
                     [&runs](CallContext, std::string, std::string, std::uint32_t) -> boost::asio::awaitable<CommandResult> {
                       ++runs;
                       co_return null_answer();
                     });
  registry.add_sync("set_always_on_top", std::tuple{args::boolean("pinned")}, [&runs](const CallContext&, bool) {
    ++runs;
    return null_answer();
  });
  registry.add_sync("list_texts", std::tuple{args::texts("codes")}, [&runs](const CallContext&, std::vector<std::string>) {
    ++runs;
    return null_answer();
  });
  struct Case {
    const char* command;
    const char* arguments;
    const char* named_argument;
  };
  // Each row breaks a single argument, which the error text must name along with the command. For
  // count, 4294967296 is 2^32, one past the largest std::uint32_t, while 2.5 and the text 250 show
  // that nothing is rounded or converted. Code with a capital leaves code itself absent, as keys
  // are matched by case.
  const std::vector<Case> cases{
      {"fetch_kline", R"({"code":"sh600519","period":"day"})", "count"},
      {"fetch_kline", R"({"code":"sh600519","period":"day","count":-1})", "count"},
      {"fetch_kline", R"({"code":"sh600519","period":"day","count":2.5})", "count"},
      {"fetch_kline", R"({"code":"sh600519","period":"day","count":"250"})", "count"},
      {"fetch_kline", R"({"code":"sh600519","period":"day","count":4294967296})", "count"},
      {"fetch_kline", R"({"code":600519,"period":"day","count":5})", "code"},
      {"fetch_kline", R"({"Code":"sh600519","period":"day","count":5})", "code"},
      {"fetch_kline", R"({"code":null,"period":"day","count":5})", "code"},
      {"set_always_on_top", R"({"pinned":1})", "pinned"},
      {"list_texts", R"({"codes":["a",1]})", "codes"},
      {"list_texts", R"({"codes":"a"})", "codes"},
  };
  Calls calls(registry);
  for (const auto& c : cases) {
    auto r = calls.call(c.command, Json::parse(c.arguments));
    ASSERT_FALSE(r.ok()) << c.arguments;
    EXPECT_NE(r.error().find(c.command), std::string::npos) << r.error();
    EXPECT_NE(r.error().find(c.named_argument), std::string::npos) << r.error();
  }
  EXPECT_EQ(runs.load(), 0);
}

TEST(CommandRegistry, TextOrNullAcceptsNullAndAbsence) {
  CommandRegistry registry;
  registry.add_sync("analyze_stock", std::tuple{args::text_or_null("context")},
                    [](const CallContext&, std::optional<std::string> context) {
                      return CommandResult(context ? OrderedJson(*context) : OrderedJson("none"));
                    });
  Calls calls(registry);
  // An explicit null and an absent key both reach the handler as an empty optional, but a value of
  // another type, such as 3, is still refused.
  EXPECT_EQ(*calls.call("analyze_stock", Json::parse(R"({"context":null})")), "none");
  EXPECT_EQ(*calls.call("analyze_stock", Json::object()), "none");
  EXPECT_EQ(*calls.call("analyze_stock", Json::parse(R"({"context":"x"})")), "x");
  EXPECT_FALSE(calls.call("analyze_stock", Json::parse(R"({"context":3})")).ok());
}

TEST(CommandRegistry, UnknownNamesAreRejectedExactly) {
  CommandRegistry registry;
  registry.add_sync("db_get", std::tuple{}, [](const CallContext&) { return null_answer(); });
  Calls calls(registry);
  // One character too many, wrong case, one too few, empty, and a trailing blank: near misses must
  // not resolve to db_get. The last call proves that the name itself is registered.
  for (const char* name : {"db_gets", "DB_GET", "db_ge", "", "db_get "}) {
    auto r = calls.call(name, Json::object());
    ASSERT_FALSE(r.ok()) << name;
    EXPECT_NE(r.error().find("not found"), std::string::npos);
  }
  EXPECT_TRUE(calls.call("db_get", Json::object()).ok());
}

TEST(CommandRegistry, AnswersKeepRecordKeyOrderAndErrorTextsPassThrough) {
  CommandRegistry registry;
  registry.add_async("fetch_quotes", std::tuple{}, [](CallContext) -> boost::asio::awaitable<CommandResult> {
    // The pause makes the coroutine suspend, so its answer has to arrive after a resume instead of
    // straight from the first run.
    co_await task::delay(1ms);
    co_return OrderedJson::array({OrderedJson{{"code", "sh600519"}, {"name", "贵州茅台"}, {"price", 1}, {"amount", 2}}});
  });
  registry.add_async("fetch_news", std::tuple{}, [](CallContext) -> boost::asio::awaitable<CommandResult> {
    co_return CommandError("快讯 请求失败: timeout");
  });
  registry.add_sync("db_get", std::tuple{}, [](const CallContext&) -> CommandResult {
    // An escaping exception becomes an error answer with a prefix put before what(), whereas the
    // text of a CommandError comes back unchanged.
    throw std::runtime_error("broken invariant");
  });
  Calls calls(registry);
  EXPECT_EQ(calls.call("fetch_quotes", Json::object())->dump(),
            R"([{"code":"sh600519","name":"贵州茅台","price":1,"amount":2}])");
  EXPECT_EQ(calls.call("fetch_news", Json::object()).error(), "快讯 请求失败: timeout");
  auto thrown = calls.call("db_get", Json::object());
  ASSERT_FALSE(thrown.ok());
  EXPECT_EQ(thrown.error(), "内部错误: broken invariant");
}

TEST(CommandRegistry, HandlersSeeTheCallingWindow) {
  CommandRegistry registry;
  registry.add_sync("which_window", std::tuple{},
                    [](const CallContext& ctx) { return CommandResult(OrderedJson(std::string(window_name(ctx.window)))); });
  Calls calls(registry);
  EXPECT_EQ(*calls.call("which_window", Json::object(), WindowLabel::band), "band");
  EXPECT_EQ(*calls.call("which_window", Json::object(), WindowLabel::main), "main");
}

}  // namespace
}  // namespace kitefin
