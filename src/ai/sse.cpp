/*
 * Turns a chunked event stream into text pieces. feed cuts the bytes at line feeds, keeping an
 * unfinished line in buffer_ until a later chunk completes it, and passes complete lines to
 * take_line. That keeps only data lines, spots the end marker and has delta_content pull out the
 * text. done_ is not cleared once set, so a parser serves one stream.
 */
#include "ai/sse.h"

#include <nlohmann/json.hpp>

#include "lib/base/text.h"

namespace kitefin::ai {

namespace {
constexpr std::string_view kDataPrefix = "data:";
constexpr std::string_view kDoneMarker = "[DONE]";
}  // namespace

namespace {

// Picks `choices[0].delta.content` out of one event while it is parsed, without building the
// document: the stream's hot path. A repeated key replaces what came before, as in a document.
class DeltaContentReader final : public nlohmann::json_sax<nlohmann::json> {
 public:
  std::string content;

  bool null() override { return scalar(); }
  bool boolean(bool) override { return scalar(); }
  bool number_integer(number_integer_t) override { return scalar(); }
  bool number_unsigned(number_unsigned_t) override { return scalar(); }
  bool number_float(number_float_t, const string_t&) override { return scalar(); }
  bool binary(binary_t&) override { return scalar(); }
  bool string(string_t& value) override {
    if (on_path() && depth_ == 4 && key_is_ == Key::content) {
      content = std::move(value);
      has_content_ = true;
    }
    return scalar();
  }
  bool start_object(std::size_t) override { return open(Frame::object); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Frame::array); }
  bool end_array() override { return close(); }
  bool key(string_t& name) override {
    // Path: {choices: [ {delta: {content: "…"}} ]}; depth counts the open containers.
    key_is_ = Key::other;
    if (on_path()) {
      if (depth_ == 1 && name == "choices") key_is_ = Key::choices;
      if (depth_ == 3 && name == "delta") key_is_ = Key::delta;
      if (depth_ == 4 && name == "content") key_is_ = Key::content;
      // Clearing at the key also covers a repeat whose new value is no string: "content":"a"
      // followed by "content":null leaves nothing.
      if (key_is_ != Key::other) drop_from(depth_);
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

  bool found() const { return has_content_; }

 private:
  enum class Frame { object, array };
  enum class Key { other, choices, delta, content };

  // Whether every open container so far lies on the path.
  bool on_path() const { return off_path_at_ == 0; }

  // A new value for a path key replaces the old one: forget what the old value gave.
  void drop_from(int depth) {
    if (depth <= 4) {
      content.clear();
      has_content_ = false;
    }
    (void)depth;
  }

  // The first container that does not fit its depth is marked in off_path_at_, and everything
  // inside it is passed over until it closes. The test needs parent_is_array_, index_ and key_is_
  // as the parent left them, so they change only afterwards.
  bool open(Frame frame) {
    ++depth_;
    if (on_path()) {
      const bool fits = (depth_ == 1 && frame == Frame::object) ||
                        (depth_ == 2 && frame == Frame::array && key_is_ == Key::choices) ||
                        (depth_ == 3 && frame == Frame::object && parent_is_array_ && index_ == 0) ||
                        (depth_ == 4 && frame == Frame::object && key_is_ == Key::delta);
      if (!fits) off_path_at_ = depth_;
    }
    if (depth_ == 2) index_ = 0;
    parent_is_array_ = frame == Frame::array;
    key_is_ = Key::other;
    return true;
  }
  bool close() {
    // Compared before depth_ drops, since off_path_at_ holds the depth the container has while
    // open.
    if (off_path_at_ == depth_) off_path_at_ = 0;
    --depth_;
    after_value();
    return true;
  }
  bool scalar() {
    after_value();
    return true;
  }
  // Runs after scalars and closed containers alike. On the path, depth 2 is the choices array, so
  // its second element meets index_ 1 and is refused by open.
  void after_value() {
    if (depth_ == 2) ++index_;  // the next element of the choices array
    parent_is_array_ = depth_ == 2;
    key_is_ = Key::other;
  }

  int depth_ = 0;
  int off_path_at_ = 0;  // depth of the outermost container off the path; 0 when none
  bool parent_is_array_ = false;
  std::size_t index_ = 0;
  Key key_is_ = Key::other;
  bool has_content_ = false;
};

}  // namespace

// All or nothing: if the payload proves malformed after the content was read, that text is dropped
// too.
std::string delta_content(std::string_view payload) {
  DeltaContentReader reader;
  if (!nlohmann::json::sax_parse(payload, &reader) || !reader.found()) return {};
  return std::move(reader.content);
}

void SseParser::take_line(std::string_view line, const TextSink& sink) {
  line = trim(line);
  if (line.substr(0, kDataPrefix.size()) != kDataPrefix) return;
  const std::string_view payload = trim(line.substr(kDataPrefix.size()));
  // Tested before parsing: the marker is not valid JSON, so delta_content would give empty text
  // and done_ would stay unset.
  if (payload == kDoneMarker) {
    done_ = true;
    return;
  }
  std::string text = delta_content(payload);
  if (!text.empty()) sink(std::move(text));
}

// With "da" and then "ta: {…}\n", the first call leaves "da" in buffer_ and the second joins the
// rest before reading the line.
bool SseParser::feed(std::string_view chunk, const TextSink& sink) {
  while (!done_ && !chunk.empty()) {
    const std::size_t newline = chunk.find('\n');
    if (newline == std::string_view::npos) {
      if (!skipping_long_line_) {
        buffer_.append(chunk);
        if (buffer_.size() > kMaxLineBytes) {
          buffer_.clear();
          // The rest of this line is still to come; the flag drops it up to the next line feed.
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
      // No skipping flag here: the line feed is already consumed, so the next byte starts a new
      // line.
      buffer_.clear();
    } else {
      buffer_.append(head);
      // take_line gets a view into buffer_, so the clear has to come after it.
      take_line(buffer_, sink);
      buffer_.clear();
    }
  }
  return done_;
}

}  // namespace kitefin::ai
