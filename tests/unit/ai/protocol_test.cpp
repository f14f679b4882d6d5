/*
 * Checks the text side of talking to the AI service: settings become a config, config and messages
 * become a URL, headers and JSON bodies, and an answer or an HTTP error becomes text for the user.
 * The tests feed literal input and mostly compare whole strings, so trimming, field order and the
 * wording of messages are pinned too.
 */
#include "ai/protocol.h"

#include <gtest/gtest.h>

#include "ai/ai_config.h"

namespace kitefin::ai {
namespace {

constexpr const char* kDefaultBase = "https://api.deepseek.example";

TEST(AiConfig, ResolvesKeyBaseAndModel) {
  struct Case {
    const char* what;
    std::string key;
    std::optional<std::string> base;
    std::optional<std::string> model;
    std::string want_base, want_model, want_key;
  };
  // An unset or blank base or model falls back to its default, while the key has no default. Key
  // and base are trimmed, and the base also loses its trailing slashes, so v1/// ends up as v1. A
  // model with visible text keeps its blanks.
  const std::vector<Case> cases{
      {"defaults", "sk-1", std::nullopt, std::nullopt, kDefaultBase, "deepseek-chat", "sk-1"},
      {"blank texts are defaults", " sk-1\t", "  ", "", kDefaultBase, "deepseek-chat", "sk-1"},
      {"path and three slashes", "k", " https://proxy.example/v1/// ", "m", "https://proxy.example/v1", "m", "k"},
      {"model is not trimmed", "k", "http://x", " x ", "http://x", " x ", "k"},
      {"blank model of ideographic spaces", "k", std::nullopt, "\u3000", kDefaultBase, "deepseek-chat", "k"},
  };
  for (const auto& c : cases) {
    auto config = resolve_config(c.key, c.base, c.model, kDefaultBase);
    ASSERT_TRUE(config.ok()) << c.what;
    EXPECT_EQ(config->base, c.want_base) << c.what;
    EXPECT_EQ(config->model, c.want_model) << c.what;
    EXPECT_EQ(config->key, c.want_key) << c.what;
  }
  // U+3000 is the wide blank of Chinese text. It counts as blank here too, so a key made of it is
  // refused like an empty one, even though the base is usable.
  for (const char* key : {"", "   ", "\u3000\t"}) {
    auto missing = resolve_config(key, std::string("http://x"), std::nullopt, kDefaultBase);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "未配置 AI API Key（设置页）");
  }
}

TEST(AiProtocol, RequestBodiesHaveExactlyTheAgreedFields) {
  AiConfig config{"http://x", "m-1", "secret"};
  OrderedJson messages = OrderedJson::array({chat_message("system", "s"), chat_message("user", "问")});
  // Comparing the dump instead of parsed values also fixes the field order, which differs between
  // the two bodies: stream comes last here but before temperature in the streamed one, which has
  // no max_tokens.
  EXPECT_EQ(one_shot_body(config, messages, 0.3).dump(),
            R"({"model":"m-1","messages":[{"role":"system","content":"s"},{"role":"user","content":"问"}],)"
            R"("temperature":0.3,"max_tokens":8000,"stream":false})");
  EXPECT_EQ(streamed_body(config, messages, 0.6).dump(),
            R"({"model":"m-1","messages":[{"role":"system","content":"s"},{"role":"user","content":"问"}],)"
            R"("stream":true,"temperature":0.6})");
  EXPECT_EQ(completions_url(config), "http://x/chat/completions");
  EXPECT_EQ(request_headers(config),
            (std::vector<std::string>{"Authorization: Bearer secret", "Content-Type: application/json"}));
}

TEST(AiProtocol, ReadsTheContentOfAnAnswer) {
  struct Case {
    const char* body;
    bool ok;
    const char* want;
  };
  // An empty string is a valid answer. Null, a number, an empty list of choices or another JSON
  // shape gives the same fixed error.
  const std::vector<Case> cases{
      {R"({"choices":[{"message":{"content":"  好的 \n"}}]})", true, "好的"},
      {R"({"choices":[{"message":{"content":""}}]})", true, ""},
      {R"({"choices":[{"message":{"content":null}}]})", false, "AI 响应缺少 content"},
      {R"({"choices":[{"message":{"content":42}}]})", false, "AI 响应缺少 content"},
      {R"({"choices":[]})", false, "AI 响应缺少 content"},
      {R"({"choices":{"0":1}})", false, "AI 响应缺少 content"},
      {R"([1,2])", false, "AI 响应缺少 content"},
  };
  for (const auto& c : cases) {
    auto content = read_completion(c.body);
    ASSERT_EQ(content.ok(), c.ok) << c.body;
    EXPECT_EQ(c.ok ? *content : content.error(), c.want) << c.body;
  }
  for (const char* broken : {"<html>busy</html>", "{\"choices\":", "", "{\"a\":\"\xff\"}"}) {
    auto content = read_completion(broken);
    ASSERT_FALSE(content.ok());
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The parser's own wording after it is left open.
    EXPECT_EQ(content.error().rfind("解析响应失败: ", 0), 0u) << content.error();
    EXPECT_EQ(content.error().find('\xff'), std::string::npos);  // the parser's quote is made valid text
  }
}

TEST(AiProtocol, DescribesServiceErrors) {
  const std::string html(500, 'h');
  struct Case {
    long status;
    std::string body;
    std::string want;
  };
  // The message inside an error object is quoted if present, otherwise the raw body, cut to 160
  // characters: "<html>" takes 6, so 154 of the 500 letters remain. Each stray byte counts as one
  // replacement character.
  const std::vector<Case> cases{
      {401, R"({"error":{"message":"bad key","type":"auth"}})",
       "AI API Key 无效或已过期，请到设置页检查 Key（并确认账户余额）。原始信息：bad key"},
      {429, R"({"error":{"message":"slow down"}})", "AI 请求过于频繁或额度用尽（限流），稍后再试。原始信息：slow down"},
      {503, "<html>" + html, "AI 服务端错误（503），稍后再试。原始信息：<html>" + html.substr(0, 154)},
      {500, R"({"error":"plain"})", R"(AI 服务端错误（500），稍后再试。原始信息：{"error":"plain"})"},
      {404, "", "AI 服务返回 404："},
      {400, std::string(200, '\xe5'), "AI 服务返回 400：" + [] {
         std::string s;
         for (int i = 0; i < 160; ++i) s += "\uFFFD";
         return s;
       }()},
      {402, std::string(170, 'x') , "AI 服务返回 402：" + std::string(160, 'x')},
  };
  for (const auto& c : cases) EXPECT_EQ(describe_http_error(c.status, c.body), c.want) << c.status;
  // Characters, not bytes: 200 Chinese characters give 160 of them.
  std::string chinese;
  for (int i = 0; i < 200; ++i) chinese += "错";
  // The character takes 3 bytes in UTF-8, so the expected 160 characters are 480 of the 600 bytes.
  const std::string text = describe_http_error(418, chinese);
  EXPECT_EQ(text, "AI 服务返回 418：" + chinese.substr(0, 160 * 3));
}

}  // namespace
}  // namespace kitefin::ai
