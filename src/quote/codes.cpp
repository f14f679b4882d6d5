/*
 * Maps market codes to provider forms, judging by prefix and length alone, whatever the remaining
 * six characters are. Both functions take eight-character sh and sz codes; eastmoney_secid also
 * knows two index names, which split_market_code rejects as an error.
 */
#include "quote/codes.h"

#include <algorithm>
#include <cctype>

namespace kitefin::quote {

namespace {

constexpr std::size_t kUnifiedLength = 8;

}  // namespace

std::optional<std::string> eastmoney_secid(std::string_view code) {
  if (code == "int_dji") return "100.DJIA";
  if (code == "int_nasdaq") return "100.NDX";
  if (code.size() != kUnifiedLength) return std::nullopt;
  if (code.starts_with("sh")) return "1." + std::string(code.substr(2));
  if (code.starts_with("sz")) return "0." + std::string(code.substr(2));
  return std::nullopt;
}

Result<MarketCode> split_market_code(std::string_view code) {
  std::string lower(code);
  // The unsigned char parameter matters: std::tolower is undefined for negative values other than
  // EOF, which a plain char may hold.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower.size() == kUnifiedLength) {
    if (lower.starts_with("sh")) return MarketCode{lower.substr(2), "SH"};
    if (lower.starts_with("sz")) return MarketCode{lower.substr(2), "SZ"};
  }
  return Error{"无法识别代码: " + std::string(code)};
}

}  // namespace kitefin::quote
