// Parsing a 200-row data-center answer (margin and billboard rows as the provider sends them,
// about fifteen members each). The commands ask for at most eight rows; 200 bounds a provider
// that ignores pageSize.
#include <benchmark/benchmark.h>

#include <string>

#include "extra/reports_parser.h"

namespace {

constexpr int kRows = 200;

// The literal 0 before a month of 1 to 9 and days of 10 to 27 keep each date at a fixed width.
// Dates repeat every 18 rows, so rows 0 and 18 are both 2025-01-10.
std::string day(int i) {
  return "2025-0" + std::to_string(1 + i % 9) + "-" + std::to_string(10 + i % 18) + " 00:00:00";
}

// The count of 200 is literal text and does not follow kRows, so the two have to be changed
// together.
std::string envelope(const std::string& rows) {
  return R"({"version":"f2a1c0","result":{"pages":1,"data":[)" + rows +
         R"(],"count":200},"success":true,"message":"ok","code":0})";
}

std::string margin_answer() {
  std::string rows;
  for (int i = 0; i < kRows; ++i) {
    if (i > 0) rows += ',';
    // Quoted and bare numbers are mixed, so the parser has to accept both. The figures agree with
    // each other: RZRQYE is RZYE plus RQYE, and RZJME is RZMRE minus RZCHE, here -1234567.89.
    rows += R"({"DATE":")" + day(i) +
            R"(","MARKET":"深交所主板","SCODE":"000001","SECNAME":"平安银行","RZYE":5012345678.5,"RQYE":"61234567",)"
            R"("RZRQYE":5073580245.5,"RQYL":5123400,"RZJME":-1234567.89,"RZMRE":312345678.1,"RZCHE":313580245.99,)"
            R"("RQMCL":120000,"RQCHL":98000,"SPJ":11.95,"ZDF":-0.83,"RZYEZB":2.11})";
  }
  return envelope(rows);
}

std::string billboard_answer() {
  std::string rows;
  for (int i = 0; i < kRows; ++i) {
    if (i > 0) rows += ',';
    // BILLBOARD_NET_AMT is the buy amount minus the sell amount and BILLBOARD_DEAL_AMT is their
    // sum; of these four only the buy amount is quoted.
    rows +=
        R"({"SECURITY_CODE":"000001","SECUCODE":"000001.SZ","SECURITY_NAME_ABBR":"平安银行","TRADE_DATE":")" + day(i) +
        R"(","EXPLANATION":"日涨幅偏离值达到7%的前5只证券","CLOSE_PRICE":11.95,"CHANGE_RATE":9.98,)"
        R"("BILLBOARD_NET_AMT":123456789.12,"BILLBOARD_BUY_AMT":"456789012.34","BILLBOARD_SELL_AMT":333332223.22,)"
        R"("BILLBOARD_DEAL_AMT":790121235.56,"ACCUM_AMOUNT":2345678901.2,"DEAL_NET_RATIO":5.26,"TURNOVERRATE":3.21,)"
        R"("FREE_MARKET_CAP":231234567890.1})";
  }
  return envelope(rows);
}

// The callers pass the parser's row cap as expected, not kRows: 200 rows go in and only the capped
// number may come out.
template <class Parse>
void run(benchmark::State& state, const std::string& body, std::size_t expected, Parse parse) {
  for (auto _ : state) {
    auto rows = parse(body);
    // rows is tested first, as a failed parse has no size to read.
    if (!rows || rows->size() != expected) state.SkipWithError("wrong row count");
    benchmark::DoNotOptimize(rows);
  }
  state.counters["bytes_per_answer"] = static_cast<double>(body.size());
}

void MarginAnswer200(benchmark::State& state) {
  run(state, margin_answer(), kitefin::extra::kMaxMarginDays,
      [](const std::string& b) { return kitefin::extra::parse_margin(b); });
}
BENCHMARK(MarginAnswer200)->Unit(benchmark::kMicrosecond);

void BillboardAnswer200(benchmark::State& state) {
  run(state, billboard_answer(), kitefin::extra::kMaxBillboardEntries,
      [](const std::string& b) { return kitefin::extra::parse_billboard(b); });
}
BENCHMARK(BillboardAnswer200)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
