// What the bridge, the dispatch and the parsing add to a provider round trip: `fetch_quotes`
// (500 Sina symbols, GBK) and `fetch_kline` (300 Eastmoney bars) called through the browser-mode
// bridge against a loopback fake provider, versus a plain GET of the same fake answer on a fresh
// connection (how the fetcher itself asks), in the same run.
//   build/bench/provider_roundtrip [calls-per-case]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include "app/quote_sources.h"
#include "fixtures/fake_server.h"
#include "fixtures/providers.h"
#include "fixtures/quote_fixtures.h"
#include "fixtures/run_task.h"
#include "kline/kline_commands.h"
#include "lib/command/dispatcher.h"
#include "net/http_client.h"
#include "quote/quote_commands.h"
#include "shell/serve/bridge_server.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using Clock = std::chrono::steady_clock;
using namespace kitefin;

namespace {

constexpr int kSymbols = 500;
constexpr int kBars = 300;

std::string eastmoney_kline_answer() {
  std::string rows;
  for (int i = 0; i < kBars; ++i) {
    if (i > 0) rows += ',';
    // Division and remainder run left to right: 28 bars fill a month, then the month advances. Bar
    // 0 is 2025-1-1, without zero padding, and bar 299 is 2025-11-20 (299 / 28 = 10, 299 % 28 =
    // 19), so the dates neither repeat nor go back.
    rows += "\"2025-" + std::to_string(1 + i / 28 % 12) + "-" + std::to_string(1 + i % 28) +
            ",1710.00,1720.50,1725.00,1705.00,31234,5361234567.00,0.25\"";
  }
  return R"({"rc":0,"data":{"code":"600519","market":1,"name":"贵州茅台","klines":[)" + rows + "]}}";
}

// Returns the upper middle sample: with 300 calls that is index 150 of the sorted times. calls
// must be at least 1 for a middle sample to exist. The median keeps a few slow outliers from
// shifting the figure.
double median_us(const std::function<void()>& call, int calls) {
  std::vector<double> times;
  times.reserve(static_cast<std::size_t>(calls));
  call();  // warm-up
  for (int i = 0; i < calls; ++i) {
    const auto t0 = Clock::now();
    call();
    times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// A failure is only printed and the call still counts in the timing, so a surprising raw figure
// should be read together with stderr.
void raw_get(const std::string& url) {
  net::HttpRequest request;
  request.url = url;
  auto outcome = testing::run_task(net::http_get(std::move(request)));
  if (!outcome.ok()) std::fprintf(stderr, "raw GET failed: %s\n", outcome.failure.description.c_str());
}

class BridgeClient {
 public:
  BridgeClient(unsigned short port, std::string token) : port_(port), token_(std::move(token)), stream_(io_) {
    stream_.connect(asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), port));
  }

  // Blocks until the answer is read in full, so one client has one request open at a time. The
  // HTTP status is not looked at; callers judge the body, as expect_ok does.
  std::string call(const std::string& command, const std::string& body) {
    http::request<http::string_body> req{http::verb::post, "/ipc/" + command, 11};
    req.set(http::field::host, "127.0.0.1:" + std::to_string(port_));
    req.set(http::field::authorization, "Bearer " + token_);
    req.body() = body;
    req.keep_alive(true);
    req.prepare_payload();
    http::write(stream_, req);
    http::response<http::string_body> res;
    http::read(stream_, buffer_, res);
    return res.body();
  }

 private:
  unsigned short port_;
  std::string token_;
  // Declared before stream_, which is constructed from it: members are initialised in declaration
  // order and destroyed in reverse.
  asio::io_context io_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
};

void expect_ok(const std::string& answer, const char* what) {
  // rfind with position 0 can match only at the start, so a long answer is not searched. At most
  // 200 bytes of a wrong answer are printed.
  if (answer.rfind("{\"ok\":", 0) != 0) std::fprintf(stderr, "%s answered: %.200s\n", what, answer.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::stoi(argv[1]) : 300;

  testing::FakeServer provider;
  provider.route("/list=*", testing::FakeResponse::text(testing::sina_gbk_answer(kSymbols)));
  provider.route("/api/qt/stock/kline/get", testing::FakeResponse::json(eastmoney_kline_answer()));
  const auto providers = testing::providers_at(provider);

  CommandRegistry registry;
  quote::register_quote_commands(registry, make_quote_sources(providers), providers);
  kline::register_kline_commands(registry, providers);
  asio::io_context main_loop(1);
  auto work = asio::make_work_guard(main_loop);
  std::thread main_thread([&] { main_loop.run(); });
  Runtime runtime;
  Dispatcher dispatcher(registry, runtime, [&](std::function<void()> w) { asio::post(main_loop, std::move(w)); },
                        nullptr);
  EventHub events;
  BridgeServer server(runtime.context(), dispatcher, events, {});
  if (!server.start()) return 1;
  BridgeClient client(server.port(), server.token());

  nlohmann::json codes = nlohmann::json::array();
  std::string sina_path = "/list=";
  for (int i = 0; i < kSymbols; ++i) {
    char code[16];
    // Gives sh600000, sz600001, sh600002 and so on: eight characters and the terminator, which fit
    // the buffer. The raw path is built from the same codes, so both requests name the same
    // symbols.
    std::snprintf(code, sizeof code, "%s%06d", i % 2 ? "sz" : "sh", 600000 + i);
    codes.push_back(code);
    sina_path += (i ? "," : "") + std::string(code);
  }
  const std::string quotes_body = nlohmann::json{{"source", "sina"}, {"codes", codes}}.dump();
  const std::string kline_body = R"({"code":"sh600519","period":"day","count":300})";
  // Checked once up front, because the timed lambdas below discard their answers.
  expect_ok(client.call("fetch_quotes", quotes_body), "fetch_quotes");
  expect_ok(client.call("fetch_kline", kline_body), "fetch_kline");

  struct Case {
    const char* name;
    std::function<void()> bridge;
    std::string raw_url;
  };
  const Case cases[] = {
      {"fetch_quotes sina x500", [&] { client.call("fetch_quotes", quotes_body); }, provider.origin() + sina_path},
      {"fetch_kline em x300", [&] { client.call("fetch_kline", kline_body); },
       provider.origin() + "/api/qt/stock/kline/get?secid=1.600519"},
  };
  std::printf("%-24s %12s %12s %10s\n", "case", "raw p50 µs", "bridge p50", "overhead");
  for (const auto& c : cases) {
    const double raw = median_us([&] { raw_get(c.raw_url); }, calls);
    const double bridged = median_us(c.bridge, calls);
    // With a raw median of 200 µs and a bridged one of 250 µs this prints 25%; a negative figure
    // means the bridge was faster.
    std::printf("%-24s %12.0f %12.0f %9.0f%%\n", c.name, raw, bridged, (bridged / raw - 1) * 100);
  }

  server.stop();
  runtime.stop();
  work.reset();
  main_thread.join();
  return 0;
}
