#pragma once
// The three providers' K-line answers to bars. A row that is not usable is left out; a body
// of the wrong shape gives an empty list. Numbers are read strictly (no blanks, no lone "-").

#include <string_view>

#include "kline/kline_bar.h"

namespace kitefin::kline {

// {"data":{"klines":["2024-05-06,1710.0,1720.5,1725.0,1705.0,31234,5.3e9,0.25", ...]}}
KlineList parse_eastmoney_kline(std::string_view text);

// {"data":{"sh600519":{"qfqday":[["2024-05-06","1710.0","1720.5","1725.0","1705.0","31234"], ...]}}}
KlineList parse_tencent_kline(std::string_view text, std::string_view symbol);

// [{"day":"2024-05-06","open":"1710.0","high":"1725.0","low":"1705.0","close":"1720.5","volume":"3123400"}, ...]
KlineList parse_sina_kline(std::string_view text);

}  // namespace kitefin::kline
