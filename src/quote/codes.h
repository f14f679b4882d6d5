#pragma once
// Unified codes (sh600519, sz000001, int_dji) to the providers' forms.

#include <optional>
#include <string>
#include <string_view>

#include "lib/base/result.h"

namespace kitefin::quote {

// Eastmoney's security id ("1.600519", "0.000001", "100.DJIA"); case-sensitive, no trimming.
std::optional<std::string> eastmoney_secid(std::string_view code);

struct MarketCode {
  std::string code;    // six characters, e.g. 600519
  std::string suffix;  // "SH" or "SZ"
};

// Splits a Shanghai/Shenzhen code of any case into its six characters and market suffix.
Result<MarketCode> split_market_code(std::string_view code);

}  // namespace kitefin::quote
