#include <libpq-fe.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "CounterStore.h"

namespace hub {
namespace {

// Check and count in one statement: the row is locked while it is raised, so any number of
// hubs on any number of machines never pass the allowance together.
constexpr const char* kTake =
    "INSERT INTO counters (shop, month, used) VALUES ($1, $2, 1) "
    "ON CONFLICT (shop, month) DO UPDATE SET used = counters.used + 1 "
    "WHERE counters.used < $3::bigint RETURNING used";
constexpr const char* kGiveBack =
    "UPDATE counters SET used = used - 1 WHERE shop = $1 AND month = $2 AND used > 0";
constexpr const char* kUsed = "SELECT used FROM counters WHERE shop = $1 AND month = $2";

struct Result {
  PGresult* r;
  explicit Result(PGresult* result) : r(result) {}
  ~Result() { PQclear(r); }
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
};

class PostgresCounterStore final : public CounterStore {
 public:
  PostgresCounterStore(std::string conninfo, int connections)
      : conninfo_(std::move(conninfo)), most_(std::max(1, connections)) {
    PGconn* c = Connect();
    // Two hubs starting at once would both try to make the table; the lock lets one do it.
    Result made(PQexec(c,
                       "BEGIN; SELECT pg_advisory_xact_lock(7012026); "
                       "CREATE TABLE IF NOT EXISTS counters (shop TEXT NOT NULL, month TEXT NOT "
                       "NULL, used BIGINT NOT NULL, PRIMARY KEY (shop, month)); COMMIT"));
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

  bool TryTake(const std::string& shop, const std::string& month, long long allowance) override {
    if (allowance <= 0) return false;
    const std::string limit = std::to_string(allowance);
    const char* values[] = {shop.c_str(), month.c_str(), limit.c_str()};
    return Run(kTake, 3, values, PGRES_TUPLES_OK, [](PGresult* r) { return PQntuples(r) == 1; });
  }

  void GiveBack(const std::string& shop, const std::string& month) override {
    const char* values[] = {shop.c_str(), month.c_str()};
    Run(kGiveBack, 2, values, PGRES_COMMAND_OK, [](PGresult*) { return true; });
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
    PGconn* c = PQconnectdb(conninfo_.c_str());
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

  // A connection of the pool; a new one while fewer than `most_` are open, else waits.
  PGconn* Acquire() {
    std::unique_lock<std::mutex> lock(mu_);
    ready_.wait(lock, [&] { return !idle_.empty() || open_ < most_; });
    if (!idle_.empty()) {
      PGconn* c = idle_.back();
      idle_.pop_back();
      return c;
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
    PGconn* c = Acquire();
    // A connection the server dropped while idle is made anew before the statement runs; a
    // statement that failed is never run twice (it may have counted).
    if (PQstatus(c) != CONNECTION_OK) PQreset(c);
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
  std::mutex mu_;
  std::condition_variable ready_;
  std::vector<PGconn*> idle_;
  int open_ = 0;
};

}  // namespace

std::unique_ptr<CounterStore> OpenPostgresCounterStore(const std::string& conninfo,
                                                       int connections) {
  return std::make_unique<PostgresCounterStore>(conninfo, connections);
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
  if (config.counterStore == CounterStoreKind::Postgresql)
    return OpenPostgresCounterStore(config.counterPostgresql, config.threads);
  return OpenSqliteCounterStore(config.counterDb);
}

}  // namespace hub
