// Decoding and parsing of full quote answers: 500 symbols from Sina (GBK text) and 500 items
// from Eastmoney (JSON), the sizes a long watchlist or candidate scan produces.
#include <benchmark/benchmark.h>

#include "fixtures/quote_fixtures.h"
#include "net/text_decode.h"
#include "sources/eastmoney/eastmoney_parser.h"
#include "sources/sina/sina_parser.h"

namespace {

constexpr int kSymbols = 500;

void SinaDecodeAndParse(benchmark::State& state) {
  const std::string body = kitefin::testing::sina_gbk_answer(kSymbols);
  for (auto _ : state) {
    auto quotes = kitefin::sina::parse_quote_lines(kitefin::net::decode_bom_or_gbk(body));
    benchmark::DoNotOptimize(quotes);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
  state.counters["bytes_per_answer"] = static_cast<double>(body.size());
}
BENCHMARK(SinaDecodeAndParse)->Unit(benchmark::kMicrosecond);

void EastmoneyDecodeAndParse(benchmark::State& state) {
  const std::string body = kitefin::testing::eastmoney_answer(kSymbols);
  for (auto _ : state) {
    auto quotes = kitefin::eastmoney::parse_ulist(kitefin::net::decode_body(body, "application/json; charset=utf-8"));
    benchmark::DoNotOptimize(quotes);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
  state.counters["bytes_per_answer"] = static_cast<double>(body.size());
}
BENCHMARK(EastmoneyDecodeAndParse)->Unit(benchmark::kMicrosecond);

// The decoding step alone, to see where the Sina time goes.
void SinaDecodeOnly(benchmark::State& state) {
  const std::string body = kitefin::testing::sina_gbk_answer(kSymbols);
  for (auto _ : state) benchmark::DoNotOptimize(kitefin::net::decode_bom_or_gbk(body));
}
BENCHMARK(SinaDecodeOnly)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
