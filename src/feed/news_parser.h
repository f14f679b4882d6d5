#pragma once
// News flash answers to `NewsItem` records: Cailian Press's telegraph, Eastmoney's 7×24 fast
// news and Eastmoney's per-security article list. Pure and lenient: an element that gives no
// usable headline is skipped; a body of the wrong shape gives an empty list.

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "quote/quote.h"

namespace kitefin::feed {

struct NewsItem {
  std::string time{};  // "HH:MM" for market news, the provider's date-time for stock news, or ""
  std::string txt{};   // trimmed, never empty
  std::string tag{};
  std::vector<std::string> stocks{};  // as the provider spells them
  std::string url{};
};

using NewsList = std::vector<NewsItem>;

// Stock news kept after merging the per-security lists.
inline constexpr std::size_t kMaxStockNews = 20;

// {"errno":0,"data":{"roll_data":[{"title":…,"brief":…,"ctime":1717646400,"subjects":[…],
// "stock_list":[{"StockID":…}],"shareurl":…,"id":123}, …]}}. Anything but errno integer 0 gives
// nothing. `web_origin` is the site the `/detail/<id>` links point at.
NewsList parse_telegraph(std::string_view text, std::string_view web_origin);

// {"data":{"fastNewsList":[{"title":…,"summary":…,"showTime":"2024-06-06 09:30:05",
// "column":{"name":…},"titleColor":3,"stockList":[…],"code":…}, …]}}. Article links are
// `/a/<code>.html` on `finance_origin`.
NewsList parse_fast_news(std::string_view text, std::string_view finance_origin);

// {"data":{"list":[{"Art_Title":…,"Art_ShowTime":…,"Art_Url":…}, …]}} for one security: each
// item is tagged with `name` and carries `secid` as its only stock.
NewsList parse_stock_news(std::string_view text, std::string_view secid, std::string_view name);

// The name of the first quote whose non-empty code ends the unified `code` ("" when none does):
// Eastmoney reports bare six-digit codes, so sh600519 takes 600519.
std::string quote_name_for(std::string_view code, const std::vector<quote::Quote>& quotes);

// Newest first by `time` as text (stable), a headline repeating the one right before it
// dropped, at most kMaxStockNews kept.
NewsList newest_stock_news(NewsList items);

nlohmann::ordered_json to_json(const NewsItem& item);
nlohmann::ordered_json to_json(const NewsList& items);

}  // namespace kitefin::feed
