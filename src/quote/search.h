#pragma once

#include <chrono>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "lib/base/result.h"
#include "quote/search_parser.h"

namespace kitefin::quote {

// Asks Eastmoney's suggestion service for `keyword`; A-shares of Shanghai and Shenzhen only.
boost::asio::awaitable<Result<std::vector<SearchHit>>> search_stocks(std::string search_origin, std::string token,
                                                                     std::string keyword,
                                                                     std::chrono::milliseconds timeout);

}  // namespace kitefin::quote
