#include "shell/page_messages.h"

#include <string>

#include <gtest/gtest.h>

namespace kitefin {
namespace {

using Kind = PageMessage::Kind;

TEST(PageMessagesTest, ReadsCallsAndDrags) {
  const PageMessage call =
      parse_page_message(R"({"kind":"invoke","id":7,"command":"fetch_quotes","args":{"codes":["sh600519"]}})");
  EXPECT_EQ(call.kind, Kind::invoke);
  EXPECT_EQ(call.id, 7);
  EXPECT_EQ(call.command, "fetch_quotes");
  EXPECT_EQ(call.args, Json::parse(R"({"codes":["sh600519"]})"));

  const PageMessage bare = parse_page_message(R"({"kind":"invoke","id":0,"command":"get_settings"})");
  EXPECT_EQ(bare.kind, Kind::invoke);
  EXPECT_EQ(bare.args, Json::object()) << "no args means no arguments, not null";

  EXPECT_EQ(parse_page_message(R"({"kind":"drag"})").kind, Kind::drag);
}

TEST(PageMessagesTest, BadMessagesAreInvalidAndKeepTheirIdWhenTheyHaveOne) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> id;  // what an error answer can be addressed to
  };
  const Case cases[] = {
      {"", std::nullopt},
      {"not json", std::nullopt},
      {R"(["invoke"])", std::nullopt},
      {R"({"kind":"invoke","command":"get_settings"})", std::nullopt},
      {R"({"kind":"invoke","id":"7","command":"get_settings"})", std::nullopt},
      {R"({"kind":"invoke","id":-1,"command":"get_settings"})", std::nullopt},
      {R"({"kind":"invoke","id":1.5,"command":"get_settings"})", std::nullopt},
      {R"({"kind":"invoke","id":9007199254740992,"command":"get_settings"})", std::nullopt},
      {R"({"kind":"invoke","id":18446744073709551615,"command":"get_settings"})", std::nullopt},
      {R"({"kind":"invoke","id":3})", 3},
      {R"({"kind":"invoke","id":3,"command":""})", 3},
      {R"({"kind":"invoke","id":3,"command":42})", 3},
      {R"({"kind":"call","id":4,"command":"get_settings"})", 4},
      {R"({"id":9007199254740991,"command":"get_settings"})", 9007199254740991},
  };
  for (const Case& c : cases) {
    const PageMessage parsed = parse_page_message(c.text);
    EXPECT_EQ(parsed.kind, Kind::invalid) << c.text;
    EXPECT_EQ(parsed.id, c.id) << c.text;
  }
}

TEST(PageMessagesTest, AnswersNameTheirCallAndEventsCarryTheirPayload) {
  OrderedJson quote;
  quote["code"] = "sh600519";
  quote["price"] = 1520.5;
  EXPECT_EQ(answer_message(7, CommandResult(quote)), R"({"id":7,"ok":{"code":"sh600519","price":1520.5}})");
  EXPECT_EQ(answer_message(8, null_answer()), R"({"id":8,"ok":null})");
  EXPECT_EQ(answer_message(9, CommandError("未知命令: x")), R"({"id":9,"err":"未知命令: x"})");
  EXPECT_EQ(event_message("quotes-updated", OrderedJson::array({1, "二"})),
            R"({"event":"quotes-updated","payload":[1,"二"]})");
  // Text that is not UTF-8 is replaced, never an exception in the shell.
  EXPECT_EQ(answer_message(1, CommandError(std::string("bad \xff"))), "{\"id\":1,\"err\":\"bad \xEF\xBF\xBD\"}");
}

}  // namespace
}  // namespace kitefin
