/*
 * Trims, cuts, counts and formats text that may hold any bytes. Trimming, cutting and counting all
 * step through the text by the length sequence_length returns, where 0 marks a byte that starts no
 * valid sequence. Cutting and counting both take such a byte as one character, which keeps their
 * counts equal. The amount formatters build on fixed, and fill works on raw bytes without
 * decoding.
 */
#include "lib/base/text.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace kitefin {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence at `pos`, or 0 when the byte there starts none.
std::size_t sequence_length(std::string_view s, std::size_t pos, char32_t* code_point = nullptr) {
  // Plain char may be signed, and a byte such as 0xE4 would then be negative and pass the ASCII
  // test below.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) {
    if (code_point) *code_point = lead;
    return 1;
  }
  std::size_t len = 0;
  char32_t cp = 0;
  char32_t min = 0;
  // The lead byte fixes the length, its payload bits and the smallest code point that length may
  // carry. 0xC0 and 0xC1 could only start overlong forms, and bytes above 0xF4 only values past
  // U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) {
    len = 2, cp = lead & 0x1F, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    len = 3, cp = lead & 0x0F, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    len = 4, cp = lead & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (pos + len > s.size()) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    const unsigned char c = byte(pos + i);
    if ((c & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E3 80 80 goes 0x3, 0xC0, 0x3000, the ideographic
    // space.
    cp = (cp << 6) | (c & 0x3F);
  }
  // Refuses overlong forms (E0 80 80 gives 0, below 0x800), surrogates and values out of range.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  if (code_point) *code_point = cp;
  return len;
}

bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Length of the white-space character ending at `end` (exclusive), or 0.
std::size_t space_before(std::string_view s, std::size_t end) {
  // No character accepted by is_space takes more than three bytes. The decoded length must equal
  // `len`, so that the character ends exactly at `end`.
  for (std::size_t len = 1; len <= 3 && len <= end; ++len) {
    char32_t cp = 0;
    if (sequence_length(s, end - len, &cp) == len) return is_space(cp) ? len : 0;
  }
  return 0;
}

}  // namespace

std::string_view trim(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    char32_t cp = 0;
    const std::size_t len = sequence_length(text, begin, &cp);
    // An invalid byte is not white space: it stops the trimming and is kept.
    if (len == 0 || !is_space(cp)) break;
    begin += len;
  }
  std::size_t end = text.size();
  while (end > begin) {
    const std::size_t len = space_before(text, end);
    if (len == 0) break;
    end -= len;
  }
  return text.substr(begin, end - begin);
}

bool is_blank(std::string_view text) { return trim(text).empty(); }

std::string utf8_prefix(std::string_view text, std::size_t count) {
  std::string out;
  std::size_t pos = 0;
  for (std::size_t n = 0; n < count && pos < text.size(); ++n) {
    const std::size_t len = sequence_length(text, pos);
    if (len == 0) {
      out += kReplacement;
      ++pos;
    } else {
      out.append(text.substr(pos, len));
      pos += len;
    }
  }
  return out;
}

// A character takes at least one byte, so the byte count is a limit that never cuts anything off.
std::string valid_utf8(std::string_view text) { return utf8_prefix(text, text.size()); }

std::size_t utf8_length(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < text.size(); ++n) {
    const std::size_t len = sequence_length(text, pos);
    pos += len == 0 ? 1 : len;
  }
  return n;
}

std::string fixed(double value, int decimals, bool with_sign) {
  char buf[512];
  // signbit also sees the sign of negative zero, so "+" never meets a "-" that snprintf prints.
  const int n = std::snprintf(buf, sizeof buf, with_sign && !std::signbit(value) ? "+%.*f" : "%.*f", decimals, value);
  if (n < 0) return {};
  if (static_cast<std::size_t>(n) < sizeof buf) return std::string(buf, static_cast<std::size_t>(n));
  // `n` leaves out the terminating zero, which snprintf still writes; the extra byte makes room
  // for it and is then dropped.
  std::string big(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(big.data(), big.size(), with_sign && !std::signbit(value) ? "+%.*f" : "%.*f", decimals, value);
  big.pop_back();
  return big;
}

std::string format_amount(double yuan) {
  // The unit follows the magnitude, so negative amounts scale alike: -250000000 gives -2.5亿.
  const double magnitude = std::fabs(yuan);
  if (magnitude >= 1e8) return fixed(yuan / 1e8, 1) + "亿";
  if (magnitude >= 1e4) return fixed(yuan / 1e4, 0) + "万";
  return fixed(yuan, 0) + "元";
}

std::string format_signed_amount(double yuan) { return (yuan >= 0 ? "+" : "") + format_amount(yuan); }

std::string fill(std::string_view pattern, std::initializer_list<std::pair<std::string_view, std::string_view>> values) {
  std::string out;
  out.reserve(pattern.size() + 256);
  std::size_t pos = 0;
  while (pos < pattern.size()) {
    bool replaced = false;
    for (const auto& [marker, value] : values) {
      // The first marker listed that matches wins, so a marker that begins another one must come
      // after it. An empty marker would match without moving `pos` and loop forever.
      if (!marker.empty() && pattern.substr(pos, marker.size()) == marker) {
        out.append(value);
        pos += marker.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out.push_back(pattern[pos++]);
  }
  return out;
}

}  // namespace kitefin
