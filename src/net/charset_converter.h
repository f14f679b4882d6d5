#pragma once
// Legacy encodings and UTF-16 to UTF-8 through the platform's converter: iconv on Linux, the
// code-page functions on Windows. Charsets are named as iconv names them (GB18030, UTF-16LE, BIG5…).

#include <string>
#include <string_view>

namespace kitefin::net {

inline constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

bool charset_supported(const std::string& charset);

// Appends the UTF-8 form of `in` to `out`. A sequence that does not decode becomes U+FFFD and
// decoding resumes `unit` bytes later (1 for byte encodings, 2 for UTF-16). The charset must
// be supported.
void convert_charset(const std::string& charset, std::string_view in, std::string& out, std::size_t unit);

}  // namespace kitefin::net
