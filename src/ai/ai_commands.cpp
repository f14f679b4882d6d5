/*
 * Connects the AI commands to the functions that do the work. A registered lambda receives the
 * parsed arguments and hands them, with a shared set of services, to a coroutine, which resolves
 * key, base URL and model into a config, awaits the matching function and converts its result into
 * a command result. A config that cannot be resolved ends the call before that function is
 * reached. The services are built once at registration, and the calls share them as const.
 */
#include "ai/ai_commands.h"

#include "ai/analyze.h"
#include "ai/ask.h"
#include "ai/news_ai.h"
#include "ai/predict.h"
#include "ai/recommend.h"

namespace kitefin::ai {

namespace asio = boost::asio;
using std::optional;
using std::string;

namespace {

// Held through a shared_ptr that the registered lambdas and each running coroutine copy, so it
// lives until the last of them is gone. The event hub is the exception: client keeps only a
// reference to it.
struct AiServices {
  AiServices(EventHub& events, AiClient::Options options, std::shared_ptr<StockDataSource> source, string base)
      : client(events, options), data(std::move(source)), default_base(std::move(base)) {}
  AiClient client;
  std::shared_ptr<StockDataSource> data;
  string default_base;
};
using Services = std::shared_ptr<const AiServices>;

// The order here is the order of the first handler parameters after CallContext; base and model
// have the same type, so swapping them would still compile.
auto settings_args() { return std::tuple{args::text("key"), args::text_or_null("baseUrl"), args::text_or_null("model")}; }

CommandResult as_command_result(Result<OrderedJson> result) {
  if (!result) return CommandError(result.error());
  return std::move(result).value();
}

// Parameters are taken by value because the lambda that starts the coroutine can return while it
// is still running, and references to the lambda's locals would then dangle. config stays in the
// coroutine frame, so it can be passed on by reference.
asio::awaitable<CommandResult> run_analyze(Services s, string key, optional<string> base, optional<string> model,
                                           AnalysisRequest request) {
  auto config = resolve_config(key, base, model, s->default_base);
  if (!config) co_return CommandError(config.error());
  co_return as_command_result(co_await analyze_stock(s->client, *config, std::move(request)));
}

asio::awaitable<CommandResult> run_predict(Services s, string key, optional<string> base, optional<string> model,
                                           string name, string code, string context) {
  auto config = resolve_config(key, base, model, s->default_base);
  if (!config) co_return CommandError(config.error());
  co_return as_command_result(co_await predict_kline(s->client, *config, name, code, context));
}

asio::awaitable<CommandResult> run_recommend(Services s, string key, optional<string> base, optional<string> model,
                                             string context) {
  auto config = resolve_config(key, base, model, s->default_base);
  if (!config) co_return CommandError(config.error());
  co_return as_command_result(co_await ai_recommend(s->client, *s->data, *config, context));
}

asio::awaitable<CommandResult> run_classify(Services s, string key, optional<string> base, optional<string> model,
                                            std::vector<string> titles) {
  // Answers an empty list before the settings are looked at, so this case needs no key and sends
  // no request.
  if (titles.empty()) co_return OrderedJson::array();
  auto config = resolve_config(key, base, model, s->default_base);
  if (!config) co_return CommandError(config.error());
  co_return as_command_result(co_await classify_news(s->client, *config, std::move(titles)));
}

asio::awaitable<CommandResult> run_explain(Services s, string key, optional<string> base, optional<string> model,
                                           double score, string label, string detail) {
  auto config = resolve_config(key, base, model, s->default_base);
  if (!config) co_return CommandError(config.error());
  co_return as_command_result(co_await explain_sentiment(s->client, *config, score, label, detail));
}

asio::awaitable<CommandResult> run_ask(Services s, string key, optional<string> base, optional<string> model,
                                       string question, Json history, optional<string> mode) {
  auto config = resolve_config(key, base, model, s->default_base);
  if (!config) co_return CommandError(config.error());
  co_return as_command_result(co_await ask_ai(s->client, *config, question, std::move(history), mode));
}

// Puts the three shared settings ahead of a command's own arguments: for ai_recommend the result
// is key, baseUrl, model, context.
template <class... More>
auto with_settings(More... more) {
  return std::tuple_cat(settings_args(), std::tuple{more...});
}

}  // namespace

void register_ai_commands(CommandRegistry& registry, const ProviderConfig& providers, EventHub& events,
                          std::shared_ptr<StockDataSource> data, AiClient::Options options) {
  // The default base is read once here, so a later change in providers does not reach the
  // commands.
  Services s = std::make_shared<const AiServices>(events, options, std::move(data), providers.origin("ai_default"));

  registry.add_async("analyze_stock",
                     with_settings(args::text("name"), args::text("code"), args::number("price"),
                                   args::number("changePct"), args::text_or_null("context"), args::text_or_null("mode")),
                     [s](CallContext, string key, optional<string> base, optional<string> model, string name,
                         string code, double price, double change_pct, optional<string> context, optional<string> mode) {
                       // Filled by position: name and code share a type, as do price and
                       // change_pct, so their order has to match what AnalysisRequest expects.
                       return run_analyze(s, key, base, model,
                                          AnalysisRequest{name, code, price, change_pct, context, mode});
                     });
  registry.add_async("predict_kline", with_settings(args::text("name"), args::text("code"), args::text("context")),
                     [s](CallContext, string key, optional<string> base, optional<string> model, string name,
                         string code, string context) { return run_predict(s, key, base, model, name, code, context); });
  registry.add_async("ai_recommend", with_settings(args::text("context")),
                     [s](CallContext, string key, optional<string> base, optional<string> model, string context) {
                       return run_recommend(s, key, base, model, context);
                     });
  registry.add_async("classify_news", with_settings(args::texts("titles")),
                     [s](CallContext, string key, optional<string> base, optional<string> model,
                         std::vector<string> titles) { return run_classify(s, key, base, model, std::move(titles)); });
  registry.add_async("explain_sentiment",
                     with_settings(args::number("score"), args::text("label"), args::text("detail")),
                     [s](CallContext, string key, optional<string> base, optional<string> model, double score,
                         string label, string detail) { return run_explain(s, key, base, model, score, label, detail); });
  registry.add_async("ask_ai", with_settings(args::text("question"), args::any("history"), args::text_or_null("mode")),
                     [s](CallContext, string key, optional<string> base, optional<string> model, string question,
                         Json history, optional<string> mode) {
                       // args::any leaves the shape of the value open, so the list is checked
                       // here: null or an object is refused, an empty list passes. The lambda is
                       // not itself a coroutine, so ready wraps the error to give both returns the
                       // same awaitable type.
                       if (!history.is_array()) {
                         return detail::ready(CommandError("命令 ask_ai 的参数 history 类型错误：应为消息列表"));
                       }
                       return run_ask(s, key, base, model, question, std::move(history), mode);
                     });
}

}  // namespace kitefin::ai
