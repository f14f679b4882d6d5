// Free model text that should hold a JSON array (or object).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ai/json_extract.h"
#include "ai/protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto array = kitefin::ai::extract_json_array(text);
  if (array.ok() && !array->is_array()) __builtin_trap();
  auto object = kitefin::ai::extract_json_object(text);
  if (!object.ok()) (void)nlohmann::json(object.error()).dump();  // error texts are valid UTF-8
  (void)nlohmann::json(kitefin::ai::describe_http_error(500, text)).dump();
  return 0;
}
