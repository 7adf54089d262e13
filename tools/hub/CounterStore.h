#pragma once

#include <memory>
#include <string>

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

// The counters in an SQLite file (WAL journal, created when missing). Throws std::runtime_error
// when the file cannot be opened or used.
std::unique_ptr<CounterStore> OpenSqliteCounterStore(const std::string& path);

}  // namespace hub
