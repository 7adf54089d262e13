#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "Config.h"

namespace hub {

// What came of one form post to the open-platform gateway.
struct GatewayReply {
  enum class Failure {
    None,         // an answer with its status, within the time and the size
    Unreachable,  // no connection (refused, no address, not in time): the call never went out
    Certificate,  // an https gateway whose certificate does not verify: nothing was sent
    Timeout,      // sending began, but no whole answer in time: the platform may have done it
    TooLarge,     // the answer is longer than kMaxGatewayAnswerBytes
    Broken,       // sending began, and the connection broke before the whole answer came
  };
  Failure failure = Failure::None;
  int status = 0;
  std::string contentType;
  std::string body;
  std::string detail;  // the cause of a failure, in English, for the message
};

// Posts forms to the configured gateway: one connection per call, the whole call (name look-up,
// connection, TLS, request, answer) within gateway_timeout_ms and before the request's deadline,
// at most kMaxGatewayAnswerBytes of answer held. An https gateway is trusted with the system's
// certificates and those of gateway_ca_file. Safe from many threads.
class GatewayClient {
 public:
  // Throws std::runtime_error when the gateway address or the CA file cannot be used.
  explicit GatewayClient(const HubConfig& config);
  ~GatewayClient();
  GatewayReply Post(const std::string& form, std::chrono::steady_clock::time_point deadline) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace hub
