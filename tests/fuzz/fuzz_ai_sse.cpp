// A streamed model answer, cut into pieces where the input says.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ai/sse.h"
#include "ai/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte chooses the piece length, the rest is the stream.
  const std::size_t piece = 1 + data[0] % 64;
  const std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);
  kitefin::ai::SseParser in_pieces;
  kitefin::ai::SseParser whole;
  std::string a, b;
  for (std::size_t at = 0; at < stream.size(); at += piece) {
    in_pieces.feed(stream.substr(at, piece), [&](std::string t) { a += t; });
  }
  whole.feed(stream, [&](std::string t) { b += t; });
  if (a != b || in_pieces.done() != whole.done()) __builtin_trap();  // cutting must not change anything
  if (kitefin::ai::valid_utf8(a) != a) __builtin_trap();             // pieces are always valid text
  return 0;
}
