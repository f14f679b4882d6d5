/*
 * Turns text in one of the encodings listed in kForms into UTF-8 on Windows. form_of looks the
 * charset up by name, and the entry it finds decides the route: UTF-16 is decoded by hand, the
 * rest goes through the system's code pages. Both routes append to the caller's string and put
 * U+FFFD where the input does not decode. Nothing is kept between calls, so a character split over
 * two calls is not joined.
 */
#include <windows.h>

#include <array>
#include <optional>

#include "net/charset_converter.h"

namespace kitefin::net {

namespace {

enum class Utf16 { little, big };

struct CharsetForm {
  std::string_view name;
  UINT code_page;  // 0 for UTF-16, which the code-page functions do not read
  // When set, decode_utf16 takes the input and code_page is not used.
  std::optional<Utf16> utf16;
};

constexpr std::array<CharsetForm, 9> kForms{{
    {"GB18030", 54936, std::nullopt},
    {"BIG5", 950, std::nullopt},
    {"BIG5-HKSCS", 950, std::nullopt},
    {"WINDOWS-1252", 1252, std::nullopt},
    {"SHIFT_JIS", 932, std::nullopt},
    {"EUC-JP", 20932, std::nullopt},
    {"EUC-KR", 51949, std::nullopt},
    {"UTF-16LE", 0, Utf16::little},
    {"UTF-16BE", 0, Utf16::big},
}};

// Names match exactly, case included, so "gb18030" finds nothing. The result points into a
// constant table and stays valid for the whole program.
const CharsetForm* form_of(const std::string& charset) {
  for (const auto& form : kForms) {
    if (form.name == charset) return &form;
  }
  return nullptr;
}

// The lead byte carries the top bits and each following byte six more: 0x20AC takes the three-byte
// branch and becomes E2 82 AC.
void append_code_point(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

void decode_utf16(std::string_view in, Utf16 order, std::string& out) {
  const auto unit_at = [&](std::size_t i) -> char16_t {
    const auto a = static_cast<unsigned char>(in[i]);
    const auto b = static_cast<unsigned char>(in[i + 1]);
    return static_cast<char16_t>(order == Utf16::little ? (b << 8 | a) : (a << 8 | b));
  };
  std::size_t i = 0;
  while (i + 1 < in.size()) {
    const char16_t unit = unit_at(i);
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < in.size()) {
      const char16_t low = unit_at(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // Each surrogate carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
        // 0x1F600.
        append_code_point(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00), out);
        i += 4;
        continue;
      }
    }
    // A surrogate without its partner is replaced alone. Only its own two bytes are skipped, so
    // the unit after it is still decoded.
    if (unit >= 0xD800 && unit <= 0xDFFF) {
      out.append(kReplacement);
    } else {
      append_code_point(unit, out);
    }
    i += 2;
  }
  if (i < in.size()) out.append(kReplacement);  // a lone last byte
}

// The UTF-8 form of `in` when all of it decodes, else nothing.
std::optional<std::string> decode_strict(UINT code_page, std::string_view in) {
  const int length = static_cast<int>(in.size());
  // This call only measures. With MB_ERR_INVALID_CHARS it returns 0 for a bad sequence, which is
  // how the caller learns that something did not decode.
  const int wide = MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, in.data(), length, nullptr, 0);
  if (wide <= 0) return std::nullopt;
  std::wstring text(static_cast<std::size_t>(wide), L'\0');
  MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, in.data(), length, text.data(), wide);
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), wide, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), wide, utf8.data(), bytes, nullptr, nullptr);
  return utf8;
}

// The code-page functions reject a malformed input whole, so a stretch that does not decode
// is taken apart: the shortest prefix that decodes (a character is at most four bytes) goes
// out, or U+FFFD for one byte.
void decode_code_page(UINT code_page, std::string_view in, std::string& out) {
  if (in.empty()) return;
  if (auto whole = decode_strict(code_page, in)) {
    out += *whole;
    return;
  }
  while (!in.empty()) {
    std::size_t used = 0;
    // A two-byte character fails at n = 1, where its lead byte stands alone, and decodes at n = 2.
    for (std::size_t n = 1; n <= std::min<std::size_t>(4, in.size()); ++n) {
      if (auto part = decode_strict(code_page, in.substr(0, n))) {
        out += *part;
        used = n;
        break;
      }
    }
    if (used == 0) {
      out.append(kReplacement);
      used = 1;
    }
    in.remove_prefix(used);
  }
}

}  // namespace

bool charset_supported(const std::string& charset) {
  const CharsetForm* form = form_of(charset);
  // UTF-16 needs no code page, so it is supported without asking the system; a code page may be
  // absent from an installation.
  return form && (form->utf16 || IsValidCodePage(form->code_page));
}

// The step argument is unused: decode_utf16 moves two bytes past a bad unit and decode_code_page
// one.
void convert_charset(const std::string& charset, std::string_view in, std::string& out, std::size_t) {
  const CharsetForm* form = form_of(charset);
  if (form->utf16) {
    decode_utf16(in, *form->utf16, out);
  } else {
    decode_code_page(form->code_page, in, out);
  }
}

}  // namespace kitefin::net
