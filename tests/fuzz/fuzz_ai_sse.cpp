// A streamed model answer, cut into pieces where the input says.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ai/sse.h"
#include "lib/base/text.h"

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
  if (kitefin::valid_utf8(a) != a) __builtin_trap();             // pieces are always valid text
  // The streaming reader agrees with reading the whole document.
  std::string reference;
  auto doc = nlohmann::json::parse(stream, nullptr, false);
  if (doc.is_object() && doc.contains("choices") && doc["choices"].is_array() && !doc["choices"].empty() &&
      doc["choices"][0].is_object() && doc["choices"][0].contains("delta") && doc["choices"][0]["delta"].is_object() &&
      doc["choices"][0]["delta"].contains("content") && doc["choices"][0]["delta"]["content"].is_string()) {
    reference = doc["choices"][0]["delta"]["content"].get<std::string>();
  }
  if (kitefin::ai::delta_content(stream) != reference) __builtin_trap();
  return 0;
}
