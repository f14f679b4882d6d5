/*
 * Checks how JSON is pulled out of model answers that wrap it in prose or code fences, or break
 * off half way. Two tables pair an answer with the expected dump or error text. Object extraction
 * gets one span to parse and fails if that does not work, while array extraction can fall back to
 * gathering the complete objects of a truncated list. A last test covers extreme nesting and
 * number range.
 */
#include "ai/json_extract.h"

#include <gtest/gtest.h>

namespace kitefin::ai {
namespace {

using Json = nlohmann::json;

TEST(ExtractJsonObject, FindsTheObjectInProseOrFails) {
  struct Case {
    std::string text;
    bool ok;
    std::string want;  // dump of the value, or the error text (prefix for parser errors)
  };
  // Wants are written with sorted keys because dump() orders them, so analysis precedes score. An
  // opening brace without a later closing one counts as no JSON at all; a span that exists but
  // does not parse gives the parser error.
  const std::vector<Case> cases{
      {R"(好的，结果如下：{"score": 42, "analysis": "「产业链位置」"} 以上仅供参考)", true,
       R"({"analysis":"「产业链位置」","score":42})"},
      {"```json\n{\"a\":{\"b\":[1,2]}}\n```", true, R"({"a":{"b":[1,2]}})"},
      {"没有任何结构", false, "AI 未返回 JSON"},
      {"} 反了 {", false, "AI 未返回 JSON"},
      {"{\"score\": 1", false, "AI 未返回 JSON"},
      {"{\"a\":1} 和 {\"b\":2}", false, "解析 AI JSON 失败: "},  // one span, no second attempt
      {"{\"score\": NaN}", false, "解析 AI JSON 失败: "},
      {"{\"s\": \"\xff\"}", false, "解析 AI JSON 失败: "},
  };
  for (const auto& c : cases) {
    auto value = extract_json_object(c.text);
    ASSERT_EQ(value.ok(), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value->dump(), c.want);
    } else {
      // rfind with position 0 can match only at the start, so this is a prefix test and the
      // parser's own wording stays free.
      EXPECT_EQ(value.error().rfind(c.want, 0), 0u) << value.error();
    }
  }
}

TEST(ExtractJsonArray, ParsesWholeArraysAndSalvagesTruncatedOnes) {
  struct Case {
    const char* what;
    std::string text;
    bool ok;
    std::string want;
  };
  // Take the answer [{"a":1},{"b":"[x]"},{"c":"y as an example. Its last closing bracket sits
  // inside a string, so a span ending there cannot parse; the objects for a and b are complete and
  // are kept, while c is dropped.
  const std::vector<Case> cases{
      {"whole array in prose", "结果：[1, -1, 0] 完毕", true, "[1,-1,0]"},
      {"array of objects", R"([{"code":"sh600519"},{"code":"sz000001"}])", true,
       R"([{"code":"sh600519"},{"code":"sz000001"}])"},
      {"truncated: two complete objects and half a third",
       R"([{"code":"a","reason":"x"},{"code":"b","reason":"y"},{"code":"c","rea)", true,
       R"([{"code":"a","reason":"x"},{"code":"b","reason":"y"}])"},
      {"braces and quotes inside strings",
       R"(```[{"r":"a } b { c","q":"say \"}\" now"},{"n":{"deep":[1]}}, {"cut":"})", true,
       R"([{"q":"say \"}\" now","r":"a } b { c"},{"n":{"deep":[1]}}])"},
      {"a closing bracket inside a truncated string", R"([{"a":1},{"b":"[x]"},{"c":"y)", true,
       R"([{"a":1},{"b":"[x]"}])"},
      {"unparsable object is skipped, later ones kept", R"([{"a":1,},{"b":2},{"c")", true, R"([{"b":2}])"},
      {"only a bracket", "[", false, "AI 返回的 JSON 数组无法解析（可能被截断），请重试"},
      {"object without any bracket", R"({"a":[]})", true, "[]"},
      {"object only, no bracket anywhere", R"({"a":1})", false, "AI 未返回 JSON 数组"},
      {"nothing", "抱歉，我无法回答", false, "AI 未返回 JSON 数组"},
      {"objects before the bracket are not salvaged", R"({"a":1} [ {"b":)", false,
       "AI 返回的 JSON 数组无法解析（可能被截断），请重试"},
      {"a valid non-array span is returned as is", R"([1] 和 [2])", false,
       "AI 返回的 JSON 数组无法解析（可能被截断），请重试"},
  };
  for (const auto& c : cases) {
    auto value = extract_json_array(c.text);
    ASSERT_EQ(value.ok(), c.ok) << c.what << ": " << (value.ok() ? value->dump() : value.error());
    EXPECT_EQ(c.ok ? value->dump() : value.error(), c.want) << c.what;
  }
}

TEST(ExtractJsonArray, DeepNestingAndHugeNumbersDoNotCrash) {
  // This is 100001 nested arrays, a depth at which parsing or freeing by recursion could exhaust
  // the stack.
  const std::string deep = "[" + std::string(100000, '[') + std::string(100000, ']') + "]";
  EXPECT_TRUE(extract_json_array(deep).ok());
  // None of these braces is ever closed, so there is no complete object to salvage and the call
  // must report failure.
  const std::string deep_objects = "[" + std::string(100000, '{');
  EXPECT_FALSE(extract_json_array(deep_objects).ok());
  // A number beyond double range is no JSON the parser accepts; one beyond 64 bits becomes a double.
  EXPECT_EQ(extract_json_array("[1e999]").error(), "AI 返回的 JSON 数组无法解析（可能被截断），请重试");
  auto wide = extract_json_array("[123456789012345678901234567890]");
  ASSERT_TRUE(wide.ok());
  EXPECT_TRUE(wide->at(0).is_number_float());
}

}  // namespace
}  // namespace kitefin::ai
