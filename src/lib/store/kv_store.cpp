#include "lib/store/kv_store.h"

#include <sqlite3.h>

#include <cerrno>

#include "lib/platform/write_access.h"

namespace kitefin {

namespace {

constexpr const char* kCreateTable =
    "CREATE TABLE IF NOT EXISTS kv (\n"
    "  key TEXT PRIMARY KEY,\n"
    "  value TEXT NOT NULL,\n"
    "  updated_at INTEGER NOT NULL DEFAULT (strftime('%s','now'))\n"
    ")";
constexpr const char* kSelect = "SELECT value FROM kv WHERE key = ?1";
constexpr const char* kUpsert =
    "INSERT INTO kv (key, value, updated_at) VALUES (?1, ?2, strftime('%s','now'))\n"
    "ON CONFLICT(key) DO UPDATE SET value = ?2, updated_at = strftime('%s','now')";

Error sqlite_error(sqlite3* db) { return Error{sqlite3_errmsg(db)}; }

enum class WriteFault { disk_full, read_only, other };

// The database file or its directory (where the journal goes) refuses writes.
bool store_unwritable(sqlite3* db) {
  const char* file = sqlite3_db_filename(db, "main");
  if (!file || !*file) return false;
  const std::filesystem::path path(file);
  return refuses_writes(path) || refuses_writes(path.parent_path());
}

// SQLite's errno is often gone by the time it reports (its rollback ran since), so the file
// system is asked instead where it can be. A write past a file-size limit (EFBIG) comes back as
// a write I/O error: such an error counts as no space, unless it was the device's own (EIO).
WriteFault write_fault(sqlite3* db) {
  const int code = sqlite3_errcode(db) & 0xff;
  if (code == SQLITE_FULL) return WriteFault::disk_full;
  if (code != SQLITE_READONLY && code != SQLITE_CANTOPEN && code != SQLITE_IOERR) return WriteFault::other;
  if (code == SQLITE_READONLY || store_unwritable(db)) return WriteFault::read_only;
  if (sqlite3_extended_errcode(db) == SQLITE_IOERR_WRITE && sqlite3_system_errno(db) != EIO) {
    return WriteFault::disk_full;
  }
  switch (sqlite3_system_errno(db)) {
    case ENOSPC:
    case EFBIG:
#ifdef EDQUOT  // no disk quotas in the MinGW C runtime
    case EDQUOT:
#endif
      return WriteFault::disk_full;
    default:
      return WriteFault::other;
  }
}

Error write_error(sqlite3* db) {
  switch (write_fault(db)) {
    case WriteFault::disk_full:
      return Error{kSaveDiskFull};
    case WriteFault::read_only:
      return Error{kSaveReadOnly};
    case WriteFault::other:
      break;
  }
  return sqlite_error(db);
}

Error unwritable_dir(const std::filesystem::path& dir) {
  return Error{"数据目录只读，无法保存任何数据: " + dir.string()};
}


// Prepares `sql` into `slot` unless it already holds it.
bool ensure_prepared(sqlite3* db, sqlite3_stmt*& slot, const char* sql) {
  if (slot) return true;
  return sqlite3_prepare_v2(db, sql, -1, &slot, nullptr) == SQLITE_OK;
}

// Leaves a reused statement ready for the next call, whatever happened in this one.
struct ResetOnExit {
  sqlite3_stmt* stmt;
  ~ResetOnExit() {
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
  }
};

bool bind_text(sqlite3_stmt* stmt, int index, const std::string& text) {
  return sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) == SQLITE_OK;
}

}  // namespace

Result<std::unique_ptr<KvStore>> KvStore::open(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return Error{"创建数据目录失败: " + ec.message()};
  if (refuses_writes(dir)) return unwritable_dir(dir);

  const std::string file = (dir / kFileName).string();
  sqlite3* raw = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(file.c_str(), &raw, flags, nullptr) != SQLITE_OK) {
    std::string cause = raw ? sqlite3_errmsg(raw) : "out of memory";
    sqlite3_close(raw);
    return Error{"打开数据库失败: " + cause};
  }
  std::unique_ptr<KvStore> store(new KvStore(raw));
  sqlite3_busy_timeout(raw, kBusyTimeoutMs);

  if (sqlite3_exec(raw, kCreateTable, nullptr, nullptr, nullptr) != SQLITE_OK) {
    if (write_fault(raw) == WriteFault::read_only) return unwritable_dir(dir);
    return Error{"建表失败: " + std::string(sqlite3_errmsg(raw))};
  }
  // SQLite falls back to reading a file it may not write.
  if (sqlite3_db_readonly(raw, "main") == 1) return unwritable_dir(dir);
  return store;
}

KvStore::~KvStore() {
  sqlite3_finalize(select_);
  sqlite3_finalize(upsert_);
  sqlite3_close(db_);
}

Result<std::optional<std::string>> KvStore::get(const std::string& key) {
  auto outcome = with_connection([&](sqlite3* db) -> Result<std::optional<std::string>> {
    if (!ensure_prepared(db, select_, kSelect)) return sqlite_error(db);
    ResetOnExit reset{select_};
    if (!bind_text(select_, 1, key)) return sqlite_error(db);
    switch (sqlite3_step(select_)) {
      case SQLITE_ROW: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(select_, 0));
        const int size = sqlite3_column_bytes(select_, 0);
        return std::optional<std::string>(text ? std::string(text, static_cast<std::size_t>(size)) : std::string());
      }
      case SQLITE_DONE:
        return std::optional<std::string>();
      default:
        return sqlite_error(db);
    }
  });
  if (!outcome) return Error{outcome.error()};
  return std::move(outcome).value();
}

Result<void> KvStore::set(const std::string& key, const std::string& value) {
  auto outcome = with_connection([&](sqlite3* db) -> Result<void> {
    if (!ensure_prepared(db, upsert_, kUpsert)) return sqlite_error(db);
    ResetOnExit reset{upsert_};
    if (!bind_text(upsert_, 1, key) || !bind_text(upsert_, 2, value)) return sqlite_error(db);
    if (sqlite3_step(upsert_) != SQLITE_DONE) return write_error(db);
    return {};
  });
  if (!outcome) return Error{outcome.error()};
  return std::move(outcome).value();
}

}  // namespace kitefin
