#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

namespace hub {

// What one client address may take: open connections, and requests per second (a token bucket:
// `burst` requests at once, refilled at `rate` a second). IPv6 addresses count by their network
// of `v6Prefix` bits (LimitGroup). Safe from many threads.
class AddressLimits {
 public:
  using Clock = std::chrono::steady_clock;
  AddressLimits(int perAddress, int total, double rate, double burst, int v6Prefix = 64);

  // A new connection from the address; false when it may not have one (nothing counted then but
  // the refusal). `capped` false: a trusted proxy's connection, counted in the total only.
  bool Open(const std::string& address, bool capped);
  void Close(const std::string& address, bool capped);
  // One request of the address; false when it made too many lately.
  bool Allow(const std::string& address, Clock::time_point now = Clock::now());
  // The requests and connections of the address refused since its last request allowed.
  int RefusedInARow(const std::string& address);
  // Connections open now, in all.
  int OpenNow();

 private:
  struct Entry {
    int connections = 0;
    double tokens = 0;
    Clock::time_point refilled{};
    int refusedInARow = 0;
  };
  Entry& At(const std::string& address, Clock::time_point now);
  void Refill(Entry& e, Clock::time_point now) const;
  void Prune(Clock::time_point now);

  const int perAddress_, total_, v6Prefix_;
  const double rate_, burst_;
  std::mutex mu_;
  int open_ = 0;
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace hub
