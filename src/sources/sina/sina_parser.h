#pragma once
// Sina Finance's real-time quote list: `var hq_str_sh600519="贵州茅台,1700.00,...";` per line.

#include <string_view>
#include <vector>

#include "quote/quote.h"

namespace kitefin::sina {

// Every usable line of the (already decoded) answer, in answer order; unusable lines are skipped.
std::vector<quote::Quote> parse_quote_lines(std::string_view text);

}  // namespace kitefin::sina
