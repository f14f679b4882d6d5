#pragma once
// Text helpers for provider and model output, which may be any bytes: trimming, cutting by
// characters and number formatting. Nothing here throws.

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace kitefin {

// Removes leading and trailing Unicode white space (ASCII blanks, NBSP, ideographic space …).
std::string_view trim(std::string_view text);
bool is_blank(std::string_view text);

// The first `count` characters; every byte that is not valid UTF-8 counts as one character and
// becomes U+FFFD, so the result is always valid UTF-8.
std::string utf8_prefix(std::string_view text, std::size_t count);
// `text` with each invalid byte replaced by U+FFFD.
std::string valid_utf8(std::string_view text);
// Number of characters (same counting as utf8_prefix).
std::size_t utf8_length(std::string_view text);

// `value` with `decimals` decimals; with_sign adds "+" to values that are not negative.
std::string fixed(double value, int decimals, bool with_sign = false);

// Money in yuan: 1.2亿, 6万, 999元.
std::string format_amount(double yuan);
// The same with a leading "+" when yuan >= 0.
std::string format_signed_amount(double yuan);

// Replaces each marker (e.g. "⟦name⟧") in `pattern` by its value. Values are inserted as they
// are: a marker inside an inserted value is not replaced again.
std::string fill(std::string_view pattern, std::initializer_list<std::pair<std::string_view, std::string_view>> values);

}  // namespace kitefin
