/*
 * Parses the gateway address and, for https, builds one TLS client context at construction. Each
 * Post caps the call at the earlier of now plus gateway_timeout_ms and the request's deadline. It
 * then hands the call to the plain or TLS path, which fills the reply.
 */
#include "GatewayClient.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "GatewayWays.h"

namespace hub {

namespace ssl = boost::asio::ssl;
using Clock = std::chrono::steady_clock;

struct GatewayClient::Impl {
  GatewayAddress address;
  std::chrono::milliseconds timeout;
  // Set only for an https gateway; Post dereferences it on that path alone.
  std::optional<ssl::context> tls;
};

GatewayClient::GatewayClient(const HubConfig& config) : impl_(std::make_unique<Impl>()) {
  if (!SplitGatewayAddress(config.gateway, impl_->address))
    throw std::runtime_error("gateway is no http(s) address: " + config.gateway);
  impl_->timeout = std::chrono::milliseconds(config.gatewayTimeoutMs);
  if (impl_->address.https) {
    impl_->tls.emplace(ssl::context::tls_client);
    // Leaves TLS 1.2 and later: SSLv2, SSLv3, TLS 1.0 and 1.1 are switched off.
    impl_->tls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                            ssl::context::no_sslv3 | ssl::context::no_tlsv1 |
                            ssl::context::no_tlsv1_1);
    // The system's trusted certificates, and a private CA besides them when one is named.
    impl_->tls->set_default_verify_paths();
    if (!config.gatewayCaFile.empty()) {
      boost::system::error_code ec;
      impl_->tls->load_verify_file(config.gatewayCaFile, ec);
      if (ec)
        throw std::runtime_error("gateway_ca_file " + config.gatewayCaFile +
                                 " holds no PEM certificate: " + ec.message());
    }
    // Host-name checking is added per call by PostTls; this makes the chain itself required to
    // verify.
    impl_->tls->set_verify_mode(ssl::verify_peer);
  }
}

GatewayClient::~GatewayClient() = default;

GatewayReply GatewayClient::Post(const std::string& form, Clock::time_point requestDeadline) const {
  // With a 3000 ms timeout and 1200 ms left before the request's deadline, the call gets 1200 ms.
  const auto deadline = std::min(Clock::now() + impl_->timeout, requestDeadline);
  GatewayReply reply;
  if (impl_->address.https)
    gateway::PostTls(impl_->address, *impl_->tls, form, deadline, reply);
  else
    gateway::PostPlain(impl_->address, form, deadline, reply);
  return reply;
}

}  // namespace hub
