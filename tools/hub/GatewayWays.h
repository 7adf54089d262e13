#pragma once

// The two ways of one gateway call (GatewayPlain.cpp, GatewayTls.cpp), for GatewayClient.cpp,
// which needs no more of Asio than the TLS context.

#include <boost/asio/ssl/context.hpp>
#include <chrono>
#include <string>

#include "Config.h"
#include "GatewayClient.h"

namespace hub::gateway {

// The call over plain TCP, and over TLS with `tls` (the trusted certificates), each in a file of
// its own.
void PostPlain(const GatewayAddress& address, const std::string& form,
               std::chrono::steady_clock::time_point deadline, GatewayReply& reply);
void PostTls(const GatewayAddress& address, boost::asio::ssl::context& tls, const std::string& form,
             std::chrono::steady_clock::time_point deadline, GatewayReply& reply);

}  // namespace hub::gateway
