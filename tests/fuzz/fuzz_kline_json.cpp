// The three K-line answers: any text through each provider's parser.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kline/kline_parser.h"
#include "net/text_decode.h"

// Decodes once and gives the same text to all three parsers. dump() with its default handler
// throws on invalid UTF-8, so a parser that lets bad bytes through ends the run as a crash.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = kitefin::net::decode_body(
      std::string_view(reinterpret_cast<const char*>(data), size), "application/json");
  (void)kitefin::kline::to_json(kitefin::kline::parse_eastmoney_kline(text)).dump();
  (void)kitefin::kline::to_json(kitefin::kline::parse_tencent_kline(text, "sh600519")).dump();
  (void)kitefin::kline::to_json(kitefin::kline::parse_sina_kline(text)).dump();
  return 0;
}
