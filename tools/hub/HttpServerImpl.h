#pragma once

// The server's own state, for the server's files only (it brings Asio's headers): the listening
// socket, the I/O context, the pools of the lanes, the limits. The sessions, which bring
// Beast's, are in HttpSession.h.

// Asio 1.74's coroutine header uses std::exchange without including <utility>.
#include <utility>

#include <algorithm>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "AddressLimits.h"
#include "ClientAddress.h"
#include "HttpServer.h"

namespace hub {

struct HttpServer::Impl {
  using tcp = boost::asio::ip::tcp;

  Impl(const HubConfig& c, Handlers h, RequestLog& l)
      : config(c),
        handlers(std::move(h)),
        log(l),
        limits(c.connectionsPerAddress, c.maxConnections, c.addressRate, c.addressBurst,
               c.ipv6Prefix),
        acceptor(ioc),
        workers(static_cast<std::size_t>(c.threads)),
        storeWorkers(static_cast<std::size_t>(kStoreLaneThreads)) {
    for (const std::string& a : c.trustedProxies)
      if (std::string address = NormalAddress(a); !address.empty())
        trusted.push_back(std::move(address));
  }

  bool Trusted(const std::string& address) const {
    return std::find(trusted.begin(), trusted.end(), address) != trusted.end();
  }

  void Accept();
  // Writes the log's summary of repeated refusals once a minute.
  void Summarise();

  const HubConfig& config;
  Handlers handlers;
  RequestLog& log;
  std::vector<std::string> trusted;
  // Declared before the I/O context and the pool: sessions left in either report back here as
  // they go.
  AddressLimits limits;
  std::optional<boost::asio::ssl::context> tls;
  boost::asio::io_context ioc;
  tcp::acceptor acceptor;
  boost::asio::thread_pool workers;       // the API lane
  boost::asio::thread_pool storeWorkers;  // the counter store's lane
  std::optional<boost::asio::steady_timer> pause;
  std::optional<boost::asio::steady_timer> summary;
  std::atomic<int> refusedConnections{0};  // sessions of connections past the cap
};

namespace serving {

// A session of an accepted connection, plain or TLS; `counted` false for one past the cap,
// `capped` false for a trusted proxy's. Each side of a session is instantiated in a file of its
// own (HttpSession*.cpp).
void StartPlainSession(boost::asio::ip::tcp::socket socket, HttpServer::Impl& server,
                       const std::string& peer, bool counted, bool capped);
void StartTlsSession(boost::asio::ip::tcp::socket socket, HttpServer::Impl& server,
                     const std::string& peer, bool capped);

// The status line and headers of an HTTP/1.1 answer: its type and length, and
// "Connection: close" unless the connection is kept.
std::string AnswerHead(int status, const std::string& contentType, std::uint64_t length,
                       bool keepAlive);

}  // namespace serving
}  // namespace hub
