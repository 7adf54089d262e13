#pragma once

#include <memory>
#include <string>

#include "Config.h"

namespace hub {

// The monthly call counters, per shop. Behind this interface so that several hubs can later
// share one database server; every call is safe from many request threads at once.
class CounterStore {
 public:
  virtual ~CounterStore() = default;
  // Counts one call of the shop in the month ("2026-12") unless `allowance` calls are counted
  // already; false then, and nothing changes. Check and count are one step, so concurrent
  // requests never go past the allowance.
  virtual bool TryTake(const std::string& shop, const std::string& month, long long allowance) = 0;
  // Takes back one counted call (one that never reached the platform).
  virtual void GiveBack(const std::string& shop, const std::string& month) = 0;
  virtual long long Used(const std::string& shop, const std::string& month) = 0;
};

// The counters in an SQLite file (WAL journal, created when missing); a statement waits at most
// `busyMs` for another process's write. Throws std::runtime_error when the file cannot be opened
// or used.
std::unique_ptr<CounterStore> OpenSqliteCounterStore(const std::string& path, int busyMs = 5000);

// The counters on a PostgreSQL server (libpq connection string), shared by any number of hubs:
// the table is made when missing, connections are opened as requests need them (at most
// `connections`). A statement, with its lock waits, ends after `timeoutMs`; connections are
// bounded in time and kept alive, and one the server dropped is replaced before use. Throws
// std::runtime_error when the server cannot be reached or used; its messages never hold the
// password.
std::unique_ptr<CounterStore> OpenPostgresCounterStore(const std::string& conninfo, int connections,
                                                       int timeoutMs = 3000);

// Why a libpq connection string does not parse; empty when it does. Connects to nothing.
std::string CheckPostgresConninfo(const std::string& conninfo);

// The store the configuration names.
std::unique_ptr<CounterStore> OpenCounterStore(const HubConfig& config);

}  // namespace hub
