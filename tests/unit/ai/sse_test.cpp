/*
 * Checks that a stream of server-sent events yields the same text pieces however the network cuts
 * it. A table pairs streams with the pieces and end state they must give; a helper feeds each one
 * whole, split at one offset, or byte by byte. Further tests cover what a parser must remember
 * between feeds: half a character, the end marker and a line that grows too long. The last one
 * takes single payloads without the parser.
 */
#include "ai/sse.h"

#include <gtest/gtest.h>

namespace kitefin::ai {
namespace {

// Returns one data line without its line feed, so that callers choose the line ending or leave the
// line unfinished. The text goes into the JSON as it is, so quotes and line feeds must arrive
// already escaped.
std::string delta(const std::string& text) {
  return R"(data: {"choices":[{"delta":{"content":")" + text + R"("},"index":0}]})";
}

struct Outcome {
  std::vector<std::string> pieces;
  bool done = false;
  std::string joined() const {
    std::string all;
    for (const auto& p : pieces) all += p;
    return all;
  }
};

// Feeds the stream as consecutive slices on one parser. The cuts must be ascending offsets within
// the stream, as each slice runs from the previous cut; without cuts the whole stream goes in at
// once.
Outcome parse_in_chunks(const std::string& stream, const std::vector<std::size_t>& cuts) {
  SseParser parser;
  Outcome out;
  std::size_t from = 0;
  auto sink = [&](std::string text) { out.pieces.push_back(std::move(text)); };
  for (std::size_t cut : cuts) {
    parser.feed(std::string_view(stream).substr(from, cut - from), sink);
    from = cut;
  }
  // Only the last result is kept. That is enough because a parser that has seen the end marker
  // goes on returning true for later chunks.
  out.done = parser.feed(std::string_view(stream).substr(from), sink);
  return out;
}

struct Case {
  const char* what;
  std::string stream;
  std::vector<std::string> pieces;
  bool done;
};

// Expected pieces leave out lines that carry no text, and bad lines are skipped without ending the
// stream. The end state is true only where a line consists of exactly the DONE marker after the
// prefix; "[DONE] more" does not count.
std::vector<Case> cases() {
  return {
      {"plain", delta("你好") + "\n\n" + delta("，世界") + "\n\ndata: [DONE]\n\n", {"你好", "，世界"}, true},
      {"crlf and keep-alive comments",
       ": keep-alive\r\n\r\n" + delta("a") + "\r\n\r\n:\r\n" + delta("b") + "\r\ndata:[DONE]\r\n", {"a", "b"}, true},
      {"DONE followed by junk", delta("x") + "\ndata: [DONE]\n" + delta("never") + "\n{{{ junk", {"x"}, true},
      {"broken JSON and odd lines skipped",
       delta("1") + "\ndata: {\"choices\":[{\"delta\":{\"content\":\"2\"\n" + "event: ping\n" + "data: not json\n" +
           "id: 7\n" + delta("3") + "\n",
       {"1", "3"}, false},
      {"empty and non-text deltas emit nothing",
       delta("") + "\n" + R"(data: {"choices":[{"delta":{"role":"assistant"}}]})" + "\n" +
           R"(data: {"choices":[{"delta":{"content":null}}]})" + "\n" + R"(data: {"choices":[{"delta":{"content":7}}]})" +
           "\n" + R"(data: {"choices":[]})" + "\n" + R"(data: [1,2])" + "\n" + delta("ok") + "\n",
       {"ok"}, false},
      {"invalid UTF-8 inside a data line skips that line",
       "data: {\"choices\":[{\"delta\":{\"content\":\"\xff\xfe\"}}]}\n" + delta("后") + "\n", {"后"}, false},
      {"data prefix needs no blank, DONE needs exact text",
       "data:" + delta("a").substr(5) + "\ndata: [DONE] more\n  " + delta("b") + "  \n", {"a", "b"}, false},
      {"last line without line feed stays unread", delta("a") + "\n" + delta("b"), {"a"}, false},
      {"escaped text", delta(R"(line\n\"quoted\" \u4e2d)") + "\n", {"line\n\"quoted\" 中"}, false},
  };
}

TEST(SseParser, EveryCutPointGivesTheSamePieces) {
  for (const auto& c : cases()) {
    const auto whole = parse_in_chunks(c.stream, {});
    EXPECT_EQ(whole.pieces, c.pieces) << c.what;
    EXPECT_EQ(whole.done, c.done) << c.what;
    // A stream of n bytes gets n - 1 two-part splits, which also cut inside the prefix, between CR
    // and LF and inside multi-byte characters. ASSERT stops at the first bad cut instead of
    // reporting hundreds.
    for (std::size_t cut = 1; cut < c.stream.size(); ++cut) {
      const auto split = parse_in_chunks(c.stream, {cut});
      ASSERT_EQ(split.pieces, c.pieces) << c.what << " cut at " << cut;
      ASSERT_EQ(split.done, c.done) << c.what << " cut at " << cut;
    }
    std::vector<std::size_t> every_byte;
    for (std::size_t i = 1; i < c.stream.size(); ++i) every_byte.push_back(i);
    EXPECT_EQ(parse_in_chunks(c.stream, every_byte).pieces, c.pieces) << c.what << " byte by byte";
  }
}

TEST(SseParser, AMultiByteCharacterSplitAcrossChunksArrivesWhole) {
  const std::string stream = delta("涨停板") + "\n";
  const std::size_t inside = stream.find("涨") + 1;  // between the first and second byte of 涨
  // The first two cuts separate all three bytes of the first character. The third falls between
  // the second and third byte of the next one, so two characters must be put together again.
  const auto out = parse_in_chunks(stream, {inside, inside + 1, inside + 4});
  EXPECT_EQ(out.pieces, std::vector<std::string>{"涨停板"});
}

TEST(SseParser, ChunksAfterTheEndAreIgnored) {
  SseParser parser;
  std::vector<std::string> pieces;
  auto sink = [&](std::string t) { pieces.push_back(t); };
  EXPECT_TRUE(parser.feed("data: [DONE]\n" + delta("late"), sink));
  // The leading line feed completes the "late" line begun in the previous chunk. It must stay
  // unread all the same, because the end marker came before it.
  EXPECT_TRUE(parser.feed("\n" + delta("later") + "\n", sink));
  EXPECT_TRUE(pieces.empty());
}

TEST(SseParser, AnEndlessLineIsDroppedWithoutHoldingItAll) {
  SseParser parser;
  std::vector<std::string> pieces;
  auto sink = [&](std::string t) { pieces.push_back(t); };
  const std::string block(1024 * 1024, 'x');
  parser.feed("data: {\"choices\":[{\"delta\":{\"content\":\"", sink);
  // The loop condition includes the limit itself, so the blocks add up to more than kMaxLineBytes
  // whatever its value.
  for (std::size_t sent = 0; sent <= SseParser::kMaxLineBytes; sent += block.size()) parser.feed(block, sink);
  // With these closing characters the long line would be valid JSON, so only the length limit
  // explains why its text is missing. The line feed ends the dropped line, and parsing resumes
  // with the next one.
  parser.feed("\"}}]}\n" + delta("next") + "\n", sink);
  EXPECT_EQ(pieces, std::vector<std::string>{"next"});
}

}  // namespace
}  // namespace kitefin::ai

namespace kitefin::ai {
namespace {

TEST(SseParser, DeltaContentReadsOnlyTheFirstChoice) {
  struct Case {
    const char* payload;
    const char* want;
  };
  // An empty result stands for no text. A first choice of the wrong type is not passed over in
  // favour of the second, a repeated key counts with its last value, and text after the closing
  // brace spoils the whole payload.
  for (const Case& c : std::vector<Case>{
           {R"({"choices":[{"delta":{"content":"a"}},{"delta":{"content":"b"}}]})", "a"},
           {R"({"x":[{"delta":{"content":"no"}}],"choices":[{"index":0,"delta":{"role":"assistant","content":"yes"}}]})", "yes"},
           {R"({"choices":[1,{"delta":{"content":"second"}}]})", ""},
           {R"({"choices":[[{"delta":{"content":"nested"}}]]})", ""},
           {R"({"choices":[{"delta":{"content":{"text":"obj"}}}]})", ""},
           {R"({"choices":[{"delta":{"x":{"content":"deep"}}}]})", ""},
           {R"({"choices":[{"message":{"content":"one-shot"}}]})", ""},
           {R"({"choices":[{"delta":{"content":"old"}}],"choices":[{"delta":{}}]})", ""},
           {R"({"choices":[{"delta":{"content":"old","content":"new"}}]})", "new"},
           {R"({"choices":[{"delta":{"content":"x"}}]} trailing)", ""},
           {R"([{"choices":[{"delta":{"content":"in array"}}]}])", ""},
           {R"({"choices":{"0":{"delta":{"content":"map"}}}})", ""},
       }) {
    EXPECT_EQ(delta_content(c.payload), c.want) << c.payload;
  }
}

}  // namespace
}  // namespace kitefin::ai
