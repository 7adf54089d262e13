// A gateway call over TLS, instantiated here alone.
#include "GatewayCall.h"

namespace hub::gateway {

void PostTls(const GatewayAddress& address, ssl::context& tls, const std::string& form,
             Clock::time_point deadline, GatewayReply& reply) {
  asio::io_context ioc(1);
  beast::ssl_stream<beast::tcp_stream> stream(ioc, tls);
  boost::system::error_code ec;
  asio::ip::make_address(address.host, ec);
  // Names are sent for the server to pick its certificate; addresses are not (RFC 6066).
  if (ec) SSL_set_tlsext_host_name(stream.native_handle(), address.host.c_str());
  stream.set_verify_callback(ssl::host_name_verification(address.host));
  Run(ioc, stream, address, form, deadline, reply);
}

}  // namespace hub::gateway
