/*
 * Turns three provider JSON layouts into one `NewsItem` shape and prepares lists for output. Each
 * parser walks down to its array, builds an item per element with small helpers, and drops
 * elements whose headline is blank after trimming. Type checks stand in for exceptions, so an odd
 * field costs only that field. For stock news the per-security lists are later merged by the
 * caller and passed through `newest_stock_news`, which sorts, removes repeats and cuts.
 */
#include "feed/news_parser.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "lib/base/text.h"
#include "net/json_fields.h"

namespace kitefin::feed {

namespace {

using nlohmann::json;
using net::field;

constexpr std::uint64_t kSecondsPerDay = 86400;
constexpr std::uint64_t kChinaOffsetSeconds = 8 * 3600;
constexpr std::size_t kClockChars = 5;  // "HH:MM"
constexpr int kImportantTitleColor = 3;
constexpr const char* kImportantTag = "要闻";

// Malformed text gives nlohmann's "discarded" value instead of an exception, so the parsers test
// types and need no try block.
json parse(std::string_view text) { return json::parse(text, nullptr, /*allow_exceptions=*/false); }

// Returns a pointer into the parsed document, not a copy, so it must not outlive that document.
// Null tells a missing or non-string member apart from an empty string; `text_member` treats both
// as "".
const std::string* string_member(const json& value, std::string_view key) {
  const auto& member = field(value, key);
  return member.is_string() ? &member.get_ref<const std::string&>() : nullptr;
}

std::string text_member(const json& value, std::string_view key) {
  const auto* text = string_member(value, key);
  return text ? *text : std::string();
}

// A JSON integer of at least 1; none for every other value (floats, strings, zero, negatives).
std::optional<std::uint64_t> positive_integer(const json& value) {
  // The unsigned test must come first: in nlohmann `is_number_integer` is also true for unsigned
  // values, and reading a very large one as signed would change it.
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n >= 1) return n;
  } else if (value.is_number_integer()) {
    const auto n = value.get<std::int64_t>();
    if (n >= 1) return static_cast<std::uint64_t>(n);
  }
  return std::nullopt;
}

// Signed and unsigned storage are compared separately so that no value wraps during conversion.
// The string "0" and the float 0.0 do not match a wanted 0.
bool is_integer(const json& value, std::int64_t wanted) {
  if (value.is_number_unsigned()) return wanted >= 0 && value.get<std::uint64_t>() == static_cast<std::uint64_t>(wanted);
  return value.is_number_integer() && value.get<std::int64_t>() == wanted;
}

// Unix seconds as the wall-clock "HH:MM" in China (UTC+8, no daylight saving).
std::string china_clock(const json& unix_seconds) {
  const auto seconds = positive_integer(unix_seconds);
  if (!seconds) return "";
  // Reducing to a day before adding the offset keeps the sum small, and the second modulo wraps
  // past midnight. For 1717646400 the remainder is 14400; adding 28800 gives 43200, shown as
  // "12:00". A remainder of 72000 gives 100800, wraps to 14400 and shows "04:00".
  const std::uint64_t of_day = (*seconds % kSecondsPerDay + kChinaOffsetSeconds) % kSecondsPerDay;
  char text[8];
  std::snprintf(text, sizeof text, "%02u:%02u", static_cast<unsigned>(of_day / 3600),
                static_cast<unsigned>(of_day % 3600 / 60));
  return text;
}

// "YYYY-MM-DD HH:MM:SS" → "HH:MM": the piece after the first single space, cut to five characters.
std::string show_time_clock(const json& show_time) {
  const auto* text = show_time.is_string() ? &show_time.get_ref<const std::string&>() : nullptr;
  if (!text) return "";
  const auto space = text->find(' ');
  if (space == std::string::npos) return "";
  std::string_view rest = std::string_view(*text).substr(space + 1);
  // "2024-06-06 09:30:05" leaves "09:30:05" here and "09:30" after the cut. With no second space,
  // `find` returns npos and `substr` keeps the whole rest.
  rest = rest.substr(0, rest.find(' '));
  return utf8_prefix(rest, kClockChars);
}

std::vector<std::string> string_elements(const json& list) {
  std::vector<std::string> out;
  if (!list.is_array()) return out;
  for (const auto& element : list) {
    if (element.is_string()) out.push_back(element.get<std::string>());
  }
  return out;
}

// Telegraph stocks are objects, unlike the plain strings `string_elements` reads. Entries without
// a string StockID are left out and the order is kept.
std::vector<std::string> telegraph_stocks(const json& list) {
  std::vector<std::string> out;
  if (!list.is_array()) return out;
  for (const auto& element : list) {
    if (const auto* id = string_member(element, "StockID")) out.push_back(*id);
  }
  return out;
}

// Tries title, then brief, then content. Only the title has to be non-empty to be chosen; the
// other two need only be strings.
std::string telegraph_headline(const json& element) {
  if (const auto* title = string_member(element, "title"); title && !title->empty()) return *title;
  if (const auto* brief = string_member(element, "brief")) return *brief;
  if (const auto* content = string_member(element, "content")) return *content;
  return "";
}

std::string telegraph_subject(const json& element) {
  const auto& subjects = field(element, "subjects");
  // The emptiness test guards `front()`, which is undefined on an empty array. Only the first
  // subject becomes the tag.
  if (!subjects.is_array() || subjects.empty()) return "";
  return text_member(subjects.front(), "subject_name");
}

// The provider's own share link wins. Otherwise id 123 gives the origin plus "/detail/123", and an
// id that is not a positive integer gives no link.
std::string telegraph_url(const json& element, std::string_view web_origin) {
  if (const auto* share = string_member(element, "shareurl"); share && !share->empty()) return *share;
  const auto id = positive_integer(field(element, "id"));
  if (!id) return "";
  return std::string(web_origin) + "/detail/" + std::to_string(*id);
}

std::optional<NewsItem> telegraph_item(const json& element, std::string_view web_origin) {
  const std::string headline = telegraph_headline(element);
  const auto txt = trim(headline);
  // The headline is the one required field; the others fall back to "" or an empty list.
  if (txt.empty()) return std::nullopt;
  return NewsItem{.time = china_clock(field(element, "ctime")),
                  .txt = std::string(txt),
                  .tag = telegraph_subject(element),
                  .stocks = telegraph_stocks(field(element, "stock_list")),
                  .url = telegraph_url(element, web_origin)};
}

std::string fast_news_headline(const json& element) {
  if (const auto* title = string_member(element, "title"); title && !title->empty()) return *title;
  return text_member(element, "summary");
}

// A column name takes precedence over the title colour, even when that name is empty.
std::string fast_news_tag(const json& element) {
  if (const auto* column_name = string_member(field(element, "column"), "name")) return *column_name;
  if (is_integer(field(element, "titleColor"), kImportantTitleColor)) return kImportantTag;
  return "";
}

std::string fast_news_url(const json& element, std::string_view finance_origin) {
  const auto* code = string_member(element, "code");
  // Stops a missing code from producing a link to "/a/.html".
  if (!code || code->empty()) return "";
  return std::string(finance_origin) + "/a/" + *code + ".html";
}

std::optional<NewsItem> fast_news_item(const json& element, std::string_view finance_origin) {
  const std::string headline = fast_news_headline(element);
  const auto txt = trim(headline);
  if (txt.empty()) return std::nullopt;
  return NewsItem{.time = show_time_clock(field(element, "showTime")),
                  .txt = std::string(txt),
                  .tag = fast_news_tag(element),
                  .stocks = string_elements(field(element, "stockList")),
                  .url = fast_news_url(element, finance_origin)};
}

}  // namespace

NewsList parse_telegraph(std::string_view text, std::string_view web_origin) {
  const auto document = parse(text);
  // A missing errno fails this test as well, so unparseable text and provider errors both end as
  // an empty list.
  if (!is_integer(field(document, "errno"), 0)) return {};
  const auto& roll = field(field(document, "data"), "roll_data");
  NewsList items;
  if (!roll.is_array()) return items;
  for (const auto& element : roll) {
    if (auto item = telegraph_item(element, web_origin)) items.push_back(std::move(*item));
  }
  return items;
}

NewsList parse_fast_news(std::string_view text, std::string_view finance_origin) {
  const auto document = parse(text);
  const auto& list = field(field(document, "data"), "fastNewsList");
  NewsList items;
  if (!list.is_array()) return items;
  for (const auto& element : list) {
    if (auto item = fast_news_item(element, finance_origin)) items.push_back(std::move(*item));
  }
  return items;
}

// The time is copied unchanged because `newest_stock_news` compares it as text. An empty `name`
// simply leaves the tag empty.
NewsList parse_stock_news(std::string_view text, std::string_view secid, std::string_view name) {
  const auto document = parse(text);
  const auto& list = field(field(document, "data"), "list");
  NewsList items;
  if (!list.is_array()) return items;
  for (const auto& element : list) {
    const auto* title = string_member(element, "Art_Title");
    if (!title) continue;
    const auto txt = trim(*title);
    if (txt.empty()) continue;
    items.push_back(NewsItem{.time = text_member(element, "Art_ShowTime"),
                             .txt = std::string(txt),
                             .tag = std::string(name),
                             .stocks = {std::string(secid)},
                             .url = text_member(element, "Art_Url")});
  }
  return items;
}

std::string quote_name_for(std::string_view code, const std::vector<quote::Quote>& quotes) {
  for (const auto& q : quotes) {
    // Any string ends with the empty string, so without the first test a quote lacking a code
    // would match whatever is asked.
    if (!q.code.empty() && code.ends_with(q.code)) return q.name;
  }
  return "";
}

NewsList newest_stock_news(NewsList items) {
  // Text order equals time order as long as dates are zero-padded with the year first. Items
  // without a time sort last, and equal times keep their merge order.
  std::stable_sort(items.begin(), items.end(), [](const NewsItem& a, const NewsItem& b) { return a.time > b.time; });
  // `unique` compares neighbours only, which is why the sort comes first. One article listed under
  // two securities at the same time usually collapses to the earlier entry, whose tag and stocks
  // remain. Headlines A, B, A in time order all stay.
  items.erase(std::unique(items.begin(), items.end(), [](const NewsItem& a, const NewsItem& b) { return a.txt == b.txt; }),
              items.end());
  // Cutting after the removal means repeats do not use up places.
  if (items.size() > kMaxStockNews) items.resize(kMaxStockNews);
  return items;
}

nlohmann::ordered_json to_json(const NewsItem& item) {
  return nlohmann::ordered_json{
      {"time", item.time}, {"txt", item.txt}, {"tag", item.tag}, {"stocks", item.stocks}, {"url", item.url}};
}

nlohmann::ordered_json to_json(const NewsList& items) {
  // Starting from an explicit array makes an empty list print as [] and not null.
  auto list = nlohmann::ordered_json::array();
  for (const auto& item : items) list.push_back(to_json(item));
  return list;
}

}  // namespace kitefin::feed
