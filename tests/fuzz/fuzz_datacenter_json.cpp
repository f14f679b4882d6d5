// Eastmoney data-center answers: any text through the envelope reader and every report parser.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "extra/eastmoney_json.h"
#include "extra/reports_parser.h"

namespace {

// Records go to the pages as JSON: dumping with the strict handler also proves the texts are UTF-8.
template <class T>
void dump(const kitefin::Result<T>& result) {
  if (result) (void)kitefin::extra::to_json(*result).dump();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto answer = kitefin::extra::read_datacenter(text)) {
    for (const auto& row : answer->rows)
      (void)kitefin::extra::datacenter_date(row);
  }
  dump(kitefin::extra::parse_dividends(text));
  dump(kitefin::extra::parse_financials(text));
  dump(kitefin::extra::parse_margin(text));
  dump(kitefin::extra::parse_billboard(text));
  return 0;
}
