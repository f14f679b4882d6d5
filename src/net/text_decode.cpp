/*
 * Turns raw bytes into UTF-8 in two steps: choose an encoding, then run the decoder for its kind.
 * A byte-order mark outranks everything else and is stripped; without one, decode_body looks up
 * the Content-Type label, while decode_bom_or_gbk settles on GB18030. decode_as sends UTF-8 to the
 * validator written here and other charsets to the converter, with a shortcut for the GBK family
 * that copies ASCII runs directly. The decoders append to an output string passed to them and keep
 * no state between calls.
 */
#include "net/text_decode.h"

#include <algorithm>
#include <array>
#include <optional>

#include "net/charset_converter.h"

namespace kitefin::net {

namespace {

bool is_ascii(unsigned char b) { return b < 0x80; }

char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view trim_blanks(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// Selects the path in decode_as. ascii_compatible marks charsets that may go through
// decode_ascii_compatible, which copies ASCII runs unconverted; other sends the whole input to the
// converter.
enum class Kind { utf8, utf16le, utf16be, ascii_compatible, other };

struct Encoding {
  Kind kind;
  // The name given to the converter; unused for Kind::utf8, because decode_as tests the kind
  // first.
  std::string charset;
};

// Matches exactly, so the label must already be trimmed and lower-case, as charset_parameter
// returns it. An unknown label gives nullopt, which decode_body turns into UTF-8.
std::optional<Encoding> encoding_for_label(std::string_view label) {
  struct Known {
    std::string_view label;
    Kind kind;
    std::string_view charset;
  };
  // GBK and its relatives decode as GB18030, their common superset (as browsers do).
  static constexpr std::array<Known, 22> known{{
      {"utf-8", Kind::utf8, ""},
      {"utf8", Kind::utf8, ""},
      {"unicode-1-1-utf-8", Kind::utf8, ""},
      {"gbk", Kind::ascii_compatible, "GB18030"},
      {"gb2312", Kind::ascii_compatible, "GB18030"},
      {"gb18030", Kind::ascii_compatible, "GB18030"},
      {"x-gbk", Kind::ascii_compatible, "GB18030"},
      {"cp936", Kind::ascii_compatible, "GB18030"},
      {"csgb2312", Kind::ascii_compatible, "GB18030"},
      {"utf-16le", Kind::utf16le, "UTF-16LE"},
      {"utf-16", Kind::utf16le, "UTF-16LE"},
      {"utf-16be", Kind::utf16be, "UTF-16BE"},
      {"big5", Kind::other, "BIG5"},
      {"big5-hkscs", Kind::other, "BIG5-HKSCS"},
      {"iso-8859-1", Kind::other, "WINDOWS-1252"},
      {"latin1", Kind::other, "WINDOWS-1252"},
      {"us-ascii", Kind::other, "WINDOWS-1252"},
      {"ascii", Kind::other, "WINDOWS-1252"},
      {"windows-1252", Kind::other, "WINDOWS-1252"},
      {"shift_jis", Kind::other, "SHIFT_JIS"},
      {"euc-jp", Kind::other, "EUC-JP"},
      {"euc-kr", Kind::other, "EUC-KR"},
  }};
  for (const auto& k : known) {
    if (k.label == label) return Encoding{k.kind, std::string(k.charset)};
  }
  return std::nullopt;
}

void decode_utf8(std::string_view in, std::string& out) {
  const auto* s = reinterpret_cast<const unsigned char*>(in.data());
  const std::size_t n = in.size();
  std::size_t i = 0;
  while (i < n) {
    std::size_t run = i;
    while (run < n && is_ascii(s[run])) ++run;
    out.append(in.substr(i, run - i));
    i = run;
    if (i >= n) break;

    const unsigned char lead = s[i];
    int need = 0;
    // Bounds of the first continuation byte; later ones use 80 to BF. E0 and F0 raise the low
    // bound to refuse overlong forms, ED lowers the high one to refuse surrogates, and F4 lowers
    // it to stay within U+10FFFF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      need = 2;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      need = 3;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      // Stray continuation bytes, C0, C1 and F5 to FF cannot begin a sequence, so each costs one
      // replacement.
      out.append(kReplacement);
      ++i;
      continue;
    }
    // Maximal subpart: a bad continuation byte is not consumed with the broken sequence.
    std::size_t j = i + 1;
    bool whole = true;
    for (int k = 0; k < need; ++k, ++j) {
      if (j >= n || s[j] < (k == 0 ? low : 0x80) || s[j] > (k == 0 ? high : 0xBF)) {
        whole = false;
        break;
      }
    }
    if (whole) {
      out.append(in.substr(i, j - i));
    } else {
      out.append(kReplacement);
    }
    // After a break, j still points at the offending byte: E4 BD 41 gives one replacement, and 41
    // is then read afresh as "A". Since j is at least i + 1, the loop always advances.
    i = j;
  }
}

// Hands the converter only the stretches around non-ASCII bytes. In GBK a trail byte may be ASCII, but
// two ASCII bytes in a row always start a fresh character, so a stretch ends there.
void decode_ascii_compatible(std::string_view in, const std::string& charset, std::string& out) {
  const auto* s = reinterpret_cast<const unsigned char*>(in.data());
  const std::size_t n = in.size();
  std::size_t i = 0;
  while (i < n) {
    std::size_t j = i;
    while (j < n && is_ascii(s[j])) ++j;
    out.append(in.substr(i, j - i));
    if (j >= n) break;
    // s[j] is not ASCII, so the scan begins after it and stops at the second of two adjacent ASCII
    // bytes. For C4 41 42 43 it stops at 42: C4 41 is converted, and 42 43 is copied in the next
    // round. Four-byte GB18030 characters such as 81 30 81 30 alternate high bytes and digits, so
    // they are not cut.
    std::size_t k = j + 1;
    while (k < n && !(is_ascii(s[k]) && is_ascii(s[k - 1]))) ++k;
    convert_charset(charset, in.substr(j, k - j), out, 1);
    i = k;
  }
}

std::string decode_as(std::string_view bytes, const Encoding& encoding) {
  std::string out;
  // A two-byte GBK character commonly becomes three bytes of UTF-8, so 100 bytes of input reserve
  // 150. This is only an estimate; the string can still grow.
  out.reserve(bytes.size() + bytes.size() / 2);
  // A charset the converter does not support is read as UTF-8 instead of being reported, so ASCII
  // text still comes through.
  if (encoding.kind == Kind::utf8 || !charset_supported(encoding.charset)) {
    decode_utf8(bytes, out);
    return out;
  }
  switch (encoding.kind) {
    case Kind::ascii_compatible:
      decode_ascii_compatible(bytes, encoding.charset, out);
      break;
    case Kind::utf16le:
    case Kind::utf16be:
      convert_charset(encoding.charset, bytes, out, 2);
      break;
    default:
      convert_charset(encoding.charset, bytes, out, 1);
      break;
  }
  return out;
}

// The encoding announced by a byte-order mark, and the body after it.
std::optional<std::pair<Encoding, std::string_view>> by_byte_order_mark(std::string_view bytes) {
  // The three marks differ in their first byte, so the order of these tests does not matter. The
  // returned view points into the caller's bytes, which must outlive it.
  if (bytes.starts_with("\xEF\xBB\xBF")) return std::pair{Encoding{Kind::utf8, ""}, bytes.substr(3)};
  if (bytes.starts_with("\xFF\xFE")) return std::pair{Encoding{Kind::utf16le, "UTF-16LE"}, bytes.substr(2)};
  if (bytes.starts_with("\xFE\xFF")) return std::pair{Encoding{Kind::utf16be, "UTF-16BE"}, bytes.substr(2)};
  return std::nullopt;
}

}  // namespace

std::string charset_parameter(std::string_view content_type) {
  // Starting at the first ';' skips the media type. For text/html; Charset="GBK" the parameter
  // name becomes charset and the result is gbk; the first charset parameter wins.
  std::size_t pos = content_type.find(';');
  while (pos != std::string_view::npos) {
    content_type.remove_prefix(pos + 1);
    // Moved on before either continue below, so the loop cannot stall. When no ';' is left, substr
    // takes the rest and this round is the last.
    pos = content_type.find(';');
    std::string_view param = trim_blanks(content_type.substr(0, pos));
    const std::size_t eq = param.find('=');
    if (eq == std::string_view::npos) continue;
    std::string name(trim_blanks(param.substr(0, eq)));
    std::transform(name.begin(), name.end(), name.begin(), lower_ascii);
    if (name != "charset") continue;
    std::string_view value = trim_blanks(param.substr(eq + 1));
    // The size check keeps a lone quote mark from counting as both the opening and the closing
    // one.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    std::string label(trim_blanks(value));
    std::transform(label.begin(), label.end(), label.begin(), lower_ascii);
    return label;
  }
  return {};
}

std::string decode_body(std::string_view bytes, std::string_view content_type) {
  if (auto marked = by_byte_order_mark(bytes)) return decode_as(marked->second, marked->first);
  const auto labelled = encoding_for_label(charset_parameter(content_type));
  return decode_as(bytes, labelled.value_or(Encoding{Kind::utf8, ""}));
}

std::string decode_bom_or_gbk(std::string_view bytes) {
  if (auto marked = by_byte_order_mark(bytes)) return decode_as(marked->second, marked->first);
  return decode_as(bytes, Encoding{Kind::ascii_compatible, "GB18030"});
}

}  // namespace kitefin::net
