#include <libpq-fe.h>
#include <poll.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "CounterStore.h"

namespace hub {
namespace {

// The server's clock in milliseconds: every hub sees the same in-flight times.
#define HUB_NOW_MS "(extract(epoch from now()) * 1000)::bigint"

// Check and count in one statement: the row is locked while it is raised, so any number of
// hubs on any number of machines never pass the allowance together. The call is in flight until
// it is settled, or until pending_until (the in-flight time after the latest call), after which
// the calls of a hub that went away stay counted.
constexpr const char* kTake =
    "INSERT INTO counters (shop, month, used, pending, pending_until) "
    "VALUES ($1, $2, 1, 1, " HUB_NOW_MS
    " + $4::bigint) "
    "ON CONFLICT (shop, month) DO UPDATE SET used = counters.used + 1, "
    "pending = (CASE WHEN counters.pending_until > " HUB_NOW_MS
    " THEN counters.pending ELSE 0 END) + 1, "
    "pending_until = GREATEST(counters.pending_until, EXCLUDED.pending_until) "
    "WHERE counters.used < $3::bigint RETURNING used";
constexpr const char* kInFlight =
    "SELECT CASE WHEN pending_until > " HUB_NOW_MS
    " THEN pending ELSE 0 END FROM counters WHERE shop = $1 AND month = $2";
constexpr const char* kSettle =
    "UPDATE counters SET pending = GREATEST(pending - 1, 0), "
    "used = GREATEST(used - $3::bigint, 0) WHERE shop = $1 AND month = $2";
constexpr const char* kUsed = "SELECT used FROM counters WHERE shop = $1 AND month = $2";
#undef HUB_NOW_MS

struct Result {
  PGresult* r;
  explicit Result(PGresult* result) : r(result) {}
  ~Result() { PQclear(r); }
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
};

// Whether a pooled connection can take a statement: an idle connection expects nothing from the
// server, so anything that arrived while it waited (mostly the server's goodbye when it
// restarted, or a broken socket) retires it before a statement is lost on it.
bool StillOpen(PGconn* c) {
  if (PQstatus(c) != CONNECTION_OK) return false;
  pollfd p{PQsocket(c), POLLIN, 0};
  return poll(&p, 1, 0) == 0;
}

class PostgresCounterStore final : public CounterStore {
 public:
  PostgresCounterStore(std::string conninfo, int connections, int timeoutMs, int inFlightMs)
      : conninfo_(std::move(conninfo)),
        most_(std::max(1, connections)),
        timeout_(std::max(1, timeoutMs)),
        inFlight_(std::to_string(std::max(1, inFlightMs))) {
    PGconn* c = Connect();
    // Two hubs starting at once would both try to make the table; the lock lets one do it.
    Result made(PQexec(c,
                       "BEGIN; SELECT pg_advisory_xact_lock(7012026); "
                       "CREATE TABLE IF NOT EXISTS counters (shop TEXT NOT NULL, month TEXT NOT "
                       "NULL, used BIGINT NOT NULL, PRIMARY KEY (shop, month)); "
                       // A table of an earlier hub gains the calls in flight.
                       "ALTER TABLE counters "
                       "ADD COLUMN IF NOT EXISTS pending BIGINT NOT NULL DEFAULT 0, "
                       "ADD COLUMN IF NOT EXISTS pending_until BIGINT NOT NULL DEFAULT 0; "
                       "COMMIT"));
    if (PQresultStatus(made.r) != PGRES_COMMAND_OK) {
      const std::string message = PQerrorMessage(c);
      PQfinish(c);
      throw std::runtime_error("counter database: making the table: " + message);
    }
    idle_.push_back(c);
    open_ = 1;
  }
  ~PostgresCounterStore() override {
    for (PGconn* c : idle_) PQfinish(c);
  }

  Take TryTake(const std::string& shop, const std::string& month, long long allowance) override {
    const std::string limit = std::to_string(allowance);
    const char* values[] = {shop.c_str(), month.c_str(), limit.c_str(), inFlight_.c_str()};
    if (allowance > 0 &&
        Run(kTake, 4, values, PGRES_TUPLES_OK, [](PGresult* r) { return PQntuples(r) == 1; }))
      return Take::Taken;
    const bool inFlight = Run(kInFlight, 2, values, PGRES_TUPLES_OK, [](PGresult* r) {
      return PQntuples(r) == 1 && std::stoll(PQgetvalue(r, 0, 0)) > 0;
    });
    return inFlight ? Take::InFlight : Take::Spent;
  }

  void Settle(const std::string& shop, const std::string& month, bool kept) override {
    const char* values[] = {shop.c_str(), month.c_str(), kept ? "0" : "1"};
    Run(kSettle, 3, values, PGRES_COMMAND_OK, [](PGresult*) { return true; });
  }

  void Check() override {
    Run("SELECT 1 FROM counters LIMIT 1", 0, nullptr, PGRES_TUPLES_OK,
        [](PGresult*) { return true; });
  }

  long long Used(const std::string& shop, const std::string& month) override {
    const char* values[] = {shop.c_str(), month.c_str()};
    long long used = 0;
    Run(kUsed, 2, values, PGRES_TUPLES_OK, [&](PGresult* r) {
      if (PQntuples(r) == 1) used = std::stoll(PQgetvalue(r, 0, 0));
      return true;
    });
    return used;
  }

 private:
  PGconn* Connect() {
    // Bounds of our own come first: what the configured connection string says overrides them.
    // A statement that waits for a lock or runs long is ended by the server, and so rolled back
    // (never half counted); keep-alives and the TCP time-out find a server that went away.
    const std::string limit = std::to_string(timeout_.count());
    const std::string options = "-c statement_timeout=" + limit + " -c lock_timeout=" + limit;
    const char* keys[] = {"connect_timeout",
                          "keepalives",
                          "keepalives_idle",
                          "keepalives_interval",
                          "keepalives_count",
                          "tcp_user_timeout",
                          "options",
                          "dbname",
                          nullptr};
    const char* values[] = {
        "2", "1", "10", "5", "3", "10000", options.c_str(), conninfo_.c_str(), nullptr};
    PGconn* c = PQconnectdbParams(keys, values, 1);
    if (PQstatus(c) != CONNECTION_OK) {
      // libpq's message names host, port and user, never the password.
      const std::string message = c ? PQerrorMessage(c) : "out of memory";
      PQfinish(c);
      throw std::runtime_error("counter database: cannot connect: " + message);
    }
    // The server's notices ("already exists, skipping") are no business of the request log.
    PQsetNoticeProcessor(
        c, [](void*, const char*) {}, nullptr);
    return c;
  }

  // A connection of the pool that is still open; a new one while fewer than `most_` are open,
  // else waits (at most the statement time-out).
  PGconn* Acquire() {
    std::unique_lock<std::mutex> lock(mu_);
    if (!ready_.wait_for(lock, timeout_, [&] { return !idle_.empty() || open_ < most_; }))
      throw std::runtime_error("counter database: no connection free in time");
    while (!idle_.empty()) {
      PGconn* c = idle_.back();
      idle_.pop_back();
      if (StillOpen(c)) return c;
      PQfinish(c);
      --open_;
    }
    ++open_;
    lock.unlock();
    try {
      return Connect();
    } catch (...) {
      Release(nullptr);
      throw;
    }
  }
  void Release(PGconn* c) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (c && PQstatus(c) == CONNECTION_OK) {
        idle_.push_back(c);
      } else {
        if (c) PQfinish(c);
        --open_;
      }
    }
    ready_.notify_one();
  }

  template <class Read>
  bool Run(const char* sql, int count, const char* const* values, ExecStatusType expected,
           Read read) {
    // A connection the server dropped while idle is replaced before the statement runs (see
    // Acquire); a statement that failed is never run twice (it may have counted).
    PGconn* c = Acquire();
    Result result(PQexecParams(c, sql, count, nullptr, values, nullptr, nullptr, 0));
    if (PQresultStatus(result.r) != expected) {
      const std::string message = PQerrorMessage(c);
      Release(c);
      throw std::runtime_error("counter database: " + message);
    }
    const bool value = read(result.r);
    Release(c);
    return value;
  }

  const std::string conninfo_;
  const int most_;
  const std::chrono::milliseconds timeout_;
  const std::string inFlight_;  // milliseconds
  std::mutex mu_;
  std::condition_variable ready_;
  std::vector<PGconn*> idle_;
  int open_ = 0;
};

}  // namespace

std::unique_ptr<CounterStore> OpenPostgresCounterStore(const std::string& conninfo, int connections,
                                                       int timeoutMs, int inFlightMs) {
  return std::make_unique<PostgresCounterStore>(conninfo, connections, timeoutMs, inFlightMs);
}

std::string CheckPostgresConninfo(const std::string& conninfo) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
  if (!options) {
    std::string message = error ? error : "out of memory";
    PQfreemem(error);
    while (!message.empty() && message.back() == '\n') message.pop_back();
    return message;
  }
  PQconninfoFree(options);
  return {};
}

std::unique_ptr<CounterStore> OpenCounterStore(const HubConfig& config) {
  // A statement never needs longer than the request it serves, and a call is in flight no longer
  // than its deadline and the moment it takes to settle it.
  const int inFlightMs = config.requestDeadlineMs + 2000;
  if (config.counterStore == CounterStoreKind::Postgresql)
    return OpenPostgresCounterStore(config.counterPostgresql, config.threads + kStoreLaneThreads,
                                    config.requestDeadlineMs, inFlightMs);
  return OpenSqliteCounterStore(config.counterDb, config.requestDeadlineMs, inFlightMs);
}

}  // namespace hub
