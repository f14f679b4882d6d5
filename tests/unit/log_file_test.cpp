/*
 * Checks the exact text the log leaves on disk and how a restart allowance ages, with fixed times
 * wherever a time shows in the result. The log tests write to a real file in a temporary directory
 * and read it back while the LogFile is still alive, so a line must be on disk when the log call
 * returns. The budget test replays failure times in milliseconds.
 */
#include "shell/log_file.h"

#include <gtest/gtest.h>

#include "fixtures/temp_dir.h"
#include "shell/restart_budget.h"

namespace kitefin {
namespace {

TEST(LogFileTest, StampsAreChinaTimeWhateverTheZone) {
  struct Case {
    std::int64_t unix_ms;
    const char* stamp;
  };
  for (const Case& c : {
           Case{0, "1970-01-01 08:00:00"},
           Case{1797552000000, "2026-12-18 08:00:00"},   // 00:00 UTC
           Case{1797613199999, "2026-12-19 00:59:59"},   // 16:59:59.999 UTC is past midnight in China
           Case{1709208000000, "2024-02-29 20:00:00"},   // a leap day
       }) {
    EXPECT_EQ(china_time_stamp(c.unix_ms), c.stamp) << c.unix_ms;
  }
}

TEST(LogFileTest, OneLineEachAndOneOlderFileBesideItPastTheBound) {
  testing::TempDir dir;
  const auto file = dir.path() / "kitefin.log";
  // The bound is 120 and the last argument replaces the clock. The two lines below come to 70 and
  // 41 bytes, 111 together, so both still fit.
  LogFile log(file, 120, [] { return std::int64_t{1797552000000}; });
  log.error("无法创建网页视图\n原因: 0x80070005");
  // The carriage return and the line feed each become a space, which is why two spaces are
  // expected.
  log.warning("second\r\nline");
  EXPECT_EQ(testing::read_file(file),
            "2026-12-18 08:00:00 error 无法创建网页视图 原因: 0x80070005\n"
            "2026-12-18 08:00:00 warning second  line\n");

  // This line takes 73 bytes; 111 + 73 = 184 is past the bound, so the file moves aside before the
  // line is written.
  log.info("this line does not fit beside the two before it");
  const std::string older = testing::read_file(dir.path() / "kitefin.log.1");
  EXPECT_NE(older.find("second  line"), std::string::npos) << "the full file moved aside whole";
  EXPECT_EQ(testing::read_file(file), "2026-12-18 08:00:00 info this line does not fit beside the two before it\n");

  // The next rotation replaces the older file: never more than two.
  log.info(std::string(150, 'x'));
  // The 150 letters made a 176-byte line, over the bound by itself, so even this short one needs
  // another rotation.
  log.info("after");
  EXPECT_EQ(testing::read_file(dir.path() / "kitefin.log.1").find("second"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "kitefin.log.2"));
  EXPECT_EQ(testing::read_file(file), "2026-12-18 08:00:00 info after\n");
}

TEST(LogFileTest, AnUnwritablePlaceDropsTheLineQuietly) {
  testing::TempDir dir;
  LogFile log(dir.path() / "missing" / "kitefin.log");
  log.error("nowhere to go");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing"));
}

TEST(RestartBudgetTest, TwoRestartsWithinTenMinutesTheThirdFailureIsTooMany) {
  constexpr std::int64_t kMinute = 60 * 1000;
  struct Case {
    std::vector<std::int64_t> failures;
    std::vector<bool> admitted;
  };
  for (const Case& c : {
           Case{{0, 1 * kMinute, 2 * kMinute}, {true, true, false}},
           Case{{0, 5 * kMinute, 10 * kMinute}, {true, true, true}},  // the first has aged out
           Case{{0, 9 * kMinute, 10 * kMinute - 1}, {true, true, false}},
           Case{{0, 20 * kMinute, 21 * kMinute, 40 * kMinute}, {true, true, true, true}},
       }) {
    // One budget serves the whole row, since each answer depends on earlier failures. A failure
    // exactly ten minutes old no longer counts; at one millisecond less it still does.
    RestartBudget budget(2, 10 * kMinute);
    std::vector<bool> admitted;
    for (std::int64_t at : c.failures) admitted.push_back(budget.admit(at));
    EXPECT_EQ(admitted, c.admitted);
  }
}

}  // namespace
}  // namespace kitefin
