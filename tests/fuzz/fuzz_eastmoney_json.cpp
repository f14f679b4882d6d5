// Eastmoney's quote list: any text through the lenient JSON reader.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "net/text_decode.h"
#include "sources/eastmoney/eastmoney_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto quotes = kitefin::eastmoney::parse_ulist(kitefin::net::decode_body(bytes, "application/json"));
  (void)kitefin::quote::to_json(quotes).dump();
  return 0;
}
