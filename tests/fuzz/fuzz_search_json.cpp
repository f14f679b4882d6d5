// Eastmoney's search suggestions, and the form encoding of the keyword.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "net/text_decode.h"
#include "quote/search_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto hits = kitefin::quote::parse_search_hits(kitefin::net::decode_body(bytes, "application/json"));
  // The hit limit is a promise of the parser. The trap makes a longer list a crash, which the
  // fuzzer would otherwise not notice because nothing is read out of bounds.
  if (hits.size() > kitefin::quote::kMaxSearchHits) __builtin_trap();
  (void)kitefin::quote::to_json(hits).dump();
  (void)kitefin::quote::suggest_query(bytes, "T");
  return 0;
}
