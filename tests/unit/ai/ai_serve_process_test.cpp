// The real program in browser mode, pointed at the fake AI service through config.json: a
// streamed chat answer reaches the page as events, in order.
#include <fstream>
#include <regex>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fixtures/build_paths.h"
#include "fixtures/child_process.h"
#include "fixtures/event_stream_client.h"
#include "fixtures/fake_ai_server.h"
#include "fixtures/http_client.h"
#include "fixtures/temp_dir.h"

namespace kitefin {
namespace {

using namespace std::chrono_literals;
using testing::FakeAiServer;

// The page, the IPC call and the AI service all talk over local sockets to a separately started
// binary, so each step waits for the one before it: serving line, event stream, question, last
// event, then quit.
TEST(AiServeProcess, AskAiStreamsToTheEventStreamOfTheRealProgram) {
  FakeAiServer fake;
  // The ping is an SSE comment and must yield no event. The cut points below fall after two of the
  // three UTF-8 bytes of 供 and after the "da" of the last data line, so the program has to join
  // pieces before it decodes them.
  std::string body = FakeAiServer::sse_event("仅供") + ": ping\n\n" + FakeAiServer::sse_event("参考") + "data: [DONE]\n\n";
  // Configured origins carry no path, so the default base is the bare origin.
  fake.server().route("/chat/completions",
                      FakeAiServer::event_stream(body, {body.find("供") + 2, body.find("data: [DONE]") + 2}, 20ms));

  testing::TempDir home;
  const auto dir = home.path() / "com.kitefin.orla";
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "config.json") << nlohmann::json{{"origins", {{"ai_default", fake.server().origin()}}}}.dump();

  // Port 0 lets the system pick a free port, so the real one is known only from the serving line.
  testing::ChildProcess app({testing::kitefin_binary(), "serve", "--port", "0"}, {"XDG_DATA_HOME=" + home.path().string()});
  const auto line = app.read_line(20s);
  static const std::regex pattern(R"(^serving http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{32})$)");
  std::smatch m;
  ASSERT_TRUE(line && std::regex_match(*line, m, pattern)) << app.stderr_text();
  const auto port = static_cast<unsigned short>(std::stoi(m[1]));
  const std::string token = m[2];

  testing::EventStreamClient page(port, token);
  // Waiting for the greeting ensures the page is subscribed before the question is asked;
  // otherwise early chunks could be missed.
  page.read_until(": connected\n\n");
  const auto reply = testing::ipc_call(
      port, token, "ask_ai",
      R"({"key":"sk-1","baseUrl":"","model":null,"question":"怎么看","history":[],"mode":null})");
  // The call itself returns null; the answer text travels only as events.
  EXPECT_EQ(reply.body, R"({"ok":null})");
  page.read_until("event: ai-done\n");
  std::vector<std::string> seen;
  for (const auto& e : page.events()) seen.push_back(e.name + " " + e.data);
  EXPECT_EQ(seen, (std::vector<std::string>{"ai-chunk \"仅供\"", "ai-chunk \"参考\"", "ai-done null"}));

  const auto sent = fake.server().requests_to("/chat/completions");
  ASSERT_EQ(sent.size(), 1u);
  // The null model in the call became this default, just as the empty baseUrl led to the
  // configured origin.
  EXPECT_EQ(nlohmann::json::parse(sent[0].body)["model"], "deepseek-chat");
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer sk-1");
  EXPECT_EQ(testing::ipc_call(port, token, "quit_app", "{}").body, R"({"ok":null})");
  EXPECT_EQ(app.wait(10s), 0);
}

}  // namespace
}  // namespace kitefin
