// A second copy of "the program" for store tests, as a separate process on the same file:
//   kv_peer DB set KEY VALUE          one upsert, like kv_set
//   kv_peer DB hold MILLISECONDS      takes the write lock, prints "locked", holds it, commits
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) return 3;
  sqlite3_busy_timeout(db, 5000);
  const std::string op = argv[2];
  int rc = SQLITE_OK;
  if (op == "set" && argc == 5) {
    sqlite3_stmt* stmt = nullptr;
    rc = sqlite3_prepare_v2(db,
                            "INSERT INTO kv (key, value, updated_at) VALUES (?1, ?2, strftime('%s','now'))\n"
                            "ON CONFLICT(key) DO UPDATE SET value = ?2, updated_at = strftime('%s','now')",
                            -1, &stmt, nullptr);
    if (rc == SQLITE_OK) {
      sqlite3_bind_text(stmt, 1, argv[3], -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(stmt, 2, argv[4], -1, SQLITE_TRANSIENT);
      rc = sqlite3_step(stmt) == SQLITE_DONE ? SQLITE_OK : SQLITE_ERROR;
    }
    sqlite3_finalize(stmt);
  } else if (op == "hold" && argc == 4) {
    rc = sqlite3_exec(db, "BEGIN IMMEDIATE; INSERT INTO kv (key, value) VALUES ('peer', 'held')"
                          " ON CONFLICT(key) DO UPDATE SET value = 'held'", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) {
      std::puts("locked");
      std::fflush(stdout);
      std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[3])));
      rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
  } else {
    rc = SQLITE_MISUSE;
  }
  if (rc != SQLITE_OK) std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
  sqlite3_close(db);
  return rc == SQLITE_OK ? 0 : 1;
}
