#pragma once
// Per-stock data sets from Eastmoney (and Tencent's quote line as the fund-flow fallback).
// Pure: provider text in, records out; fields are read leniently.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace kitefin::extra {

struct FundFlow {
  std::string name;
  std::string code;
  double main = 0;
  double main_pct = 0;
  double super_big = 0;
  double super_big_pct = 0;
  double big = 0;
  double big_pct = 0;
  double mid = 0;
  double mid_pct = 0;
  double small = 0;
  double small_pct = 0;
  double turnover = 0;
};

struct FlowDay {
  std::string date;
  double main = 0;
  double main_pct = 0;
  double close = 0;
  double change_pct = 0;
};

struct ShareInfo {
  double total_shares = 0;
  double float_shares = 0;
  double total_cap = 0;
  double float_cap = 0;
  double pe = 0;
  double pb = 0;
};

struct StockBoard {
  std::string name;
  std::string code;
  std::string kind;
};

inline constexpr std::size_t kMaxStockBoards = 10;

// data.diff's first item (array element or first member value); none when there is no item.
std::optional<FundFlow> parse_eastmoney_fund_flow(std::string_view text);
// v_sh600519="1~贵州茅台~600519~...";  usable with more than 38 fields; flows are all 0.
std::optional<FundFlow> parse_tencent_fund_flow(std::string_view text, const std::string& code);

std::vector<FlowDay> parse_flow_history(std::string_view text);
// None unless total shares or total market value is positive.
std::optional<ShareInfo> parse_share_info(std::string_view text);
// Industries first, then the rest; index-membership and style boards left out; at most ten.
std::vector<StockBoard> parse_stock_boards(std::string_view text);

nlohmann::ordered_json to_json(const FundFlow& flow);
nlohmann::ordered_json to_json(const std::vector<FlowDay>& days);
nlohmann::ordered_json to_json(const ShareInfo& info);
nlohmann::ordered_json to_json(const std::vector<StockBoard>& boards);

}  // namespace kitefin::extra
