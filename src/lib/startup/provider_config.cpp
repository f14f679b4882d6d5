/*
 * Builds the provider configuration from built-in defaults and an optional JSON file. Loading
 * reads the file whole and hands the text to the parser, which starts from the defaults and
 * overwrites only the members it finds. The first member of a wrong type or form ends parsing with
 * an error naming the file, so a partly applied configuration is never returned.
 */
#include "lib/startup/provider_config.h"

#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace kitefin {

namespace {

// Built once, on the first call. The keys also decide which members of "origins" the file may
// override. std::less<> lets a string_view be looked up without making a string.
const std::map<std::string, std::string, std::less<>>& default_origins() {
  static const std::map<std::string, std::string, std::less<>> origins{
      // services
      {"sina_quote", "https://hq.sinajs.cn"},
      {"sina_kline", "https://money.finance.sina.com.cn"},
      {"eastmoney_push", "https://push2.eastmoney.com"},
      {"eastmoney_kline", "https://push2his.eastmoney.com"},
      {"eastmoney_fflow", "https://push2his.eastmoney.com"},
      {"eastmoney_datacenter", "https://datacenter-web.eastmoney.com"},
      {"eastmoney_f10", "https://datacenter.eastmoney.com"},
      {"eastmoney_search", "https://searchapi.eastmoney.com"},
      {"eastmoney_fastnews", "https://np-weblist.eastmoney.com"},
      {"eastmoney_stocknews", "https://np-listapi.eastmoney.com"},
      {"tencent_quote", "https://qt.gtimg.cn"},
      {"tencent_kline", "https://web.ifzq.gtimg.cn"},
      {"tencent_rank", "https://proxy.finance.qq.com"},
      {"ths_hot", "https://dq.10jqka.com.cn"},
      {"cls_telegraph", "https://www.cls.cn"},
      {"ai_default", "https://api.deepseek.com"},
      // page data: the holiday dataset's package base; the pages add "/dist/chinese-days.json"
      {"holiday_data", "https://cdn.jsdelivr.net/npm/chinese-days"},
      // web origins: Referer values and article links
      {"sina_web", "https://finance.sina.com.cn"},
      {"eastmoney_quote_web", "https://quote.eastmoney.com"},
      {"eastmoney_datacenter_web", "https://data.eastmoney.com"},
      {"eastmoney_profile_web", "https://emweb.securities.eastmoney.com"},
      {"eastmoney_724_web", "https://kuaixun.eastmoney.com"},
      {"eastmoney_finance_web", "https://finance.eastmoney.com"},
      {"tencent_web", "https://gu.qq.com"},
      {"ths_web", "https://eq.10jqka.com.cn"},
      {"cls_web", "https://www.cls.cn"},
  };
  return origins;
}

bool is_origin(const std::string& text) {
  static const std::regex pattern(R"(^https?://[A-Za-z0-9.\-]+(:[0-9]{1,5})?$|^https?://\[[0-9A-Fa-f:.]+\](:[0-9]{1,5})?$)");
  return std::regex_match(text, pattern);
}

// A package on a CDN lives below a path; the pages append the file's own path to it.
bool takes_path(std::string_view key) { return key == "holiday_data"; }

bool is_origin_with_path(const std::string& text) {
  const std::size_t authority = text.find("://");
  const std::size_t slash = authority == std::string::npos ? std::string::npos : text.find('/', authority + 3);
  if (slash == std::string::npos) return is_origin(text);
  // Each slash needs at least one character after it, which rules out a trailing slash and "//".
  static const std::regex path(R"(^(/[A-Za-z0-9._~@+\-]+)+$)");
  return is_origin(text.substr(0, slash)) && std::regex_match(text.substr(slash), path);
}

Error config_error(const std::string& file_name, const std::string& what) {
  return Error{"配置文件无效 (" + file_name + "): " + what};
}

}  // namespace

// The reference points into this object's map, so it is valid only while the configuration and
// that entry exist.
const std::string& ProviderConfig::origin(std::string_view key) const {
  auto it = origins.find(key);
  if (it == origins.end()) throw std::logic_error("unknown origin key: " + std::string(key));
  return it->second;
}

ProviderConfig default_provider_config() {
  ProviderConfig c;
  c.origins = default_origins();
  c.search_token = "5AE0C7B19F2D6A7E1C4B0F7D1E9A2C6B";
  c.list_token = "7e2a5c0f93b1d846ae07c5f2b91d3e68";
  return c;
}

Result<ProviderConfig> parse_provider_config(std::string_view text, const std::string& file_name) {
  // The false turns exceptions off; a syntax error comes back as a discarded value instead.
  nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded()) return config_error(file_name, "不是合法的 JSON");
  if (!doc.is_object()) return config_error(file_name, "顶层应为 JSON 对象");

  // Members absent from the file keep these values.
  ProviderConfig config = default_provider_config();
  if (auto it = doc.find("origins"); it != doc.end()) {
    if (!it->is_object()) return config_error(file_name, "\"origins\" 应为对象");
    for (const auto& [key, value] : it->items()) {
      auto known = config.origins.find(key);
      if (known == config.origins.end()) continue;  // unknown members are ignored
      const bool with_path = takes_path(key);
      // The type test must come first, because get<std::string>() throws on a value of another
      // type.
      if (!value.is_string() ||
          !(with_path ? is_origin_with_path(value.get<std::string>()) : is_origin(value.get<std::string>()))) {
        return config_error(file_name, "origins." + key + (with_path ? " 应为 scheme://host[:port][/路径]" : " 应为 scheme://host[:port]") +
                                           "，且不以 / 结尾");
      }
      known->second = value.get<std::string>();
    }
  }
  if (auto it = doc.find("tokens"); it != doc.end()) {
    if (!it->is_object()) return config_error(file_name, "\"tokens\" 应为对象");
    // Pairs each member name with the field it fills, so both tokens share one check. A missing
    // token keeps its default.
    for (auto [key, target] : {std::pair{"search", &config.search_token}, std::pair{"list", &config.list_token}}) {
      auto token = it->find(key);
      if (token == it->end()) continue;
      if (!token->is_string()) return config_error(file_name, std::string("tokens.") + key + " 应为文本");
      *target = token->get<std::string>();
    }
  }
  if (auto it = doc.find("demo"); it != doc.end()) {
    // Numbers and strings are refused, so neither 1 nor "true" turns the demo on.
    if (!it->is_boolean()) return config_error(file_name, "\"demo\" 应为 true 或 false");
    config.demo = it->get<bool>();
  }
  return config;
}

Result<ProviderConfig> load_provider_config(const std::filesystem::path& file) {
  std::error_code ec;
  // The error_code overload reports trouble through ec instead of throwing.
  if (!std::filesystem::exists(file, ec)) return default_provider_config();
  std::ifstream in(file, std::ios::binary);
  if (!in) return config_error(file.string(), "无法读取");
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return config_error(file.string(), "无法读取");
  // An empty file reaches the parser as empty text and is refused as invalid JSON; only a missing
  // one means the defaults.
  return parse_provider_config(text.str(), file.string());
}

}  // namespace kitefin
