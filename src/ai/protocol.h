#pragma once
// The chat-completions wire format: request bodies, reading a one-shot answer, and the wording
// of every service error. Pure; the transport lives in ai_client.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ai/ai_config.h"
#include "lib/base/result.h"

namespace kitefin::ai {

using OrderedJson = nlohmann::ordered_json;

inline constexpr int kMaxTokens = 8000;
inline constexpr std::string_view kTimeoutText = "AI 响应超时（>180秒），请重试或换更快的模型";
inline constexpr std::string_view kRequestFailedPrefix = "AI 请求失败: ";
inline constexpr std::string_view kStreamBrokenPrefix = "流中断: ";
inline constexpr std::string_view kMissingContentText = "AI 响应缺少 content";
inline constexpr std::string_view kNotAnArrayText = "AI 返回的不是数组";

// {"role": role, "content": content}
OrderedJson chat_message(std::string_view role, std::string_view content);

std::string completions_url(const AiConfig& config);
// Headers as "Name: value"; the only place the key goes.
std::vector<std::string> request_headers(const AiConfig& config);

OrderedJson one_shot_body(const AiConfig& config, OrderedJson messages, double temperature);
OrderedJson streamed_body(const AiConfig& config, OrderedJson messages, double temperature);

// `choices[0].message.content` of a successful answer, trimmed.
Result<std::string> read_completion(std::string_view body);

std::string describe_http_error(long status, std::string_view body);

// Parser messages may quote the offending bytes: keep them valid UTF-8 and short.
std::string parser_message(const std::exception& error);

}  // namespace kitefin::ai
