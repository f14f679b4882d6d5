#pragma once
// Eastmoney's push quote list: {"data":{"diff":[{"f12":"600519","f2":171050,...}]}}.

#include <string>
#include <string_view>
#include <vector>

#include "quote/quote.h"

namespace kitefin::eastmoney {

// The query for `/api/qt/ulist.np/get`; prices come back as integers scaled by 100.
std::string ulist_query(const std::vector<std::string>& secids);

// One quote per element of data.diff, in order; anything but that shape gives an empty list.
std::vector<quote::Quote> parse_ulist(std::string_view text);

}  // namespace kitefin::eastmoney
