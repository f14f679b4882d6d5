/*
 * Both ends of a stock search as plain text work: the query string on the way out, the JSON answer
 * on the way back. Parsing walks the provider's items and lets each one through a filter that
 * yields a hit or nothing, so one odd item is skipped without spoiling the rest. Nothing here does
 * I/O or keeps state.
 */
#include "quote/search_parser.h"

#include <optional>

#include "net/json_fields.h"

namespace kitefin::quote {

namespace {

// Only the strings "1" and "0" are accepted; a JSON number 1 gives nothing, and the item is then
// dropped.
std::optional<std::string_view> market_prefix(const nlohmann::json& mkt_num) {
  if (!mkt_num.is_string()) return std::nullopt;
  const auto& text = mkt_num.get_ref<const std::string&>();
  if (text == "1") return "sh";
  if (text == "0") return "sz";
  return std::nullopt;
}

std::optional<SearchHit> hit_from_item(const nlohmann::json& item) {
  using net::field;
  const auto& classify = field(item, "Classify");
  // The type test must come first, since get_ref throws on a value that is not a string.
  if (!classify.is_string() || classify.get_ref<const std::string&>() != "AStock") return std::nullopt;
  const auto& code = field(item, "Code");
  if (!code.is_string()) return std::nullopt;
  const auto prefix = market_prefix(field(item, "MktNum"));
  if (!prefix) return std::nullopt;
  // MktNum "1" with Code "600519" becomes "sh600519".
  return SearchHit{std::string(*prefix) + code.get_ref<const std::string&>(), net::text_field(field(item, "Name")),
                   net::text_field(field(item, "SecurityTypeName"))};
}

bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '*';
}

}  // namespace

std::string form_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Three bytes out per byte in is the worst case, so the string does not grow again.
  out.reserve(text.size() * 3);
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (is_unreserved(c)) {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      // High nibble first: byte 0xE8 gives "%E8", so a three-byte UTF-8 character takes nine
      // characters.
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

std::string suggest_query(std::string_view keyword, std::string_view token) {
  return "input=" + form_encode(keyword) + "&type=14&token=" + form_encode(token) + "&count=10";
}

std::vector<SearchHit> parse_search_hits(std::string_view text) {
  // With exceptions off, malformed text gives a discarded value instead of a throw.
  const auto doc = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  const auto& data = net::field(net::field(doc, "QuotationCodeTable"), "Data");
  std::vector<SearchHit> hits;
  if (!data.is_array()) return hits;
  for (const auto& item : data) {
    // The cap counts accepted hits, not items read, so skipped items do not use up places.
    if (hits.size() == kMaxSearchHits) break;
    if (auto hit = hit_from_item(item)) hits.push_back(std::move(*hit));
  }
  return hits;
}

nlohmann::ordered_json to_json(const std::vector<SearchHit>& hits) {
  auto list = nlohmann::ordered_json::array();
  for (const auto& h : hits) list.push_back({{"code", h.code}, {"name", h.name}, {"market", h.market}});
  return list;
}

}  // namespace kitefin::quote
