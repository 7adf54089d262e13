#include <sqlite3.h>

#include <mutex>
#include <stdexcept>

#include "CounterStore.h"

namespace hub {
namespace {

// One connection, one lock: every statement is short, and SQLite writes one at a time anyway.
// The busy time-out lets a second hub process on the same file wait for a running write.
class SqliteCounterStore final : public CounterStore {
 public:
  SqliteCounterStore(const std::string& path, int busyMs) {
    if (sqlite3_open_v2(path.c_str(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
      const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      throw std::runtime_error("counter database " + path + ": " + message);
    }
    try {
      sqlite3_busy_timeout(db_, busyMs);
      Exec("PRAGMA journal_mode=WAL");
      // In WAL mode NORMAL loses nothing when the process dies, only on a power cut.
      Exec("PRAGMA synchronous=NORMAL");
      Exec(
          "CREATE TABLE IF NOT EXISTS counters (shop TEXT NOT NULL, month TEXT NOT NULL, "
          "used INTEGER NOT NULL, PRIMARY KEY (shop, month))");
      take_ = Prepare(
          "INSERT INTO counters (shop, month, used) VALUES (?1, ?2, 1) "
          "ON CONFLICT (shop, month) DO UPDATE SET used = used + 1 WHERE used < ?3");
      giveBack_ = Prepare(
          "UPDATE counters SET used = used - 1 WHERE shop = ?1 AND month = ?2 AND used > 0");
      used_ = Prepare("SELECT used FROM counters WHERE shop = ?1 AND month = ?2");
    } catch (...) {
      Close();
      throw;
    }
  }
  ~SqliteCounterStore() override { Close(); }

  bool TryTake(const std::string& shop, const std::string& month, long long allowance) override {
    if (allowance <= 0) return false;
    std::lock_guard<std::mutex> lock(mu_);
    Bind(take_, shop, month);
    sqlite3_bind_int64(take_, 3, allowance);
    Step(take_);
    return sqlite3_changes(db_) == 1;
  }

  void GiveBack(const std::string& shop, const std::string& month) override {
    std::lock_guard<std::mutex> lock(mu_);
    Bind(giveBack_, shop, month);
    Step(giveBack_);
  }

  long long Used(const std::string& shop, const std::string& month) override {
    std::lock_guard<std::mutex> lock(mu_);
    Bind(used_, shop, month);
    const int rc = sqlite3_step(used_);
    const long long value = rc == SQLITE_ROW ? sqlite3_column_int64(used_, 0) : 0;
    sqlite3_reset(used_);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) Fail("reading a counter");
    return value;
  }

 private:
  void Close() {
    for (sqlite3_stmt* s : {take_, giveBack_, used_}) sqlite3_finalize(s);
    sqlite3_close(db_);
  }
  [[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error("counter database, " + what + ": " + sqlite3_errmsg(db_));
  }
  void Exec(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) Fail(sql);
  }
  sqlite3_stmt* Prepare(const char* sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &s, nullptr) != SQLITE_OK) Fail(sql);
    return s;
  }
  static void Bind(sqlite3_stmt* s, const std::string& shop, const std::string& month) {
    sqlite3_reset(s);
    sqlite3_bind_text(s, 1, shop.data(), static_cast<int>(shop.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(s, 2, month.data(), static_cast<int>(month.size()), SQLITE_TRANSIENT);
  }
  void Step(sqlite3_stmt* s) {
    const int rc = sqlite3_step(s);
    sqlite3_reset(s);
    if (rc != SQLITE_DONE) Fail("writing a counter");
  }

  sqlite3* db_ = nullptr;
  sqlite3_stmt* take_ = nullptr;
  sqlite3_stmt* giveBack_ = nullptr;
  sqlite3_stmt* used_ = nullptr;
  std::mutex mu_;
};

}  // namespace

std::unique_ptr<CounterStore> OpenSqliteCounterStore(const std::string& path, int busyMs) {
  return std::make_unique<SqliteCounterStore>(path, busyMs);
}

}  // namespace hub
