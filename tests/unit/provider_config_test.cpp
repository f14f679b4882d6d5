/*
 * Checks how provider origins and tokens are settled: built-in defaults first, then a JSON
 * configuration laid over them. Most tests pass text straight to parse_provider_config, which
 * returns either a complete configuration or an error carrying the file name it was given. The
 * last test goes through load_provider_config, where a file that does not exist yields the
 * defaults instead of an error.
 */
#include "lib/startup/provider_config.h"

#include <gtest/gtest.h>

namespace kitefin {
namespace {

// The full set of origin keys, without duplicates, because its size is compared with the number of
// default origins.
const std::vector<std::string> kOriginKeys{
    "sina_quote",          "sina_kline",         "eastmoney_push",        "eastmoney_kline",
    "eastmoney_fflow",     "eastmoney_datacenter", "eastmoney_f10",       "eastmoney_search",
    "eastmoney_fastnews",  "eastmoney_stocknews", "tencent_quote",         "tencent_kline",
    "tencent_rank",        "ths_hot",            "cls_telegraph",         "ai_default",
    "sina_web",            "eastmoney_quote_web", "eastmoney_datacenter_web", "eastmoney_profile_web",
    "eastmoney_724_web",   "eastmoney_finance_web", "tencent_web",        "ths_web",
    "cls_web",             "holiday_data"};

TEST(ProviderConfig, DefaultsCoverEveryOriginAsHttpsWithoutTrailingSlash) {
  const ProviderConfig c = default_provider_config();
  // The loop below looks up only listed keys, so this count is what catches a default origin added
  // without extending kOriginKeys.
  EXPECT_EQ(c.origins.size(), kOriginKeys.size());
  for (const auto& key : kOriginKeys) {
    const std::string& origin = c.origin(key);
    EXPECT_TRUE(origin.starts_with("https://")) << key;
    // An origin may not end in a slash, and the parser rejects one in a configured origin too.
    EXPECT_NE(origin.back(), '/') << key;
  }
  EXPECT_EQ(c.search_token, "5AE0C7B19F2D6A7E1C4B0F7D1E9A2C6B");
  EXPECT_EQ(c.list_token, "7e2a5c0f93b1d846ae07c5f2b91d3e68");
  EXPECT_FALSE(c.demo);
}

TEST(ProviderConfig, FileOverridesOnlyWhatItNames) {
  // Unknown names are tolerated at both levels. The value "x" would not pass as an origin, yet
  // future_key is dropped without failing the parse, and something_else is ignored.
  auto c = parse_provider_config(R"({
      "origins": {"sina_quote": "http://127.0.0.1:8081", "ai_default": "http://localhost:9", "future_key": "x"},
      "tokens": {"search": "S"},
      "demo": true,
      "something_else": [1, 2]})",
                                 "config.json");
  ASSERT_TRUE(c.ok()) << c.error();
  EXPECT_EQ(c->origin("sina_quote"), "http://127.0.0.1:8081");
  EXPECT_EQ(c->origin("ai_default"), "http://localhost:9");
  // A key missing from a section that is present still falls back to its default, and so does the
  // list token below.
  EXPECT_EQ(c->origin("sina_web"), default_provider_config().origin("sina_web"));
  EXPECT_EQ(c->origins.count("future_key"), 0U);
  EXPECT_EQ(c->search_token, "S");
  EXPECT_EQ(c->list_token, default_provider_config().list_token);
  EXPECT_TRUE(c->demo);
}

TEST(ProviderConfig, HolidayDataIsAPackageBaseThatMayCarryAPath) {
  EXPECT_EQ(default_provider_config().origin("holiday_data"), "https://cdn.jsdelivr.net/npm/chinese-days");
  // Other origins must be a bare scheme and host, but this one may have a path. A trailing slash,
  // a query, an empty path segment, a missing scheme or a scheme other than http or https still
  // fails.
  const std::vector<std::pair<const char*, bool>> cases{
      {"http://127.0.0.1:8081", true},
      {"https://unpkg.com/chinese-days@1.5.0", true},
      {"https://cdn.example.com/npm/chinese-days", true},
      {"https://cdn.example.com/npm/chinese-days/", false},
      {"https://cdn.example.com/npm/chinese-days?x=1", false},
      {"https://cdn.example.com//chinese-days", false},
      {"cdn.example.com/npm/chinese-days", false},
      {"javascript:alert(1)//x", false},
  };
  for (const auto& [value, accepted] : cases) {
    // The value is spliced into the JSON unescaped, so a case must not contain quotes or
    // backslashes.
    const std::string text = std::string(R"({"origins": {"holiday_data": ")") + value + R"("}})";
    auto c = parse_provider_config(text, "config.json");
    EXPECT_EQ(c.ok(), accepted) << value;
    if (c.ok()) {
      EXPECT_EQ(c->origin("holiday_data"), value);
    }
  }
}

TEST(ProviderConfig, InvalidFilesAreRejectedNamingTheFile) {
  const std::vector<std::pair<const char*, const char*>> cases{
      {"not json", "{"},
      {"not an object", "[]"},
      {"origins not an object", R"({"origins": "x"})"},
      {"origin with trailing slash", R"({"origins": {"sina_quote": "https://hq.example.com/"}})"},
      {"origin with a path", R"({"origins": {"sina_quote": "https://hq.example.com/list"}})"},
      {"origin without scheme", R"({"origins": {"sina_quote": "hq.example.com"}})"},
      {"origin not text", R"({"origins": {"sina_quote": 5}})"},
      {"token not text", R"({"tokens": {"list": 5}})"},
      {"demo not boolean", R"({"demo": "yes"})"},
  };
  for (const auto& [name, text] : cases) {
    // The path is only a label here. The text is passed in directly, so nothing is read from
    // /data.
    auto c = parse_provider_config(text, "/data/config.json");
    ASSERT_FALSE(c.ok()) << name;
    EXPECT_NE(c.error().find("/data/config.json"), std::string::npos) << name << ": " << c.error();
  }
}

TEST(ProviderConfig, AbsentFileMeansDefaults) {
  // Absence is not an error, unlike a file that exists but cannot be parsed.
  auto c = load_provider_config("/nonexistent/dir/config.json");
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(c->origins, default_provider_config().origins);
}

}  // namespace
}  // namespace kitefin
