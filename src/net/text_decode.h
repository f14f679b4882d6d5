#pragma once
// Provider bodies to UTF-8 text. Decoding never fails: malformed input becomes U+FFFD.

#include <string>
#include <string_view>

namespace kitefin::net {

// The `charset` parameter of a Content-Type value, lower-cased and unquoted; "" when absent.
std::string charset_parameter(std::string_view content_type);

// Decodes by the byte-order mark if there is one, else by the charset of `content_type`;
// an absent or unknown charset means UTF-8.
std::string decode_body(std::string_view bytes, std::string_view content_type);

// Sina's rule: a byte-order mark decides, otherwise GBK; Content-Type is not consulted.
std::string decode_bom_or_gbk(std::string_view bytes);

}  // namespace kitefin::net
