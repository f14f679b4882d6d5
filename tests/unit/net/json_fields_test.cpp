/*
 * Checks the readers that turn fields of loosely typed JSON into plain values, where a missing
 * field or a wrong type gives a default instead of an exception. A lookup with field() feeds
 * number_field(), text_field() or another field().
 */
#include "net/json_fields.h"

#include <gtest/gtest.h>

namespace kitefin::net {
namespace {

using nlohmann::json;

TEST(JsonFields, NumberFieldReadsNumbersAndWholeDecimalTexts) {
  const json doc = json::parse(R"({"text":"12.5","int":12,"neg":-3,"uns":18446744073709551615,"float":0.25,
    "dash":"-","empty":"","null":null,"exp":"2e3","minus":"-3","blank":" 1","trail":"1x","bool":true,
    "arr":[1],"inf":"inf","nan":"nan","huge":"1e999","plus":"+1.5"})");
  const std::pair<const char*, double> cases[] = {
      {"text", 12.5}, {"int", 12},   {"neg", -3},   {"uns", 18446744073709551615.0}, {"float", 0.25},
      {"dash", 0},    {"empty", 0},  {"null", 0},   {"exp", 2000},                   {"minus", -3},
      {"blank", 0},   {"trail", 0},  {"bool", 0},   {"arr", 0},                      {"missing", 0},
      {"inf", 0},     {"nan", 0},    {"huge", 0},   {"plus", 1.5},
  };
  // A text counts only when all of it is a finite number: "2e3" gives 2000, but "1x", " 1" and
  // "1e999" give 0. The caller cannot tell such a 0 from a real one.
  for (const auto& [key, expected] : cases) EXPECT_DOUBLE_EQ(number_field(field(doc, key)), expected) << key;
}

TEST(JsonFields, TextFieldReadsOnlyStrings) {
  const json doc = json::parse(R"({"s":"贵州茅台","n":600519,"b":false,"null":null,"o":{},"a":["x"]})");
  EXPECT_EQ(text_field(field(doc, "s")), "贵州茅台");
  // Other types are not converted, so the number 600519 does not become the text "600519".
  for (const char* key : {"n", "b", "null", "o", "a", "missing"}) EXPECT_EQ(text_field(field(doc, key)), "") << key;
}

TEST(JsonFields, FieldOfANonObjectIsNull) {
  EXPECT_TRUE(field(json::array({1, 2}), "0").is_null());
  EXPECT_TRUE(field(json("text"), "x").is_null());
  EXPECT_TRUE(field(json(), "x").is_null());
  // A missing step yields null, and looking into null yields null again, so a chain needs no check
  // between its steps.
  EXPECT_TRUE(field(field(json::parse(R"({"a":{"b":1}})"), "x"), "b").is_null());
  EXPECT_EQ(field(field(json::parse(R"({"a":{"b":1}})"), "a"), "b"), 1);
}

}  // namespace
}  // namespace kitefin::net
