#pragma once
// The key/value store: one SQLite connection behind one lock for the life of the process.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "lib/base/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace kitefin {

class KvStore {
 public:
  static constexpr const char* kFileName = "kitefin.db";
  static constexpr int kBusyTimeoutMs = 5000;

  // Creates the directory, opens `kitefin.db` in it and creates the table; the error text
  // names the failed step. A directory or file that cannot be written is an error here, so
  // the program does not start on a store that would lose every change.
  static Result<std::unique_ptr<KvStore>> open(const std::filesystem::path& dir);

  ~KvStore();
  KvStore(const KvStore&) = delete;
  KvStore& operator=(const KvStore&) = delete;

  Result<std::optional<std::string>> get(const std::string& key);
  // A failed write leaves the stored value as it was (SQLite rolls the statement back); a
  // full disk or a read-only directory is told apart (kSaveDiskFull, kSaveReadOnly). The next
  // write tries again, so the store recovers by itself once the fault is gone.
  Result<void> set(const std::string& key, const std::string& value);

  // Runs `fn(sqlite3*)` under the lock. An exception leaving `fn` poisons the store: every
  // later operation fails with "数据库锁中毒", as a lock whose holder failed cannot be trusted.
  template <class Fn>
  auto with_connection(Fn&& fn) -> Result<decltype(fn(static_cast<sqlite3*>(nullptr)))>;

 private:
  explicit KvStore(sqlite3* db) : db_(db) {}

  sqlite3* db_;
  // Prepared once on first use and reused: both run on every page load and store write.
  sqlite3_stmt* select_ = nullptr;
  sqlite3_stmt* upsert_ = nullptr;
  std::mutex mutex_;
  bool poisoned_ = false;
};

inline constexpr const char* kLockPoisoned = "数据库锁中毒";
// The two write faults a user can fix by hand, as the pages show them.
inline constexpr const char* kSaveDiskFull = "保存失败：磁盘已满";
inline constexpr const char* kSaveReadOnly = "保存失败：数据目录只读";

template <class Fn>
auto KvStore::with_connection(Fn&& fn) -> Result<decltype(fn(static_cast<sqlite3*>(nullptr)))> {
  std::lock_guard lock(mutex_);
  if (poisoned_) return Error{kLockPoisoned};
  try {
    if constexpr (std::is_void_v<decltype(fn(db_))>) {
      fn(db_);
      return {};
    } else {
      return fn(db_);
    }
  } catch (...) {
    poisoned_ = true;
    throw;
  }
}

}  // namespace kitefin
