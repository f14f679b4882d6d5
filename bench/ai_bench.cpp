// Throughput of reading model answers: a 1 MB server-sent-event stream cut into network-sized
// pieces, and the object salvage of a 200 KB answer cut off mid-array.
#include <benchmark/benchmark.h>

#include <string>

#include <nlohmann/json.hpp>

#include "ai/json_extract.h"
#include "ai/sse.h"

namespace {

// The size is checked before each event is added, so the stream ends slightly above the requested
// bytes, and the [DONE] event comes on top.
std::string sse_stream(std::size_t bytes) {
  std::string out;
  int i = 0;
  while (out.size() < bytes) {
    const nlohmann::json event{{"id", "chatcmpl-1"},
                               {"object", "chat.completion.chunk"},
                               {"choices", {{{"index", 0}, {"delta", {{"content", "产业链第" + std::to_string(i++) + "层"}}}}}}};
    out += "data: " + event.dump() + "\n\n";
    // The event above has already advanced i, so the first comment line follows the fiftieth
    // event. In server-sent events a line starting with a colon carries no data.
    if (i % 50 == 0) out += ": keep-alive\n\n";
  }
  return out + "data: [DONE]\n\n";
}

// The array is never closed and its last object stops inside a string, so a plain JSON parse of
// the whole cannot succeed. The braces, brackets and escaped quotes inside the string values would
// mislead a scan that counts brackets without tracking strings.
std::string truncated_array(std::size_t bytes) {
  std::string out = "好的，以下是推荐：\n```json\n[";
  int i = 0;
  while (out.size() < bytes) {
    const nlohmann::json pick{{"code", "sz" + std::to_string(300000 + i)},
                              {"name", "名称{" + std::to_string(i) + "}"},
                              {"score", 80},
                              {"reason", "「产业链位置」上游 \"卡点\" {稀缺} [认证周期] 下游……"}};
    out += (i++ ? "," : "") + pick.dump();
  }
  return out + R"(,{"code":"sh600519","reason":"被截断的)";
}

void BM_SseParse1MB(benchmark::State& state) {
  const std::string stream = sse_stream(1 << 20);
  const std::size_t piece = 16 * 1024;  // what curl typically hands over at once
  for (auto _ : state) {
    kitefin::ai::SseParser parser;
    std::size_t text = 0;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
      // Pieces are cut by size alone and can end inside a line, so the parser has to carry the
      // rest into the next feed.
      parser.feed(std::string_view(stream).substr(at, piece), [&](std::string t) { text += t.size(); });
    }
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_SseParse1MB)->Unit(benchmark::kMillisecond);

void BM_SalvageTruncated200KB(benchmark::State& state) {
  const std::string answer = truncated_array(200 * 1024);
  for (auto _ : state) {
    auto value = kitefin::ai::extract_json_array(answer);
    // Without this check a parser that gave up at once would show up as a fast one.
    if (!value.ok() || value->empty()) state.SkipWithError("salvage failed");
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * answer.size()));
}
BENCHMARK(BM_SalvageTruncated200KB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
