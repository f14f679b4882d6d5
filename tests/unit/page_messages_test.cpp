/*
 * Checks the JSON text exchanged between the pages and the native shell, in both directions, and
 * the script that sets the exchange up. Incoming text becomes a PageMessage whose kind says what
 * to do with it, and bad input becomes an invalid kind instead of an exception. Its id returns in
 * the answer, which is how a page matches the answer to its call. Outgoing messages are compared
 * as exact strings, so the order of their keys matters too.
 */
#include "shell/page_messages.h"

#include <string>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include "shell/assets.h"
#include "shell/gtk/bridge_script.h"
#include "shell/page_bridge_script.h"
#include "shell/win/bridge_script.h"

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

  // A drag gets by without an id or a command.
  EXPECT_EQ(parse_page_message(R"({"kind":"drag"})").kind, Kind::drag);
}

// A bad message that has a usable id keeps it, so the page's waiting call can be answered with an
// error. Without one there is nobody to address.
TEST(PageMessagesTest, BadMessagesAreInvalidAndKeepTheirIdWhenTheyHaveOne) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> id;  // what an error answer can be addressed to
  };
  // Ids must be whole numbers from 0 to 9007199254740991, which is 2^53 - 1, the largest up to
  // which a JavaScript number holds every integer exactly. One more is refused, and so are "7" as
  // text and 1.5.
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
  // An answer carries either "ok" or "err", with the id first. Keys sorted by name would put "err"
  // before "id", so this comparison needs them kept in insertion order.
  EXPECT_EQ(answer_message(9, CommandError("未知命令: x")), R"({"id":9,"err":"未知命令: x"})");
  EXPECT_EQ(event_message("quotes-updated", OrderedJson::array({1, "二"})),
            R"({"event":"quotes-updated","payload":[1,"二"]})");
  // Text that is not UTF-8 is replaced, never an exception in the shell.
  EXPECT_EQ(answer_message(1, CommandError(std::string("bad \xff"))), "{\"id\":1,\"err\":\"bad \xEF\xBF\xBD\"}");
}

// The shells run the embedded client first, then their adapter, which builds on the factory
// the client defines; a rename on one side alone would leave the pages without a bridge.
TEST(PageBridgeScriptTest, RunsTheEmbeddedClientBeforeEachShellsAdapter) {
  const Asset* client = find_asset(kBridgeClientAsset);
  ASSERT_NE(client, nullptr);
  constexpr std::string_view kFactory = "globalThis.__kitefinBridge";
  // Looks for the assignment and, below, for the call in each adapter, using the same name, so a
  // rename on either side fails here.
  EXPECT_NE(client->bytes.find(std::string(kFactory) + " = function"), std::string_view::npos);

  // Both adapters are plain text, so one build checks the pair whatever system it runs on.
  for (const auto& [shell, adapter] : {std::pair{"gtk", std::string_view(gtk::kBridgeAdapter)},
                                       std::pair{"webview2", std::string_view(win::kBridgeAdapter)}}) {
    SCOPED_TRACE(shell);
    EXPECT_NE(adapter.find(std::string(kFactory) + "({"), std::string_view::npos);
    const std::string script = page_bridge_script(adapter);
    // The one extra byte is a separator between the two scripts. Together with the start and end
    // checks, the length proves that nothing else was added or cut.
    ASSERT_EQ(script.size(), client->bytes.size() + 1 + adapter.size());
    EXPECT_TRUE(script.starts_with(client->bytes));
    EXPECT_TRUE(script.ends_with(adapter));
  }
}

}  // namespace
}  // namespace kitefin
