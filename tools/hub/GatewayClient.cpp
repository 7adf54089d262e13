#include "GatewayClient.h"

// Asio 1.74's coroutine header uses std::exchange without including <utility>.
#include <utility>

#include <algorithm>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <optional>
#include <stdexcept>

namespace hub {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

struct GatewayClient::Impl {
  GatewayAddress address;
  std::chrono::milliseconds timeout;
  std::optional<ssl::context> tls;
};

namespace {

enum class Stage { Resolving, Connecting, Handshaking, Writing, Reading, Done };

template <class Stream>
void Run(asio::io_context& ioc, Stream& stream, const GatewayAddress& address,
         const std::string& form, Clock::time_point deadline, GatewayReply& reply) {
  tcp::resolver resolver(ioc);
  beast::tcp_stream& socket = beast::get_lowest_layer(stream);
  http::request<http::string_body> request{http::verb::post, address.path, 11};
  const bool defaultPort = address.port == (address.https ? "443" : "80");
  const bool v6 = address.host.find(':') != std::string::npos;
  const std::string host = v6 ? "[" + address.host + "]" : address.host;
  request.set(http::field::host, defaultPort ? host : host + ":" + address.port);
  request.set(http::field::content_type, "application/x-www-form-urlencoded");
  request.set(http::field::connection, "close");
  request.body() = form;
  request.prepare_payload();
  // Never more held than the cap and a header, whatever the parser makes of the bytes.
  beast::flat_buffer buffer(kMaxGatewayAnswerBytes + 4 * kMaxHeaderBytes);
  http::response_parser<http::string_body> parser;
  parser.header_limit(static_cast<std::uint32_t>(kMaxHeaderBytes * 4));
  parser.body_limit(static_cast<std::uint64_t>(kMaxGatewayAnswerBytes));

  Stage stage = Stage::Resolving;
  beast::error_code error;
  // One timer for the whole call: at the deadline whatever is under way is broken off.
  bool late = false;
  asio::steady_timer timer(ioc, deadline);
  timer.async_wait([&](beast::error_code ec) {
    if (ec) return;
    late = true;
    resolver.cancel();
    beast::error_code ignored;
    socket.socket().close(ignored);
  });
  auto end = [&](beast::error_code ec) {
    error = ec;
    timer.cancel();
  };
  auto write = [&] {
    stage = Stage::Writing;
    http::async_write(stream, request, [&](beast::error_code ec, std::size_t) {
      if (ec) return end(ec);
      stage = Stage::Reading;
      // The header first: a declared length past the cap ends the call before any body.
      http::async_read_header(stream, buffer, parser, [&](beast::error_code e, std::size_t) {
        if (e) return end(e);
        const auto length = parser.content_length();
        if (length && *length > kMaxGatewayAnswerBytes) return end(http::error::body_limit);
        http::async_read(stream, buffer, parser, [&](beast::error_code b, std::size_t) {
          if (!b) stage = Stage::Done;
          end(b);
        });
      });
    });
  };
  auto connect = [&](const tcp::resolver::results_type& found) {
    stage = Stage::Connecting;
    socket.async_connect(found, [&](beast::error_code e, tcp::endpoint) {
      if (e) return end(e);
      if constexpr (std::is_same_v<Stream, beast::tcp_stream>) {
        write();
      } else {
        stage = Stage::Handshaking;
        stream.async_handshake(ssl::stream_base::client, [&](beast::error_code h) {
          if (h) return end(h);
          write();
        });
      }
    });
  };
  // An address needs no look-up (an asynchronous one starts a thread of its own).
  boost::system::error_code notAddress;
  const auto ip = asio::ip::make_address(address.host, notAddress);
  if (!notAddress) {
    const auto port = static_cast<unsigned short>(std::stoi(address.port));
    connect(
        tcp::resolver::results_type::create(tcp::endpoint(ip, port), address.host, address.port));
  } else {
    resolver.async_resolve(address.host, address.port,
                           [&](beast::error_code ec, tcp::resolver::results_type found) {
                             if (ec) return end(ec);
                             connect(found);
                           });
  }
  ioc.run();

  using Failure = GatewayReply::Failure;
  if (stage == Stage::Done) {
    auto& answer = parser.get();
    reply.status = static_cast<int>(answer.result_int());
    reply.contentType = std::string(answer[http::field::content_type]);
    reply.body = std::move(answer.body());
    return;
  }
  // Once writing began the gateway may have the whole call: bytes handed to the system go out
  // even when the write's completion comes too late to be seen.
  const bool sent = stage == Stage::Writing || stage == Stage::Reading;
  if (late) {
    reply.failure = sent ? Failure::Timeout : Failure::Unreachable;
    reply.detail = sent ? "no answer in time" : "no connection in time";
    return;
  }
  reply.detail = error.message();
  if (stage == Stage::Handshaking) {
    if constexpr (!std::is_same_v<Stream, beast::tcp_stream>) {
      if (SSL_get_verify_result(stream.native_handle()) != X509_V_OK) {
        reply.failure = Failure::Certificate;
        return;
      }
    }
  }
  if (!sent)
    reply.failure = Failure::Unreachable;
  else if (error == http::error::body_limit || error == http::error::buffer_overflow)
    reply.failure = Failure::TooLarge;
  else
    reply.failure = Failure::Broken;
}

}  // namespace

GatewayClient::GatewayClient(const HubConfig& config) : impl_(std::make_unique<Impl>()) {
  if (!SplitGatewayAddress(config.gateway, impl_->address))
    throw std::runtime_error("gateway is no http(s) address: " + config.gateway);
  impl_->timeout = std::chrono::milliseconds(config.gatewayTimeoutMs);
  if (impl_->address.https) {
    impl_->tls.emplace(ssl::context::tls_client);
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
    impl_->tls->set_verify_mode(ssl::verify_peer);
  }
}

GatewayClient::~GatewayClient() = default;

GatewayReply GatewayClient::Post(const std::string& form, Clock::time_point requestDeadline) const {
  const auto deadline = std::min(Clock::now() + impl_->timeout, requestDeadline);
  GatewayReply reply;
  asio::io_context ioc(1);
  const GatewayAddress& address = impl_->address;
  if (!address.https) {
    beast::tcp_stream stream(ioc);
    Run(ioc, stream, address, form, deadline, reply);
    return reply;
  }
  beast::ssl_stream<beast::tcp_stream> stream(ioc, *impl_->tls);
  boost::system::error_code ec;
  asio::ip::make_address(address.host, ec);
  // Names are sent for the server to pick its certificate; addresses are not (RFC 6066).
  if (ec) SSL_set_tlsext_host_name(stream.native_handle(), address.host.c_str());
  stream.set_verify_callback(ssl::host_name_verification(address.host));
  Run(ioc, stream, address, form, deadline, reply);
  return reply;
}

}  // namespace hub
