#pragma once

#include <atomic>
#include <chrono>

namespace hub {

// A request that waits for a worker races its deadline: the handler on the worker, and the
// server's timer at the deadline. Exactly one of them answers. A handler that is about to send a
// call on (Forward) passes the point after which the deadline no longer answers for it: what it
// sent cannot be taken back, so only the handler can say what came of it. Safe from any thread.
class RequestGate {
 public:
  using Clock = std::chrono::steady_clock;

  RequestGate(Clock::time_point arrival, Clock::time_point deadline)
      : arrival_(arrival), deadline_(deadline) {}
  // A gate without a deadline, for a handler that runs at once.
  RequestGate() : RequestGate(Clock::now(), Clock::time_point::max()) {}

  Clock::time_point arrival() const { return arrival_; }
  Clock::time_point deadline() const { return deadline_; }
  // What is left of the deadline (negative once it passed).
  Clock::duration Left(Clock::time_point now = Clock::now()) const { return deadline_ - now; }

  // The handler got a worker: false when the deadline has answered the request already, and the
  // handler must do nothing.
  bool Start() { return Move(kWaiting, kWorking); }
  // The handler is about to send the call on: false when the deadline has answered it already.
  bool Forward() { return Move(kWorking, kForwarding); }
  // The handler's answer goes out: false when the deadline answered first.
  bool Finish() { return state_.exchange(kAnswered) != kAnswered; }
  // The deadline came: true when it answers the request, which then was never forwarded.
  bool Expire() {
    int state = state_.load();
    while (state == kWaiting || state == kWorking)
      if (state_.compare_exchange_weak(state, kAnswered)) return true;
    return false;
  }

 private:
  enum State { kWaiting, kWorking, kForwarding, kAnswered };
  bool Move(int from, int to) { return state_.compare_exchange_strong(from, to); }

  const Clock::time_point arrival_, deadline_;
  std::atomic<int> state_{kWaiting};
};

}  // namespace hub
