#pragma once

// One gateway call over a plain or a TLS stream. The call's template is here; each kind of
// stream is made and run in a file of its own (GatewayPlain.cpp, GatewayTls.cpp), so that no
// single compile step carries both of Beast's instantiations.

// Asio 1.74's coroutine header uses std::exchange without including <utility>.
#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <chrono>
#include <functional>
#include <string>

#include "GatewayClient.h"
#include "GatewayWays.h"

namespace hub::gateway {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

enum class Stage { Resolving, Connecting, Handshaking, Writing, Reading, Done };

template <class Stream>
void Run(asio::io_context& ioc, Stream& stream, const GatewayAddress& address,
         const std::string& form, Clock::time_point deadline, GatewayReply& reply) {
  tcp::resolver resolver(ioc);
  beast::tcp_stream& socket = beast::get_lowest_layer(stream);
  // The request as bytes (one form post, a few fixed headers), and the answer read piece by piece
  // into Beast's parser: Asio's reading and writing of bytes is all the call instantiates.
  const bool defaultPort = address.port == (address.https ? "443" : "80");
  const bool v6 = address.host.find(':') != std::string::npos;
  const std::string host = v6 ? "[" + address.host + "]" : address.host;
  const std::string request = "POST " + address.path + " HTTP/1.1\r\nHost: " +
                              (defaultPort ? host : host + ":" + address.port) +
                              "\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                              "Connection: close\r\nContent-Length: " +
                              std::to_string(form.size()) + "\r\n\r\n" + form;
  // The header alone first (not eager): a declared length past the cap ends the call there,
  // before any body is made room for; then the body as it comes.
  http::response_parser<http::string_body> parser;
  parser.header_limit(static_cast<std::uint32_t>(kMaxHeaderBytes * 4));
  parser.body_limit(static_cast<std::uint64_t>(kMaxGatewayAnswerBytes));
  // What came and the parser has not taken yet: never more than a header and a piece.
  std::string pending;
  char piece[16 * 1024];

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
  std::function<void()> read = [&] {
    stream.async_read_some(asio::buffer(piece), [&](beast::error_code ec, std::size_t n) {
      if (ec == asio::error::eof || ec == ssl::error::stream_truncated) {
        // An answer that ends with the connection.
        beast::error_code incomplete;
        parser.put_eof(incomplete);
        if (incomplete || !parser.is_done()) return end(http::error::partial_message);
        stage = Stage::Done;
        return end({});
      }
      if (ec) return end(ec);
      pending.append(piece, n);
      for (;;) {
        beast::error_code e;
        const std::size_t used = parser.put(asio::buffer(pending), e);
        pending.erase(0, used);
        if (e == http::error::need_more) break;
        if (e) return end(e);
        parser.eager(true);
        if (parser.is_done()) {
          stage = Stage::Done;
          return end({});
        }
        if (used == 0 || pending.empty()) break;
      }
      read();
    });
  };
  auto write = [&] {
    stage = Stage::Writing;
    asio::async_write(stream, asio::buffer(request), [&](beast::error_code ec, std::size_t) {
      if (ec) return end(ec);
      stage = Stage::Reading;
      read();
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

}  // namespace hub::gateway
