// Sina's quote list: any bytes, decoded by its own rule, then parsed line by line.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "net/text_decode.h"
#include "sources/sina/sina_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)kitefin::sina::parse_quote_lines(bytes);  // undecoded bytes must not trip the parser either
  const auto quotes = kitefin::sina::parse_quote_lines(kitefin::net::decode_bom_or_gbk(bytes));
  // Serialising throws on invalid UTF-8: every decoded name must be valid.
  (void)kitefin::quote::to_json(quotes).dump();
  return 0;
}
