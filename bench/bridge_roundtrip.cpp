// Round trip through the browser-mode bridge: `db_get` against a real store versus a static
// asset from the same server, with 1, 8 and 64 concurrent keep-alive clients.
//   build/bench/bridge_roundtrip [seconds-per-case]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "lib/command/core_commands.h"
#include "lib/command/dispatcher.h"
#include "lib/store/kv_store.h"
#include "shell/serve/bridge_server.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using Clock = std::chrono::steady_clock;
using namespace kitefin;

struct Figures {
  double calls_per_second;
  double p50_us;
  double p99_us;
};

// Runs a closed loop: each client sends its next request only after reading the previous answer in
// full, so at most `clients` requests are in flight. Percentiles come from the merged samples of
// all clients, not from averages per client.
Figures measure(unsigned short port, const std::string& token, bool command, int clients, double seconds) {
  // Sized before the first thread starts and never resized after, and each thread appends only to
  // its own inner vector, so no lock is needed. The merge waits for the joins.
  std::vector<std::vector<double>> latencies(static_cast<std::size_t>(clients));
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      asio::io_context io;
      beast::tcp_stream stream(io);
      stream.connect(asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), port));
      http::request<http::string_body> req{command ? http::verb::post : http::verb::get,
                                           command ? "/ipc/db_get" : "/band.html", 11};
      req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
      if (command) {
        req.set(http::field::authorization, "Bearer " + token);
        req.body() = R"({"key":"settings"})";
      }
      req.keep_alive(true);
      // Derives Content-Length from the body, so it has to follow the body assignment. The
      // finished request is then sent unchanged in each round.
      req.prepare_payload();
      // Kept for the life of the connection, because a read may take in bytes beyond the current
      // message and the next read must find them here.
      beast::flat_buffer buffer;
      while (!stop.load(std::memory_order_relaxed)) {
        const auto t0 = Clock::now();
        http::write(stream, req);
        http::response<http::string_body> res;
        http::read(stream, buffer, res);
        latencies[static_cast<std::size_t>(c)].push_back(
            std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  for (auto& t : threads) t.join();
  std::vector<double> all;
  for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
  std::sort(all.begin(), all.end());
  // Takes the sample at the truncated rank: with 10 samples, 0.50 gives 0.5 * 9 = 4.5 and so index
  // 4, the fifth smallest. No samples give 0 instead of an index into nothing.
  auto pct = [&](double p) { return all.empty() ? 0.0 : all[static_cast<std::size_t>(p * static_cast<double>(all.size() - 1))]; };
  return {static_cast<double>(all.size()) / seconds, pct(0.50), pct(0.99)};
}

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::stod(argv[1]) : 3.0;
  const auto dir = std::filesystem::temp_directory_path() / ("kitefin-bench-" + std::to_string(::getpid()));
  auto store = KvStore::open(dir);
  if (!store) {
    std::fprintf(stderr, "%s\n", store.error().c_str());
    return 1;
  }
  (void)(*store)->set("settings", R"({"source":"sina","interval":10,"theme":"auto","glass":false})");

  CommandRegistry registry;
  register_store_commands(registry);
  asio::io_context main_loop(1);
  // Without the guard run() would return as soon as the loop had nothing queued, and work posted
  // later by the dispatcher would never run.
  auto work = asio::make_work_guard(main_loop);
  std::thread main_thread([&] { main_loop.run(); });
  Runtime runtime;
  Dispatcher dispatcher(registry, runtime, [&](std::function<void()> w) { asio::post(main_loop, std::move(w)); },
                        store->get());
  EventHub events;
  BridgeServer server(runtime.context(), dispatcher, events, {});
  if (!server.start()) return 1;

  std::printf("%-8s %-10s %12s %10s %10s\n", "clients", "request", "calls/s", "p50 µs", "p99 µs");
  for (int clients : {1, 8, 64}) {
    const Figures asset = measure(server.port(), server.token(), false, clients, seconds);
    const Figures db = measure(server.port(), server.token(), true, clients, seconds);
    std::printf("%-8d %-10s %12.0f %10.1f %10.1f\n", clients, "asset", asset.calls_per_second, asset.p50_us, asset.p99_us);
    std::printf("%-8d %-10s %12.0f %10.1f %10.1f   p50 ratio db_get/asset = %.2f\n", clients, "db_get",
                db.calls_per_second, db.p50_us, db.p99_us, db.p50_us / asset.p50_us);
  }
  // The guard is released before the join, since run() returns only once it is gone; the directory
  // is removed after main_thread has ended.
  server.stop();
  runtime.stop();
  work.reset();
  main_thread.join();
  std::filesystem::remove_all(dir);
  return 0;
}
