#include "ai/sse.h"

#include <nlohmann/json.hpp>

#include "ai/text.h"

namespace kitefin::ai {

namespace {
constexpr std::string_view kDataPrefix = "data:";
constexpr std::string_view kDoneMarker = "[DONE]";
}  // namespace

std::string delta_content(std::string_view payload) {
  auto event = nlohmann::json::parse(payload, nullptr, false);
  if (!event.is_object()) return {};
  auto choices = event.find("choices");
  if (choices == event.end() || !choices->is_array() || choices->empty() || !choices->front().is_object()) return {};
  auto delta = choices->front().find("delta");
  if (delta == choices->front().end() || !delta->is_object()) return {};
  auto content = delta->find("content");
  if (content == delta->end() || !content->is_string()) return {};
  return content->get<std::string>();
}

void SseParser::take_line(std::string_view line, const TextSink& sink) {
  line = trim(line);
  if (line.substr(0, kDataPrefix.size()) != kDataPrefix) return;
  const std::string_view payload = trim(line.substr(kDataPrefix.size()));
  if (payload == kDoneMarker) {
    done_ = true;
    return;
  }
  std::string text = delta_content(payload);
  if (!text.empty()) sink(std::move(text));
}

bool SseParser::feed(std::string_view chunk, const TextSink& sink) {
  while (!done_ && !chunk.empty()) {
    const std::size_t newline = chunk.find('\n');
    if (newline == std::string_view::npos) {
      if (!skipping_long_line_) {
        buffer_.append(chunk);
        if (buffer_.size() > kMaxLineBytes) {
          buffer_.clear();
          skipping_long_line_ = true;
        }
      }
      break;
    }
    const std::string_view head = chunk.substr(0, newline);
    chunk.remove_prefix(newline + 1);
    if (skipping_long_line_) {
      skipping_long_line_ = false;
      continue;
    }
    if (buffer_.empty()) {
      take_line(head, sink);
    } else if (buffer_.size() + head.size() > kMaxLineBytes) {
      buffer_.clear();
    } else {
      buffer_.append(head);
      take_line(buffer_, sink);
      buffer_.clear();
    }
  }
  return done_;
}

}  // namespace kitefin::ai
