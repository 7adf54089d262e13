#pragma once

#include <memory>
#include <string>

#include "Config.h"

namespace hub {

// What came of asking for one call of a shop's allowance.
enum class Take {
  Taken,     // counted, and in flight until it is settled
  Spent,     // the calls that came back have spent the allowance
  InFlight,  // the allowance is held, but by calls in flight that may still be given back
};

// The monthly call counters, per shop, shared by any number of hubs; every call is safe from
// many request threads at once. A counted call is in flight until it is settled: kept (the
// platform carried it out, or may have) or given back. A call in flight for longer than the
// store's in-flight time, whose hub went away before settling it, stays counted.
class CounterStore {
 public:
  virtual ~CounterStore() = default;
  // Counts one call of the shop in the month ("2026-12") unless `allowance` calls are counted
  // already, and then says whether calls in flight hold some of them. Check and count are one
  // step, so concurrent requests never go past the allowance.
  virtual Take TryTake(const std::string& shop, const std::string& month, long long allowance) = 0;
  // Ends a call TryTake counted: it stays counted when `kept`, else it is given back.
  virtual void Settle(const std::string& shop, const std::string& month, bool kept) = 0;
  // The calls counted in the month, those in flight included.
  virtual long long Used(const std::string& shop, const std::string& month) = 0;
  // Throws std::runtime_error when the counters cannot be reached.
  virtual void Check() = 0;
};

// The counters in an SQLite file (WAL journal, created when missing); a statement waits at most
// `busyMs` for another process's write. Throws std::runtime_error when the file cannot be opened
// or used.
std::unique_ptr<CounterStore> OpenSqliteCounterStore(const std::string& path, int busyMs = 5000,
                                                     int inFlightMs = 10000);

// The counters on a PostgreSQL server (libpq connection string), shared by any number of hubs:
// the table is made when missing, connections are opened as requests need them (at most
// `connections`). A statement, with its lock waits, ends after `timeoutMs`; connections are
// bounded in time and kept alive, and one the server dropped is replaced before use. Throws
// std::runtime_error when the server cannot be reached or used; its messages never hold the
// password.
std::unique_ptr<CounterStore> OpenPostgresCounterStore(const std::string& conninfo, int connections,
                                                       int timeoutMs = 3000,
                                                       int inFlightMs = 10000);

// Why a libpq connection string does not parse; empty when it does. Connects to nothing.
std::string CheckPostgresConninfo(const std::string& conninfo);

// The store the configuration names.
std::unique_ptr<CounterStore> OpenCounterStore(const HubConfig& config);

}  // namespace hub
