#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace hub {

// The hub's counters for its operators, in the Prometheus text format (GET /metrics): requests
// by route and outcome, API calls forwarded, refused before forwarding by reason, given back and
// in flight, the gateway's and the counter store's latency, open connections, and connections
// the server closed. Safe from many threads; counting takes a short lock or an atomic.
class Metrics {
 public:
  using Duration = std::chrono::steady_clock::duration;

  // One request, answered or refused, as its log line names it.
  void Request(std::string_view path, std::string_view outcome);
  // A connection the server closed without a request of its own ("idle", "slow-download").
  void Closed(std::string_view reason);
  // An API call went to the gateway; it stays in flight until Settled.
  void Forwarded() {
    ++forwarded_;
    ++inFlight_;
  }
  void Settled(bool kept) {
    --inFlight_;
    if (!kept) ++givenBack_;
  }
  // A counted call given back before it was forwarded.
  void GivenBack() { ++givenBack_; }
  void GatewayCall(Duration took) { gateway_.Add(took); }
  void CounterStoreCall(Duration took) { store_.Add(took); }
  // Where the number of open connections comes from.
  void OpenConnectionsFrom(std::function<long long()> open) { open_ = std::move(open); }

  std::string Render() const;

  // The route of a path and the outcome as a label: what varies by call ("refused:missing-sign",
  // "failed:gateway-status-502", "refused-by-platform:27") named by its kind.
  static std::string_view Route(std::string_view path);
  static std::string OutcomeLabel(std::string_view outcome);

 private:
  struct Histogram {
    static constexpr std::array<double, 10> kBounds = {0.005, 0.01, 0.025, 0.05, 0.1,
                                                       0.25,  0.5,  1,     2.5,  5};
    void Add(Duration took);
    void Render(std::string& out, const char* name, const char* help) const;
    mutable std::mutex mu;
    std::array<unsigned long long, kBounds.size()> buckets{};
    unsigned long long count = 0;
    double sum = 0;
  };

  mutable std::mutex mu_;
  std::map<std::pair<std::string, std::string>, unsigned long long> requests_;
  std::map<std::string, unsigned long long> refused_, closed_;
  std::atomic<unsigned long long> forwarded_{0}, givenBack_{0};
  std::atomic<long long> inFlight_{0};
  Histogram gateway_, store_;
  std::function<long long()> open_;
};

}  // namespace hub
