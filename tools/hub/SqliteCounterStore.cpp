/*
 * Keeps per-shop, per-month call counts in a SQLite table and checks them against an allowance, so
 * that several hub processes can share one file. TryTake adds one use and one call in flight while
 * the month's count is below the allowance. When the count has reached it, TryTake answers
 * InFlight if unexpired calls in flight remain and Spent otherwise. Settle ends one call in flight
 * and, unless the call is kept, gives its use back. Every method holds mu_ and reuses one prepared
 * statement, reset and rebound on each call, and every SQLite error is thrown as
 * std::runtime_error.
 */
#include <sqlite3.h>

#include <chrono>
#include <mutex>
#include <stdexcept>

#include "CounterStore.h"

namespace hub {
namespace {

// One connection, one lock: every statement is short, and SQLite writes one at a time anyway.
// The busy time-out lets a second hub process on the same file wait for a running write.
class SqliteCounterStore final : public CounterStore {
 public:
  SqliteCounterStore(const std::string& path, int busyMs, int inFlightMs)
      : inFlightMs_(inFlightMs) {
    if (sqlite3_open_v2(path.c_str(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
      // On failure db_ may still hold a handle that carries the error text, or be null when SQLite
      // could not allocate one; in both cases it is closed before throwing.
      const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      throw std::runtime_error("counter database " + path + ": " + message);
    }
    try {
      // busyMs is how long a statement waits on another connection's lock before it fails with a
      // busy error.
      sqlite3_busy_timeout(db_, busyMs);
      Exec("PRAGMA journal_mode=WAL");
      // In WAL mode NORMAL loses nothing when the process dies, only on a power cut.
      Exec("PRAGMA synchronous=NORMAL");
      MakeTable();
      // A call is in flight until it is settled or until pending_until (milliseconds of the
      // wall clock: the file outlives the machine's boot), after which the calls of a hub that
      // went away stay counted.
      take_ = Prepare(
          "INSERT INTO counters (shop, month, used, pending, pending_until) "
          "VALUES (?1, ?2, 1, 1, ?4 + ?5) "
          "ON CONFLICT (shop, month) DO UPDATE SET used = used + 1, "
          "pending = (CASE WHEN pending_until > ?4 THEN pending ELSE 0 END) + 1, "
          "pending_until = MAX(pending_until, ?4 + ?5) WHERE used < ?3");
      inFlight_ = Prepare(
          "SELECT CASE WHEN pending_until > ?3 THEN pending ELSE 0 END FROM counters "
          "WHERE shop = ?1 AND month = ?2");
      settle_ = Prepare(
          "UPDATE counters SET pending = MAX(pending - 1, 0), used = MAX(used - ?3, 0) "
          "WHERE shop = ?1 AND month = ?2");
      used_ = Prepare("SELECT used FROM counters WHERE shop = ?1 AND month = ?2");
    } catch (...) {
      // A destructor does not run for an object whose constructor throws, so the handle and any
      // statements prepared so far are released here before the exception goes on.
      Close();
      throw;
    }
  }
  ~SqliteCounterStore() override { Close(); }

  Take TryTake(const std::string& shop, const std::string& month, long long allowance) override {
    const long long now = NowMs();
    std::lock_guard<std::mutex> lock(mu_);
    // An allowance of 0 or less takes nothing and goes straight to the in-flight check. Otherwise
    // the insert creates a row at used 1, or on conflict updates it only while used < allowance. A
    // refused update changes no row, so sqlite3_changes tells Taken from refused. Worked: with
    // allowance 3 and used 3 no row changes, and the result is InFlight while an unexpired pending
    // remains.
    if (allowance > 0) {
      Bind(take_, shop, month);
      sqlite3_bind_int64(take_, 3, allowance);
      sqlite3_bind_int64(take_, 4, now);
      sqlite3_bind_int64(take_, 5, inFlightMs_);
      Step(take_);
      if (sqlite3_changes(db_) == 1) return Take::Taken;
    }
    Bind(inFlight_, shop, month);
    sqlite3_bind_int64(inFlight_, 3, now);
    const int rc = sqlite3_step(inFlight_);
    // A missing row means nothing is in flight, and the query itself turns an expired
    // pending_until into 0.
    const long long pending = rc == SQLITE_ROW ? sqlite3_column_int64(inFlight_, 0) : 0;
    sqlite3_reset(inFlight_);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) Fail("reading a counter");
    return pending > 0 ? Take::InFlight : Take::Spent;
  }

  void Settle(const std::string& shop, const std::string& month, bool kept) override {
    std::lock_guard<std::mutex> lock(mu_);
    Bind(settle_, shop, month);
    // kept passes 0 and leaves the use counted, while not kept subtracts one. Both counts stop at
    // 0, and settling a shop and month with no row changes nothing.
    sqlite3_bind_int64(settle_, 3, kept ? 0 : 1);
    Step(settle_);
  }

  void Check() override {
    std::lock_guard<std::mutex> lock(mu_);
    // Any query on the table shows that the file opens and the table exists and can be read within
    // the busy time-out.
    Exec("SELECT 1 FROM counters LIMIT 1");
  }

  long long Used(const std::string& shop, const std::string& month) override {
    std::lock_guard<std::mutex> lock(mu_);
    Bind(used_, shop, month);
    const int rc = sqlite3_step(used_);
    // 0 when the shop has no row for that month.
    const long long value = rc == SQLITE_ROW ? sqlite3_column_int64(used_, 0) : 0;
    sqlite3_reset(used_);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) Fail("reading a counter");
    return value;
  }

 private:
  static long long NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
  void MakeTable() {
    // BEGIN IMMEDIATE takes the write lock at once, so two processes that open a file of the older
    // shape cannot both add the columns; the second one waits through the busy time-out.
    Exec("BEGIN IMMEDIATE");
    try {
      Exec(
          "CREATE TABLE IF NOT EXISTS counters (shop TEXT NOT NULL, month TEXT NOT NULL, "
          "used INTEGER NOT NULL, pending INTEGER NOT NULL DEFAULT 0, "
          "pending_until INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (shop, month))");
      // A file of an earlier hub gains the calls in flight.
      sqlite3_stmt* columns = Prepare(
          "SELECT 1 FROM pragma_table_info('counters') "
          "WHERE name = 'pending'");
      // The check for pending stands for both columns, because they are only ever added together
      // inside this transaction.
      const bool has = sqlite3_step(columns) == SQLITE_ROW;
      sqlite3_finalize(columns);
      if (!has) {
        Exec("ALTER TABLE counters ADD COLUMN pending INTEGER NOT NULL DEFAULT 0");
        Exec("ALTER TABLE counters ADD COLUMN pending_until INTEGER NOT NULL DEFAULT 0");
      }
      Exec("COMMIT");
    } catch (...) {
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
  }
  void Close() {
    // Finalizing a null statement and closing a null handle do nothing in SQLite, so Close also
    // serves a store whose constructor stopped partway.
    for (sqlite3_stmt* s : {take_, inFlight_, settle_, used_}) sqlite3_finalize(s);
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
    // Resetting before binding clears any step left over from a call that threw. SQLITE_TRANSIENT
    // makes SQLite copy the text, so the caller's strings need not outlive the step.
    sqlite3_reset(s);
    sqlite3_bind_text(s, 1, shop.data(), static_cast<int>(shop.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(s, 2, month.data(), static_cast<int>(month.size()), SQLITE_TRANSIENT);
  }
  void Step(sqlite3_stmt* s) {
    const int rc = sqlite3_step(s);
    // The statement is reset before any throw so that the next call can bind it again.
    sqlite3_reset(s);
    if (rc != SQLITE_DONE) Fail("writing a counter");
  }

  sqlite3* db_ = nullptr;
  // How long, in milliseconds, a taken call counts as in flight unless it is settled first.
  const int inFlightMs_;
  sqlite3_stmt* take_ = nullptr;
  sqlite3_stmt* inFlight_ = nullptr;
  sqlite3_stmt* settle_ = nullptr;
  sqlite3_stmt* used_ = nullptr;
  std::mutex mu_;
};

}  // namespace

std::unique_ptr<CounterStore> OpenSqliteCounterStore(const std::string& path, int busyMs,
                                                     int inFlightMs) {
  return std::make_unique<SqliteCounterStore>(path, busyMs, inFlightMs);
}

}  // namespace hub
