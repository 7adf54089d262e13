#include "AddressLimits.h"

#include <algorithm>

#include "ClientAddress.h"

namespace hub {

namespace {
// Past this many remembered addresses the idle ones are forgotten, so a sweep over many source
// addresses cannot grow the table without end.
constexpr std::size_t kPruneAbove = 50000;
}  // namespace

AddressLimits::AddressLimits(int perAddress, int total, double rate, double burst, int v6Prefix)
    : perAddress_(perAddress),
      total_(total),
      v6Prefix_(v6Prefix),
      rate_(rate),
      burst_(std::max(1.0, burst)) {}

void AddressLimits::Refill(Entry& e, Clock::time_point now) const {
  const double seconds = std::chrono::duration<double>(now - e.refilled).count();
  e.tokens = std::min(burst_, e.tokens + seconds * rate_);
  e.refilled = now;
}

AddressLimits::Entry& AddressLimits::At(const std::string& address, Clock::time_point now) {
  const std::string group = LimitGroup(address, v6Prefix_);
  auto it = entries_.find(group);
  if (it == entries_.end()) {
    if (entries_.size() >= kPruneAbove) Prune(now);
    it = entries_.emplace(group, Entry{0, burst_, now, 0}).first;
  }
  return it->second;
}

void AddressLimits::Prune(Clock::time_point now) {
  for (auto it = entries_.begin(); it != entries_.end();) {
    Refill(it->second, now);
    if (it->second.connections == 0 && it->second.tokens >= burst_)
      it = entries_.erase(it);
    else
      ++it;
  }
}

bool AddressLimits::Open(const std::string& address, bool capped) {
  std::lock_guard<std::mutex> lock(mu_);
  Entry* e = capped ? &At(address, Clock::now()) : nullptr;
  if (open_ >= total_ || (e && e->connections >= perAddress_)) {
    if (e) ++e->refusedInARow;
    return false;
  }
  if (e) ++e->connections;
  ++open_;
  return true;
}

void AddressLimits::Close(const std::string& address, bool capped) {
  std::lock_guard<std::mutex> lock(mu_);
  --open_;
  if (!capped) return;
  const auto it = entries_.find(LimitGroup(address, v6Prefix_));
  if (it != entries_.end() && it->second.connections > 0) --it->second.connections;
}

bool AddressLimits::Allow(const std::string& address, Clock::time_point now) {
  if (rate_ <= 0) return true;
  std::lock_guard<std::mutex> lock(mu_);
  Entry& e = At(address, now);
  Refill(e, now);
  if (e.tokens < 1) {
    ++e.refusedInARow;
    return false;
  }
  e.tokens -= 1;
  e.refusedInARow = 0;
  return true;
}

int AddressLimits::OpenNow() {
  std::lock_guard<std::mutex> lock(mu_);
  return open_;
}

int AddressLimits::RefusedInARow(const std::string& address) {
  std::lock_guard<std::mutex> lock(mu_);
  const auto it = entries_.find(LimitGroup(address, v6Prefix_));
  return it == entries_.end() ? 0 : it->second.refusedInARow;
}

}  // namespace hub
