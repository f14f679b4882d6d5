// Parsing a 300-bar K-line answer (the most fetch_kline ever asks for) from each provider.
#include <benchmark/benchmark.h>

#include <string>

#include "kline/kline_parser.h"

namespace {

constexpr int kBars = 300;

// Months 10 to 12 and days 10 to 27 have two digits without padding. As 18 is a multiple of 3,
// only 18 different dates occur: bars 0 and 18 are both 2023-10-10. The count check in run
// therefore needs parsers that keep repeated dates.
std::string day(int i) { return "2023-" + std::to_string(10 + i % 3) + "-" + std::to_string(10 + i % 18); }

std::string eastmoney_answer() {
  std::string rows;
  for (int i = 0; i < kBars; ++i) {
    if (i > 0) rows += ',';
    // Same prices as the named fields in sina_answer, which shows the order used here: open,
    // close, high, low.
    rows += '"' + day(i) + ",1710.00,1720.50,1725.00,1705.00,31234,5361234567.00,0.25\"";
  }
  return R"({"rc":0,"rt":17,"data":{"code":"600519","market":1,"name":"贵州茅台","klines":[)" + rows + "]}}";
}

std::string tencent_answer() {
  std::string rows;
  for (int i = 0; i < kBars; ++i) {
    if (i > 0) rows += ',';
    rows += R"([")" + day(i) + R"(","1710.000","1720.500","1725.000","1705.000","31234.000"])";
  }
  return R"({"code":0,"msg":"","data":{"sh600519":{"qfqday":[)" + rows + R"(],"qt":{}}}})";
}

std::string sina_answer() {
  std::string rows;
  for (int i = 0; i < kBars; ++i) {
    if (i > 0) rows += ',';
    rows += R"({"day":")" + day(i) +
            R"( 15:00:00","open":"1710.000","high":"1725.000","low":"1705.000","close":"1720.500","volume":"3123400"})";
  }
  return "[" + rows + "]";
}

template <class Parse>
void run(benchmark::State& state, const std::string& body, Parse parse) {
  // The caller builds the body before this loop, so the cost of assembling it stays out of the
  // timing.
  for (auto _ : state) {
    auto bars = parse(body);
    if (bars.size() != kBars) state.SkipWithError("wrong bar count");
    benchmark::DoNotOptimize(bars);
  }
  state.counters["bytes_per_answer"] = static_cast<double>(body.size());
}

void EastmoneyKline300(benchmark::State& state) {
  run(state, eastmoney_answer(), [](const std::string& b) { return kitefin::kline::parse_eastmoney_kline(b); });
}
BENCHMARK(EastmoneyKline300)->Unit(benchmark::kMicrosecond);

void TencentKline300(benchmark::State& state) {
  // The bars sit under a member named after the stock, so the code passed here has to match the
  // one in tencent_answer.
  run(state, tencent_answer(), [](const std::string& b) { return kitefin::kline::parse_tencent_kline(b, "sh600519"); });
}
BENCHMARK(TencentKline300)->Unit(benchmark::kMicrosecond);

void SinaKline300(benchmark::State& state) {
  run(state, sina_answer(), [](const std::string& b) { return kitefin::kline::parse_sina_kline(b); });
}
BENCHMARK(SinaKline300)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
