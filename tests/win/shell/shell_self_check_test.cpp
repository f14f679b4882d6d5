// `kitefin --self-check` against the stand-in runtime, the test playing the page: the check
// passes only through a real round trip over the bridge, and ends by itself when the page
// never answers.

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "standin_program.h"

namespace kitefin {
namespace {

using namespace std::chrono_literals;
using testing::kMainTitle;
using testing::line_of;
using testing::StandinProgram;

// The whole report, once the check has ended; the same text must be in self-check.txt.
std::string finished_report(StandinProgram& program) {
  EXPECT_TRUE(program.process().wait_output_end(10s));
  const std::string report = program.process().stdout_text();
  EXPECT_EQ(testing::read_file(program.data_dir() / "self-check.txt"), report) << "where a user finds it";
  return report;
}

TEST(ShellSelfCheck, PassesOnceThePageHasCalledTheProgramThroughTheBridge) {
  constexpr const char* kRuntime = "131.0.2903.112";
  StandinProgram program({.env = {{"KITEFIN_STANDIN_VERSION", kRuntime}}, .args = {"--self-check"}});
  const auto execute = program.wait_for(line_of("execute", {kMainTitle}));
  ASSERT_TRUE(execute) << program.journal_text();
  EXPECT_NE(execute->at(2).find("__KITEFIN__.invoke('app_info')"), std::string::npos) << execute->at(2);

  // What the script does in the page.
  const auto info = program.call(kMainTitle, "app_info");
  ASSERT_TRUE(info) << program.journal_text();
  ASSERT_TRUE(info->contains("ok") && (*info)["ok"].contains("version")) << info->dump();
  const std::string version = (*info)["ok"]["version"];
  EXPECT_EQ(version, KITEFIN_VERSION);
  const nlohmann::json report_back{{"kind", "self-check"}, {"version", version}};
  ASSERT_EQ(program.send({"message", kMainTitle, testing::kMainPage, report_back.dump()}), true);

  EXPECT_EQ(program.exit_status(), std::optional<unsigned long>(0));
  const std::string report = finished_report(program);
  EXPECT_NE(report.find("结果: 全部通过"), std::string::npos) << report;
  EXPECT_NE(report.find(kRuntime), std::string::npos) << "the runtime's version\n" << report;
}

// Costs the check's whole 30 s: its own ctest entry (win_shell_self_check_deadline) runs it, the
// `win_shell` one leaves it out.
TEST(ShellSelfCheckDeadline, EndsByItselfWhenThePageNeverAnswers) {
  StandinProgram program({.args = {"--self-check"}});
  ASSERT_TRUE(program.wait_for(line_of("execute", {kMainTitle}))) << program.journal_text();

  EXPECT_EQ(program.exit_status(30s + testing::kPatience), std::optional<unsigned long>(1));
  EXPECT_GE(std::chrono::steady_clock::now() - program.started(), 29s) << "gave up before its time";
  const std::string report = finished_report(program);
  EXPECT_NE(report.find("OK    载入主页"), std::string::npos) << report;
  EXPECT_NE(report.find("超过 30 秒"), std::string::npos) << report;
  EXPECT_NE(report.find("结果: 未通过"), std::string::npos) << report;
}

}  // namespace
}  // namespace kitefin
