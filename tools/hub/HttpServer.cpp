/*
 * Runs the hub's listener. Bind checks and loads the TLS files when set and opens the acceptor.
 * Serve starts accepting, starts a once-a-minute log flush and runs the I/O context on 2 to 8
 * threads. Each accepted connection is counted against the connection caps. It is then handed to a
 * plain or TLS session or, when refused and no answer is possible, closed with only a log entry.
 * Stop halts the context and both worker pools. The destructor also joins the pools and flushes
 * the log.
 */
#include "HttpServer.h"

#include <boost/asio/strand.hpp>
#include <boost/beast/http/status.hpp>
#include <stdexcept>
#include <thread>

#include "HttpServerImpl.h"

namespace hub {

namespace asio = boost::asio;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;
using std::chrono::milliseconds;

namespace {

// How often the log's summary of repeated refusals is written.
constexpr auto kSummaryEvery = std::chrono::minutes(1);

std::string AddressText(const asio::ip::address& a) {
  if (a.is_v6() && a.to_v6().is_v4_mapped())
    return asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6()).to_string();
  return a.to_string();
}

// Shared by CheckTlsFiles and Bind so the check loads the files exactly as serving does; the loads
// throw on files that do not load.
void LoadTls(ssl::context& tls, const HubConfig& config) {
  tls.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                  ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
  tls.use_certificate_chain_file(config.tlsCert);
  tls.use_private_key_file(config.tlsKey, ssl::context::pem);
}

}  // namespace

std::string serving::AnswerHead(int status, const std::string& contentType, std::uint64_t length,
                                bool keepAlive) {
  // The reason phrase comes from Beast's status table; Connection: close appears only when the
  // connection will not be kept.
  const auto reason =
      boost::beast::http::obsolete_reason(static_cast<boost::beast::http::status>(status));
  return "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) +
         "\r\nContent-Type: " + contentType + "\r\nContent-Length: " + std::to_string(length) +
         (keepAlive ? "" : "\r\nConnection: close") + "\r\n\r\n";
}

std::string CheckTlsFiles(const HubConfig& config) {
  if (config.tlsCert.empty()) return {};
  try {
    ssl::context tls(ssl::context::tls_server);
    LoadTls(tls, config);
    // Both files can load while the key belongs to another certificate, so the pair is matched
    // explicitly; every failure becomes the same message.
    if (SSL_CTX_check_private_key(tls.native_handle()) != 1) throw std::runtime_error("mismatch");
  } catch (const std::exception&) {
    return "the certificate " + config.tlsCert + " and key " + config.tlsKey +
           " do not load as a TLS certificate and its private key";
  }
  return {};
}

void HttpServer::Impl::Accept() {
  // Each connection gets its own strand, so its handlers never run at once although ioc runs on
  // several threads.
  acceptor.async_accept(asio::make_strand(ioc), [this](error_code ec, tcp::socket socket) {
    // An aborted accept or closed acceptor means the server is stopping: the accept loop ends
    // here.
    if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
    if (ec) {
      // Out of file descriptors and the like: try again shortly rather than spin.
      pause.emplace(ioc, milliseconds(50));
      pause->async_wait([this](error_code) { Accept(); });
      return;
    }
    error_code peerError;
    const auto remote = socket.remote_endpoint(peerError);
    // A peer already gone is dropped; its socket closes when it leaves scope.
    if (peerError) return Accept();
    const std::string peer = AddressText(remote.address());
    // Trusted proxies pass capped = false: their own connections are not capped per address.
    const bool capped = !Trusted(peer);
    const bool counted = limits.Open(peer, capped);
    // A refused plain connection still gets an answer, unless kMostRefusedConnections (256)
    // refusals are already under way.
    if (!counted && (tls || refusedConnections >= kMostRefusedConnections)) {
      // No plain-text answer on a TLS port, and none when too many refusals are under way: the
      // refusal is only logged, the socket closed.
      LogEntry entry;
      entry.client = peer;
      entry.status = 503;
      entry.outcome = "refused:connections";
      log.WriteRepeated(entry);
    } else if (tls) {
      serving::StartTlsSession(std::move(socket), *this, peer, capped);
    } else {
      if (!counted) ++refusedConnections;
      serving::StartPlainSession(std::move(socket), *this, peer, counted, capped);
    }
    Accept();
  });
}

void HttpServer::Impl::Summarise() {
  // Re-armed after each flush; a wait ending with an error, such as cancellation, ends the chain.
  summary.emplace(ioc, kSummaryEvery);
  summary->async_wait([this](error_code ec) {
    if (ec) return;
    log.Flush();
    Summarise();
  });
}

HttpServer::HttpServer(const HubConfig& config, Handlers handlers, RequestLog& log)
    : impl_(std::make_unique<Impl>(config, std::move(handlers), log)) {}

HttpServer::~HttpServer() {
  // Stop before joining so no new work reaches the pools; the log is flushed last, after every
  // handler has finished.
  Stop();
  impl_->workers.join();
  impl_->storeWorkers.join();
  impl_->log.Flush();
}

int HttpServer::Bind() {
  const HubConfig& config = impl_->config;
  if (!config.tlsCert.empty()) {
    if (const std::string problem = CheckTlsFiles(config); !problem.empty())
      throw std::runtime_error(problem);
    impl_->tls.emplace(ssl::context::tls_server);
    LoadTls(*impl_->tls, config);
  }
  const std::string where = config.listenHost + ":" + std::to_string(config.port);
  try {
    tcp::resolver resolver(impl_->ioc);
    const auto found = resolver.resolve(config.listenHost, std::to_string(config.port),
                                        tcp::resolver::passive | tcp::resolver::numeric_service);
    // Only the first result is used, so a name with several addresses listens on one of them.
    const tcp::endpoint endpoint = found.begin()->endpoint();
    tcp::acceptor& acceptor = impl_->acceptor;
    acceptor.open(endpoint.protocol());
    // Lets a restarted hub bind while connections of the previous one linger in TIME_WAIT.
    acceptor.set_option(asio::socket_base::reuse_address(true));
    acceptor.bind(endpoint);
    acceptor.listen(1024);
    // With port 0 the system picks a free port, and this returns it.
    return acceptor.local_endpoint().port();
  } catch (const boost::system::system_error& e) {
    throw std::runtime_error("cannot listen on " + where + ": " + e.code().message());
  }
}

void HttpServer::Serve() {
  impl_->Accept();
  impl_->Summarise();
  // 16 hardware threads give 8 I/O threads; 1, or 0 when unknown, gives 2. The calling thread is
  // one of them.
  const unsigned io = std::clamp(std::thread::hardware_concurrency(), 2u, 8u);
  std::vector<std::thread> threads;
  for (unsigned i = 1; i < io; ++i) threads.emplace_back([this] { impl_->ioc.run(); });
  impl_->ioc.run();
  for (auto& t : threads) t.join();
}

int HttpServer::OpenConnections() const {
  return impl_->limits.OpenNow();
}

void HttpServer::Stop() {
  // Stopping the context makes every run() return, which ends Serve and its threads.
  impl_->ioc.stop();
  impl_->workers.stop();
  impl_->storeWorkers.stop();
}

}  // namespace hub
