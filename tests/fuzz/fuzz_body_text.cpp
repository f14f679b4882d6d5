// Body decoding under every charset label we know and some we do not: output is valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "net/text_decode.h"

namespace {

constexpr std::string_view kContentTypes[] = {
    "",
    "text/plain",
    "text/plain; charset=utf-8",
    "text/plain; charset=GBK",
    "text/html; charset=\"gb18030\"",
    "application/json; charset=utf-16le",
    "application/json; charset=UTF-16BE",
    "text/plain; charset=big5",
    "text/plain; charset=shift_jis",
    "text/plain; charset=iso-8859-1",
    "text/plain; charset=x-unknown",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto& content_type = kContentTypes[data[0] % std::size(kContentTypes)];
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  // dump() throws on invalid UTF-8, which the fuzzer reports as a crash.
  (void)nlohmann::json(kitefin::net::decode_body(bytes, content_type)).dump();
  (void)nlohmann::json(kitefin::net::decode_bom_or_gbk(bytes)).dump();
  (void)kitefin::net::charset_parameter(bytes);
  return 0;
}
