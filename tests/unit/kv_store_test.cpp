/*
 * Exercises KvStore on a real SQLite file in a temporary directory: plain reads and writes,
 * reopening, sharing the file with another process, and failures of the disk, the lock and the
 * directory. The helpers row_count and integrity_check open their own read-only connection, so
 * they judge the file itself and not the store's view of it. The fault tests first save a value,
 * hold the fault for one scope, and check the error text and the old value; after the scope ends
 * they check that writing works again.
 */
#include "lib/store/kv_store.h"

#include <sqlite3.h>

#include <fstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "fixtures/build_paths.h"
#include "fixtures/child_process.h"
#include "fixtures/fs_faults.h"
#include "fixtures/temp_dir.h"

namespace kitefin {
namespace {

using testing::ChildProcess;
using testing::FileSizeLimit;
using testing::ReadOnlyPaths;
using testing::TempDir;
using namespace std::chrono_literals;

// Throws on failure because the ASSERT macros cannot be used in a function that returns a value;
// the test framework reports the exception as a failed test.
std::unique_ptr<KvStore> open_store(const std::filesystem::path& dir) {
  auto store = KvStore::open(dir);
  if (!store) throw std::runtime_error(store.error());
  return std::move(store).value();
}

int row_count(const std::filesystem::path& db_file) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(db_file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM kv", -1, &stmt, nullptr);
  sqlite3_step(stmt);
  const int n = sqlite3_column_int(stmt, 0);
  // The statement has to be finalized first, since sqlite3_close refuses to close a connection
  // that still has one.
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return n;
}

std::string integrity_check(const std::filesystem::path& db_file) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(db_file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr);
  // The text belongs to the statement and is gone once that is finalized, so it is copied into a
  // string here. A sound file gives a single row reading "ok"; otherwise the first problem found
  // is returned.
  std::string verdict = sqlite3_step(stmt) == SQLITE_ROW ? reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)) : "no answer";
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return verdict;
}

TEST(KvStore, NeverSetKeyIsAbsentNotAnError) {
  TempDir dir;
  auto store = open_store(dir.path());
  auto value = store->get("nothing");
  // Two layers: the lookup itself succeeded, and the optional inside it is empty. Merging them
  // would make a missing key look like a failed read.
  ASSERT_TRUE(value.ok()) << value.error();
  EXPECT_FALSE(value->has_value());
}

TEST(KvStore, CreatesMissingParentDirectories) {
  TempDir dir;
  const auto nested = dir.path() / "a" / "b" / "com.kitefin.orla";
  auto store = open_store(nested);
  EXPECT_TRUE(std::filesystem::exists(nested / "kitefin.db"));
}

TEST(KvStore, SettingTwiceKeepsOneRowWithTheSecondValue) {
  TempDir dir;
  auto store = open_store(dir.path());
  ASSERT_TRUE(store->set("watchlist", "[\"sh600519\"]").ok());
  ASSERT_TRUE(store->set("watchlist", "[\"sz000001\"]").ok());
  // The first star unwraps the result and the second the optional.
  EXPECT_EQ(**store->get("watchlist"), "[\"sz000001\"]");
  EXPECT_EQ(row_count(dir.path() / "kitefin.db"), 1);
}

TEST(KvStore, ValuesRoundTripUnchanged) {
  // Values must come back byte for byte. The one with a NUL inside needs its length of 10 given,
  // because a string built from the bare literal would end after "nul".
  const std::vector<std::string> values{
      "",  // empty is a value, not absence
      R"({"a":"say \"hi\"","b":"C:\\path\\x"})",
      "line one\nline two\r\n\ttabbed",
      "贵州茅台 沪深300 📈",
      std::string("nul\0inside", 10),
      std::string(2 * 1024 * 1024, 'k'),  // the K-line cache stores large values whole
  };
  TempDir dir;
  auto store = open_store(dir.path());
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::string key = "key" + std::to_string(i);
    ASSERT_TRUE(store->set(key, values[i]).ok());
    auto back = store->get(key);
    ASSERT_TRUE(back.ok() && back->has_value()) << key;
    EXPECT_EQ(**back, values[i]) << key;
  }
}

TEST(KvStore, ReopeningKeepsExistingRows) {
  TempDir dir;
  {
    // The inner scope destroys this store before the next one opens, so what is read afterwards
    // must have come from the file.
    auto store = open_store(dir.path());
    ASSERT_TRUE(store->set("settings", "{\"theme\":\"dark\"}").ok());
    ASSERT_TRUE(store->set("win_state", "{}").ok());
  }
  auto store = open_store(dir.path());
  EXPECT_EQ(**store->get("settings"), "{\"theme\":\"dark\"}");
  EXPECT_EQ(row_count(dir.path() / "kitefin.db"), 2);
}

TEST(KvStore, WritesStampUpdatedAtWithTheCurrentTime) {
  TempDir dir;
  auto store = open_store(dir.path());
  ASSERT_TRUE(store->set("k", "v").ok());
  // The callback borrows the store's own connection, and what it returns arrives wrapped in a
  // result. It must finalize its statement before returning and copy the column text before that.
  auto stamp = store->with_connection([](sqlite3* db) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT typeof(updated_at), updated_at FROM kv WHERE key='k'", -1, &stmt, nullptr);
    sqlite3_step(stmt);
    std::pair<std::string, sqlite3_int64> out{reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
                                              sqlite3_column_int64(stmt, 1)};
    sqlite3_finalize(stmt);
    return out;
  });
  ASSERT_TRUE(stamp.ok());
  EXPECT_EQ(stamp->first, "integer");
  // Both sides are Unix times in seconds; the margin of 5 absorbs a slow run.
  EXPECT_NEAR(static_cast<double>(stamp->second), static_cast<double>(std::time(nullptr)), 5.0);
}

// Opening passes through three steps: creating the directory, opening the file and creating the
// table. Each setup below gets one step further than the last, and the message prefix tells which
// step stopped it.
TEST(KvStore, StartupFailuresNameTheStep) {
  TempDir dir;
  // A file where the directory should be.
  const auto blocked = dir.path() / "blocked";
  std::ofstream(blocked) << "x";
  auto no_dir = KvStore::open(blocked / "com.kitefin.orla");
  ASSERT_FALSE(no_dir.ok());
  EXPECT_TRUE(no_dir.error().starts_with("创建数据目录失败: ")) << no_dir.error();
  // The message must carry the system's reason after the prefix, whose wording differs between
  // platforms, so only its presence is checked.
  EXPECT_GT(no_dir.error().size(), std::string("创建数据目录失败: ").size());

  // A directory where the database file should be.
  const auto db_is_dir = dir.path() / "dbdir";
  std::filesystem::create_directories(db_is_dir / "kitefin.db");
  auto no_open = KvStore::open(db_is_dir);
  ASSERT_FALSE(no_open.ok());
  EXPECT_TRUE(no_open.error().starts_with("打开数据库失败: ")) << no_open.error();

  // Something that is not a database.
  const auto garbage = dir.path() / "garbage";
  std::filesystem::create_directories(garbage);
  // SQLite does not read the file's header when opening it, so garbage is noticed at the first
  // statement. That is why the error names the table step and not the open step.
  std::ofstream(garbage / "kitefin.db") << std::string(4096, 'g');
  auto no_table = KvStore::open(garbage);
  ASSERT_FALSE(no_table.ok());
  EXPECT_EQ(no_table.error(), "建表失败: file is not a database");
}

TEST(KvStore, AFailureWhileHoldingTheLockPoisonsTheStore) {
  TempDir dir;
  auto store = open_store(dir.path());
  ASSERT_TRUE(store->set("k", "v").ok());
  // The exception reaches the caller unchanged, but it leaves the store unusable: the later get
  // and set both fail, although the database file itself was not harmed.
  EXPECT_THROW((void)store->with_connection([](sqlite3*) -> int { throw std::runtime_error("boom"); }),
               std::runtime_error);
  auto get = store->get("k");
  auto set = store->set("k", "w");
  ASSERT_FALSE(get.ok());
  ASSERT_FALSE(set.ok());
  EXPECT_EQ(get.error(), "数据库锁中毒");
  EXPECT_EQ(set.error(), "数据库锁中毒");
}

TEST(KvStore, ASecondProcessSharesTheFile) {
  TempDir dir;
  auto store = open_store(dir.path());
  ChildProcess peer({testing::kv_peer_binary(), (dir.path() / "kitefin.db").string(), "set", "from_peer", "你好"});
  // Waiting for the peer to exit means its write is committed before the read below, which goes
  // through a connection opened earlier.
  ASSERT_EQ(peer.wait(10s), 0) << peer.stderr_text();
  EXPECT_EQ(**store->get("from_peer"), "你好");
}

TEST(KvStore, AWriteWaitsForAnotherProcessesLock) {
  TempDir dir;
  auto store = open_store(dir.path());
  ChildProcess peer({testing::kv_peer_binary(), (dir.path() / "kitefin.db").string(), "hold", "1500"});
  // The peer prints this once it holds the lock. Without waiting for the line, the set below could
  // run first and prove nothing about waiting.
  ASSERT_EQ(peer.read_line(10s), "locked");
  // Blocks on the peer's write lock, then goes through once it commits.
  auto set = store->set("mine", "after the peer");
  ASSERT_TRUE(set.ok()) << set.error();
  ASSERT_EQ(peer.wait(10s), 0) << peer.stderr_text();
  EXPECT_EQ(**store->get("peer"), "held");
  EXPECT_EQ(**store->get("mine"), "after the peer");
}

TEST(KvStore, ALockHeldBeyondTheBusyTimeoutFailsWithSqlitesText) {
  TempDir dir;
  auto store = open_store(dir.path());
  // 7000 ms is longer than the store is willing to wait, whereas the 1500 ms of the previous test
  // is within its patience.
  ChildProcess peer({testing::kv_peer_binary(), (dir.path() / "kitefin.db").string(), "hold", "7000"});
  ASSERT_EQ(peer.read_line(10s), "locked");
  auto set = store->set("mine", "x");
  ASSERT_FALSE(set.ok());
  EXPECT_EQ(set.error(), "database is locked");
  // The peer must be gone before the store is tried again, or the next write could meet the same
  // lock.
  ASSERT_EQ(peer.wait(15s), 0);
  // Nothing of the failed write was kept, and the store works again.
  EXPECT_FALSE(store->get("mine")->has_value());
  EXPECT_TRUE(store->set("mine", "y").ok());
}

// A full disk, played by a file-size limit just above the file's size: small writes into
// free pages may still fit, a large value cannot.
TEST(KvStore, AFullDiskFailsClearlyKeepsEverythingAndRecoversOnceThereIsSpace) {
  TempDir dir;
  auto store = open_store(dir.path());
  ASSERT_TRUE(store->set("watchlist", "[\"sh600519\"]").ok());
  ASSERT_TRUE(store->set("settings", std::string(3000, 's')).ok());
  const auto db_file = dir.path() / "kitefin.db";
  const std::string big(1 << 20, 'b');
  {
    // Leaves room for 4096 more bytes, while the value to be written is 1 MiB. The limit ends with
    // this scope, which plays the part of space being freed.
    FileSizeLimit limit(std::filesystem::file_size(db_file) + 4096);
    // One key is new and one already has a value, so both inserting and overwriting are tried. The
    // overwrite must leave the old value in place.
    for (const char* key : {"news_cache", "watchlist"}) {
      auto full = store->set(key, big);
      ASSERT_FALSE(full.ok()) << key;
      EXPECT_EQ(full.error(), kSaveDiskFull) << key;
    }
    EXPECT_EQ(**store->get("watchlist"), "[\"sh600519\"]");
    EXPECT_FALSE(store->get("news_cache")->has_value());
  }
  // Checked once before writing again, to show that the failed writes did no damage, and once more
  // after the large value has gone in.
  EXPECT_EQ(integrity_check(db_file), "ok");
  ASSERT_TRUE(store->set("news_cache", big).ok());
  ASSERT_TRUE(store->set("watchlist", "[\"sz000001\"]").ok());
  EXPECT_EQ(**store->get("news_cache"), big);
  EXPECT_EQ(**store->get("settings"), std::string(3000, 's'));
  EXPECT_EQ(integrity_check(db_file), "ok");
}

TEST(KvStore, AReadOnlyDirectoryFailsWritesClearlyKeepsReadsAndRecovers) {
  TempDir dir;
  auto store = open_store(dir.path());
  ASSERT_TRUE(store->set("watchlist", "[\"sh600519\"]").ok());
  const auto db_file = dir.path() / "kitefin.db";
  {
    // The directory is locked down along with the file because SQLite creates its journal files
    // next to the database.
    ReadOnlyPaths read_only({db_file, dir.path()});
    // Permissions do not hold back every user, root for example, and the test would then have
    // nothing to observe.
    if (!read_only.active()) GTEST_SKIP() << "cannot make a directory read-only here";
    auto denied = store->set("watchlist", "[\"sz000001\"]");
    ASSERT_FALSE(denied.ok());
    EXPECT_EQ(denied.error(), kSaveReadOnly);
    EXPECT_EQ(**store->get("watchlist"), "[\"sh600519\"]");
  }
  EXPECT_EQ(integrity_check(db_file), "ok");
  ASSERT_TRUE(store->set("watchlist", "[\"sz000001\"]").ok());
  EXPECT_EQ(**store->get("watchlist"), "[\"sz000001\"]");
}

TEST(KvStore, OpeningAnUnwritableDirectoryIsAClearErrorWithOrWithoutAStore) {
  TempDir dir;
  const auto empty = dir.path() / "empty";
  const auto existing = dir.path() / "existing";
  std::filesystem::create_directories(empty);
  // The database must exist before the paths become read-only. The store is a temporary that
  // closes at the end of this statement, so the loop below opens the file afresh.
  ASSERT_TRUE(open_store(existing)->set("k", "v").ok());
  ReadOnlyPaths read_only({empty, existing, existing / "kitefin.db"});
  if (!read_only.active()) GTEST_SKIP() << "cannot make a directory read-only here";
  // With or without a database inside, the message is the same and ends with the directory's path,
  // so the user can see which place is meant.
  for (const auto& d : {empty, existing}) {
    auto opened = KvStore::open(d);
    ASSERT_FALSE(opened.ok()) << d;
    EXPECT_EQ(opened.error(), "数据目录只读，无法保存任何数据: " + d.string());
  }
}

}  // namespace
}  // namespace kitefin
