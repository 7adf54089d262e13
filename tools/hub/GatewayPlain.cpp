// A gateway call over plain TCP, instantiated here alone.
#include "GatewayCall.h"

namespace hub::gateway {

void PostPlain(const GatewayAddress& address, const std::string& form, Clock::time_point deadline,
               GatewayReply& reply) {
  asio::io_context ioc(1);
  beast::tcp_stream stream(ioc);
  Run(ioc, stream, address, form, deadline, reply);
}

}  // namespace hub::gateway
