#pragma once
// Shapes shared by Eastmoney's JSON services: the push service's `data.diff` item list and the
// data-center report envelope. Pure and lenient: unusable input reads as "nothing there".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace kitefin::extra {

// The parsed document, or a discarded value when `text` is not JSON.
nlohmann::json parse_json(std::string_view text);

// `data` → `diff`: the elements of an array, or the member values of an object in its order.
std::vector<const nlohmann::json*> diff_items(const nlohmann::json& document);

inline constexpr std::int64_t kDataCenterNoData = 9201;

// {"success": bool, "code": int, "result": {"data": [row, ...]}}
struct DataCenterAnswer {
  bool success = false;                // only a JSON `true` counts
  std::optional<std::int64_t> code;    // only a JSON integer counts
  std::vector<nlohmann::json> rows;    // `result` → `data` when it is an array
  bool has_rows = false;               // whether `result` → `data` was an array at all

  bool no_data() const { return !success && code == kDataCenterNoData; }
};

// None when `text` is not JSON.
std::optional<DataCenterAnswer> read_datacenter(std::string_view text);

// A provider date-time text cut to its first ten characters ("YYYY-MM-DD"); "" for anything
// that is not a text of at least ten characters (characters, not bytes).
std::string datacenter_date(const nlohmann::json& value);

}  // namespace kitefin::extra
