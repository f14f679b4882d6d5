#pragma once
// Market-wide boards: Eastmoney sector boards, the Tonghuashun popularity list and the daily
// northbound turnover rows. Pure: provider text in, records out; fields are read leniently.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace kitefin::extra {

struct Sector {
  std::string name;
  std::string code;
  double change_pct = 0;
};

struct HotStock {
  std::uint32_t rank = 0;
  std::string code;  // unified
  std::string name;
  double change_pct = 0;
  double hot = 0;
  std::string tag;
};

// One channel's turnover on one day.
struct NorthRow {
  std::string date;  // YYYY-MM-DD
  double amount = 0;  // 亿元
};

struct NorthDay {
  std::string date;
  double hu = 0;
  double sz = 0;
};

// The sector boards shown on the market page, as Eastmoney security ids.
inline constexpr std::array<std::string_view, 14> kSectorBoards = {
    "90.BK0475", "90.BK0464", "90.BK0727", "90.BK0473", "90.BK0438", "90.BK0447", "90.BK0448",
    "90.BK0428", "90.BK0737", "90.BK0421", "90.BK0477", "90.BK0459", "90.BK0729", "90.BK0910"};
inline constexpr std::size_t kMaxHotStocks = 15;
inline constexpr std::size_t kMaxNorthDays = 5;

// Characters (code points) of UTF-8 text; provider codes are counted in characters, not bytes.
std::size_t char_count(std::string_view text);

// The board ids joined with ",".
std::string sector_board_list();

// Named items of `data.diff`, highest change first; equal changes keep the provider's order.
std::vector<Sector> parse_sectors(std::string_view text);
// Shanghai and Shenzhen entries of `data.stock_list`, provider order, at most fifteen.
std::vector<HotStock> parse_hot_stocks(std::string_view text);
// Rows with a date and a numeric DEAL_AMT (in 10^6 yuan), provider order.
std::vector<NorthRow> parse_north_rows(std::string_view text);
// One day per date of either channel (0 for the missing side; a repeated date: the later row),
// newest first, at most five.
std::vector<NorthDay> merge_north_days(const std::vector<NorthRow>& shanghai, const std::vector<NorthRow>& shenzhen);

nlohmann::ordered_json to_json(const std::vector<Sector>& sectors);
nlohmann::ordered_json to_json(const std::vector<HotStock>& stocks);
nlohmann::ordered_json to_json(const std::vector<NorthDay>& days);

}  // namespace kitefin::extra
