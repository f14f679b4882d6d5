#pragma once
// Digs the JSON a model was asked for out of its free text (prose around it, code fences, a
// truncated tail).

#include <string_view>

#include <nlohmann/json.hpp>

#include "lib/base/result.h"

namespace kitefin::ai {

inline constexpr std::string_view kNoJsonText = "AI 未返回 JSON";
inline constexpr std::string_view kNoArrayText = "AI 未返回 JSON 数组";
inline constexpr std::string_view kBrokenArrayText = "AI 返回的 JSON 数组无法解析（可能被截断），请重试";

// The span from the first "{" to the last "}", parsed.
Result<nlohmann::json> extract_json_object(std::string_view text);

// The span from the first "[" to the last "]" when it parses; otherwise every complete object
// after the first "[" that parses on its own (a truncated answer keeps its finished elements).
Result<nlohmann::json> extract_json_array(std::string_view text);

}  // namespace kitefin::ai
