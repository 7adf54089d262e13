#include "HttpServer.h"

// Asio 1.74's coroutine header uses std::exchange without including <utility>.
#include <utility>

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "AddressLimits.h"
#include "ClientAddress.h"
#include "ErrorAnswer.h"

namespace hub {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

// After a refusal the rest of what the client sends is read and dropped for a moment, so that
// closing does not reset the connection before the client has read the answer.
constexpr auto kDrainTime = milliseconds(500);
constexpr std::size_t kDrainBytes = 1 << 20;
// A client that keeps knocking after this many refusals in a row gets the next ones slowly: each
// of its connections waits out the pause before its 429, so a flood costs the hub a timer per
// connection instead of a stream of answers and log lines, and leaves the cores to the others.
constexpr int kRefusalsBeforePause = 20;
constexpr auto kRefusalPause = std::chrono::seconds(1);
// How often the log's summary of repeated refusals is written.
constexpr auto kSummaryEvery = std::chrono::minutes(1);
constexpr const char* kTooManyRequests = "请求过于频繁，请稍后重试";
constexpr const char* kTooManyConnections = "连接过多，请稍后重试";

std::string AddressText(const asio::ip::address& a) {
  if (a.is_v6() && a.to_v6().is_v4_mapped())
    return asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6()).to_string();
  return a.to_string();
}

void LoadTls(ssl::context& tls, const HubConfig& config) {
  tls.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                  ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
  tls.use_certificate_chain_file(config.tlsCert);
  tls.use_private_key_file(config.tlsKey, ssl::context::pem);
}

}  // namespace

std::string CheckTlsFiles(const HubConfig& config) {
  if (config.tlsCert.empty()) return {};
  try {
    ssl::context tls(ssl::context::tls_server);
    LoadTls(tls, config);
    if (SSL_CTX_check_private_key(tls.native_handle()) != 1) throw std::runtime_error("mismatch");
  } catch (const std::exception&) {
    return "the certificate " + config.tlsCert + " and key " + config.tlsKey +
           " do not load as a TLS certificate and its private key";
  }
  return {};
}

struct HttpServer::Impl {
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
  template <class Stream>
  void Start(tcp::socket socket, const std::string& peer, bool counted, bool capped);

  const HubConfig& config;
  Handlers handlers;
  RequestLog& log;
  std::vector<std::string> trusted;
  // Declared before the I/O context and the pool: sessions left in either report back here as
  // they go.
  AddressLimits limits;
  std::optional<ssl::context> tls;
  asio::io_context ioc;
  tcp::acceptor acceptor;
  asio::thread_pool workers;       // the API lane
  asio::thread_pool storeWorkers;  // the counter store's lane
  std::optional<asio::steady_timer> pause;
  std::optional<asio::steady_timer> summary;
  std::atomic<int> refusedConnections{0};  // sessions of connections past the cap
};

namespace {

template <class Stream>
class Session : public std::enable_shared_from_this<Session<Stream>> {
 public:
  Session(Stream stream, HttpServer::Impl& server, std::string peer, bool counted, bool capped)
      : stream_(std::move(stream)),
        server_(server),
        peer_(std::move(peer)),
        counted_(counted),
        capped_(capped),
        buffer_(kMaxHeaderBytes + kMaxBodyBytes + 16 * 1024),
        deadline_(Lowest().get_executor()),
        laneTimer_(Lowest().get_executor()) {}
  ~Session() {
    if (counted_)
      server_.limits.Close(peer_, capped_);
    else
      --server_.refusedConnections;
  }

  void Start() {
    if (!counted_) {
      // Over the cap of connections: one short answer, no request read; for an address that
      // keeps opening connections past its share, after a pause, as for requests past the rate.
      entry_.client = peer_;
      start_ = Clock::now();
      if (server_.limits.RefusedInARow(peer_) <= kRefusalsBeforePause)
        return Refuse(503, "refused:connections", kTooManyConnections);
      deadline_.expires_after(kRefusalPause);
      deadline_.async_wait([self = this->shared_from_this()](beast::error_code ec) {
        if (ec) return self->Close();
        self->Refuse(503, "refused:connections", kTooManyConnections);
      });
      return;
    }
    if constexpr (std::is_same_v<Stream, beast::tcp_stream>) {
      ReadHeader();
    } else {
      Lowest().expires_after(milliseconds(server_.config.requestTimeoutMs));
      stream_.async_handshake(ssl::stream_base::server,
                              [self = this->shared_from_this()](beast::error_code ec) {
                                if (!ec) self->ReadHeader();
                              });
    }
  }

 private:
  beast::tcp_stream& Lowest() { return beast::get_lowest_layer(stream_); }

  void ReadHeader() {
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(kMaxHeaderBytes));
    parser_->body_limit(static_cast<std::uint64_t>(kMaxBodyBytes));
    entry_ = LogEntry{};
    entry_.client = peer_;
    start_ = Clock::now();
    // The request's deadline breaks off the read but leaves the socket open for the 408 (the
    // stream's own time-out, which closes it, is only the backstop).
    const auto timeout = milliseconds(server_.config.requestTimeoutMs);
    Lowest().expires_after(timeout + std::chrono::seconds(2));
    timedOut_ = false;
    deadline_.expires_after(timeout);
    deadline_.async_wait([self = this->shared_from_this()](beast::error_code ec) {
      if (ec) return;
      self->timedOut_ = true;
      beast::error_code ignored;
      self->Lowest().socket().cancel(ignored);
    });
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                              self->OnHeader(ec);
                            });
  }

  std::string ClientOf(const http::request<http::string_body>& req) const {
    if (!server_.Trusted(peer_)) return peer_;
    std::vector<std::string_view> forwarded;
    const auto [from, to] = req.equal_range("X-Forwarded-For");
    for (auto field = from; field != to; ++field) forwarded.push_back(field->value());
    return ClientAddress(peer_, server_.trusted, server_.config.clientHeader, req["X-Real-IP"],
                         forwarded);
  }

  void OnHeader(beast::error_code ec) {
    if (ec) return OnReadError(ec);
    // The request has arrived: its time in the log, and the deadline of its handler, count from
    // here.
    start_ = Clock::now();
    const auto& req = parser_->get();
    const std::string target(req.target());
    entry_.path = target.substr(0, target.find('?'));
    entry_.client = ClientOf(req);
    if (!server_.limits.Allow(entry_.client)) return RefuseRate();
    const auto encoding = req.find(http::field::content_encoding);
    if (encoding != req.end() && !beast::iequals(encoding->value(), "identity"))
      return Refuse(415, "refused:content-encoding", "请求不可压缩(Content-Encoding)");
    if (beast::iequals(req[http::field::expect], "100-continue")) {
      auto cont = std::make_shared<http::response<http::empty_body>>(http::status::continue_, 11);
      return http::async_write(
          stream_, *cont,
          [self = this->shared_from_this(), cont](beast::error_code e, std::size_t) {
            if (e) return self->OnReadError(e);
            self->ReadBody();
          });
    }
    ReadBody();
  }

  void RefuseRate() {
    if (server_.limits.RefusedInARow(entry_.client) <= kRefusalsBeforePause)
      return Refuse(429, "refused:rate", kTooManyRequests);
    // Re-arming the deadline's timer cancels the request's own deadline.
    Lowest().expires_after(kRefusalPause + milliseconds(server_.config.requestTimeoutMs));
    deadline_.expires_after(kRefusalPause);
    deadline_.async_wait([self = this->shared_from_this()](beast::error_code ec) {
      if (ec) return self->Close();
      self->Refuse(429, "refused:rate", kTooManyRequests);
    });
  }

  void ReadBody() {
    http::async_read(stream_, buffer_, *parser_,
                     [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                       if (ec) return self->OnReadError(ec);
                       self->deadline_.cancel();
                       if (self->timedOut_) return self->OnReadError(beast::error::timeout);
                       self->Handle();
                     });
  }

  void OnReadError(beast::error_code ec) {
    deadline_.cancel();
    if (timedOut_) ec = beast::error::timeout;
    const bool started = parser_ && parser_->got_some();
    if (ec == http::error::header_limit)
      return Refuse(431, "refused:headers-too-large", "请求头过大");
    if (ec == http::error::body_limit || ec == http::error::buffer_overflow)
      return Refuse(413, "refused:body-too-large", "请求内容过大");
    if (!started) {
      // An idle connection ended: no request, no line of its own; one the hub cut off is
      // counted for the log's summary.
      if (ec == beast::error::timeout) server_.log.Count(peer_, "closed:idle");
      return Close();
    }
    if (ec == beast::error::timeout) return Refuse(408, "refused:deadline", "请求未在时限内收完");
    if (ec.category() == http::make_error_code(http::error::end_of_stream).category() &&
        ec != http::error::end_of_stream && ec != http::error::partial_message)
      return Refuse(400, "refused:bad-request", "请求格式错误");
    // Gone before the request was complete: nobody to answer, but the request is logged.
    Log(0, "refused:client-closed");
    Close();
  }

  void Log(int status, const std::string& outcome) {
    entry_.status = status;
    entry_.outcome = outcome;
    entry_.duration = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start_);
    server_.log.WriteRepeated(entry_);
  }

  // A refusal of the server itself: nothing of the request went anywhere.
  void Refuse(int status, const std::string& outcome, const std::string& reason) {
    deadline_.cancel();
    Log(status, outcome);
    auto res = std::make_shared<http::response<http::string_body>>(
        static_cast<http::status>(status), 11,
        ErrorResponse(kNotForwarded, reason + "，请求未转发."));
    res->set(http::field::content_type, "text/xml; charset=utf-8");
    res->set(http::field::connection, "close");
    res->prepare_payload();
    Lowest().expires_after(milliseconds(server_.config.requestTimeoutMs));
    http::async_write(
        stream_, *res,
        [self = this->shared_from_this(), res](beast::error_code, std::size_t) { self->Drain(); });
  }

  // Sends FIN, then reads and drops what the client still sends, for a bounded time and
  // amount, before closing.
  void Drain() {
    beast::error_code ignored;
    Lowest().socket().shutdown(tcp::socket::shutdown_send, ignored);
    Lowest().expires_after(kDrainTime);
    DrainSome();
  }
  void DrainSome() {
    Lowest().async_read_some(asio::buffer(drain_), [self = this->shared_from_this()](
                                                       beast::error_code ec, std::size_t n) {
      self->drained_ += n;
      if (ec || self->drained_ > kDrainBytes) return self->Close();
      self->DrainSome();
    });
  }

  void Close() {
    deadline_.cancel();
    beast::error_code ignored;
    Lowest().socket().shutdown(tcp::socket::shutdown_both, ignored);
    Lowest().close();
  }

  void Handle() {
    auto& req = parser_->get();
    auto request = std::make_shared<HttpRequest>();
    request->method = std::string(req.method_string());
    const std::string target(req.target());
    const auto q = target.find('?');
    request->path = target.substr(0, q);
    request->query = q == std::string::npos ? "" : target.substr(q + 1);
    request->body = std::move(req.body());
    request->client = entry_.client;
    keepAlive_ = req.keep_alive();
    Lowest().expires_never();
    const RoutePlan plan = server_.handlers.plan(*request);
    if (plan.lane == Lane::Inline) {
      HttpAnswer answer;
      LogEntry entry = entry_;
      RequestGate gate;
      Run(*request, gate, answer, entry);
      return Answer(answer, entry, request->method == "HEAD");
    }
    // The handler may wait: on its lane's pool, never on an I/O thread, and raced by the
    // deadline, which answers for it unless it answered or forwarded the request first.
    auto gate = std::make_shared<RequestGate>(start_, start_ + plan.deadline);
    laneTimer_.expires_at(gate->deadline());
    laneTimer_.async_wait(
        [self = this->shared_from_this(), request, gate, entry = entry_](beast::error_code ec) {
          if (ec || !gate->Expire()) return;
          HttpAnswer answer;
          LogEntry late = entry;
          self->server_.handlers.late(*request, answer, late);
          self->Answer(answer, late, request->method == "HEAD");
        });
    asio::thread_pool& pool = plan.lane == Lane::Api ? server_.workers : server_.storeWorkers;
    asio::post(pool, [self = this->shared_from_this(), request, gate, entry = entry_] {
      if (!gate->Start()) return;
      auto answer = std::make_shared<HttpAnswer>();
      auto done = std::make_shared<LogEntry>(entry);
      self->Run(*request, *gate, *answer, *done);
      if (!gate->Finish()) return;
      asio::post(self->Lowest().get_executor(), [self, answer, done, request] {
        self->laneTimer_.cancel();
        self->Answer(*answer, *done, request->method == "HEAD");
      });
    });
  }

  void Run(const HttpRequest& request, RequestGate& gate, HttpAnswer& answer, LogEntry& entry) {
    try {
      server_.handlers.handle(request, gate, answer, entry);
    } catch (const std::exception&) {
      answer = HttpAnswer{};
      answer.status = 500;
      answer.body = "internal error";
      entry.outcome = "failed:internal";
    }
  }

  // Logs the request's line and sends its answer.
  void Answer(const HttpAnswer& answer, LogEntry& entry, bool head) {
    entry.status = answer.status;
    entry.duration = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start_);
    server_.log.Write(entry);
    Write(answer, head);
  }

  template <class Body>
  void Send(std::shared_ptr<http::response<Body>> res, const HttpAnswer& answer,
            Clock::duration time) {
    res->result(static_cast<unsigned>(answer.status));
    res->version(11);
    res->set(http::field::content_type, answer.contentType);
    res->keep_alive(keepAlive_);
    Lowest().expires_after(time);
    http::async_write(stream_, *res,
                      [self = this->shared_from_this(), res](beast::error_code ec, std::size_t) {
                        if (ec) return self->Close();
                        if (self->keepAlive_) return self->ReadHeader();
                        self->Close();
                      });
  }

  // A release download may go to a slow line, and holds two descriptors (the connection and the
  // file) while it lasts: it goes out piece by piece, no piece may wait longer than the request
  // time-out, and past that time the download must keep kLeastDownloadBytesPerSecond on average.
  // So a client that reads slowly or not at all lets go of both within seconds, while a slow line
  // still gets the whole program.
  void SendFile(std::shared_ptr<http::response<http::file_body>> res, const HttpAnswer& answer) {
    res->result(static_cast<unsigned>(answer.status));
    res->version(11);
    res->set(http::field::content_type, answer.contentType);
    res->keep_alive(keepAlive_);
    auto writer = std::make_shared<http::response_serializer<http::file_body>>(*res);
    WriteFilePart(res, writer, Clock::now(), 0);
  }
  void WriteFilePart(std::shared_ptr<http::response<http::file_body>> res,
                     std::shared_ptr<http::response_serializer<http::file_body>> writer,
                     Clock::time_point began, std::uint64_t sent) {
    const auto piece = milliseconds(server_.config.requestTimeoutMs);
    Lowest().expires_after(piece);
    http::async_write_some(stream_, *writer,
                           [self = this->shared_from_this(), res, writer, began, sent, piece](
                               beast::error_code ec, std::size_t n) {
                             if (ec) {
                               if (ec == beast::error::timeout)
                                 self->server_.log.Count(self->peer_, "closed:slow-download");
                               return self->Close();
                             }
                             if (writer->is_done()) {
                               if (self->keepAlive_) return self->ReadHeader();
                               return self->Close();
                             }
                             const auto took = Clock::now() - began;
                             const double seconds = std::chrono::duration<double>(took).count();
                             if (took > piece && static_cast<double>(sent + n) <
                                                     seconds * kLeastDownloadBytesPerSecond) {
                               self->server_.log.Count(self->peer_, "closed:slow-download");
                               return self->Close();
                             }
                             self->WriteFilePart(res, writer, began, sent + n);
                           });
  }

  void Write(const HttpAnswer& answer, bool head) {
    const auto time = milliseconds(server_.config.requestTimeoutMs);
    if (!answer.file.empty()) {
      http::file_body::value_type file;
      beast::error_code ec;
      file.open(answer.file.c_str(), beast::file_mode::scan, ec);
      if (!ec) {
        const auto size = file.size();
        if (head) {
          auto res = std::make_shared<http::response<http::empty_body>>();
          res->content_length(size);
          return Send(res, answer, time);
        }
        auto res = std::make_shared<http::response<http::file_body>>();
        res->body() = std::move(file);
        res->prepare_payload();
        return SendFile(res, answer);
      }
      keepAlive_ = false;
      HttpAnswer gone;
      gone.status = 404;
      gone.body = "not found";
      return Write(gone, head);
    }
    if (head) {
      auto res = std::make_shared<http::response<http::empty_body>>();
      res->content_length(answer.body.size());
      return Send(res, answer, time);
    }
    auto res = std::make_shared<http::response<http::string_body>>();
    res->body() = answer.body;
    res->prepare_payload();
    Send(res, answer, time);
  }

  Stream stream_;
  HttpServer::Impl& server_;
  const std::string peer_;
  const bool counted_, capped_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  LogEntry entry_;
  Clock::time_point start_;
  bool keepAlive_ = false;
  asio::steady_timer deadline_;
  bool timedOut_ = false;
  asio::steady_timer laneTimer_;  // the deadline of a handler on a pool
  char drain_[16 * 1024];
  std::size_t drained_ = 0;
};

}  // namespace

template <class Stream>
void HttpServer::Impl::Start(tcp::socket socket, const std::string& peer, bool counted,
                             bool capped) {
  if constexpr (std::is_same_v<Stream, beast::tcp_stream>) {
    std::make_shared<Session<Stream>>(Stream(std::move(socket)), *this, peer, counted, capped)
        ->Start();
  } else {
    std::make_shared<Session<Stream>>(Stream(std::move(socket), *tls), *this, peer, counted, capped)
        ->Start();
  }
}

void HttpServer::Impl::Accept() {
  acceptor.async_accept(asio::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
    if (ec) {
      // Out of file descriptors and the like: try again shortly rather than spin.
      pause.emplace(ioc, milliseconds(50));
      pause->async_wait([this](beast::error_code) { Accept(); });
      return;
    }
    beast::error_code peerError;
    const auto remote = socket.remote_endpoint(peerError);
    if (peerError) return Accept();
    const std::string peer = AddressText(remote.address());
    const bool capped = !Trusted(peer);
    const bool counted = limits.Open(peer, capped);
    if (!counted && (tls || refusedConnections >= kMostRefusedConnections)) {
      // No plain-text answer on a TLS port, and none when too many refusals are under way: the
      // refusal is only logged, the socket closed.
      LogEntry entry;
      entry.client = peer;
      entry.status = 503;
      entry.outcome = "refused:connections";
      log.WriteRepeated(entry);
    } else if (tls) {
      Start<beast::ssl_stream<beast::tcp_stream>>(std::move(socket), peer, true, capped);
    } else {
      if (!counted) ++refusedConnections;
      Start<beast::tcp_stream>(std::move(socket), peer, counted, capped);
    }
    Accept();
  });
}

void HttpServer::Impl::Summarise() {
  summary.emplace(ioc, kSummaryEvery);
  summary->async_wait([this](beast::error_code ec) {
    if (ec) return;
    log.Flush();
    Summarise();
  });
}

HttpServer::HttpServer(const HubConfig& config, Handlers handlers, RequestLog& log)
    : impl_(std::make_unique<Impl>(config, std::move(handlers), log)) {}

HttpServer::~HttpServer() {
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
    const tcp::endpoint endpoint = found.begin()->endpoint();
    tcp::acceptor& acceptor = impl_->acceptor;
    acceptor.open(endpoint.protocol());
    acceptor.set_option(asio::socket_base::reuse_address(true));
    acceptor.bind(endpoint);
    acceptor.listen(1024);
    return acceptor.local_endpoint().port();
  } catch (const boost::system::system_error& e) {
    throw std::runtime_error("cannot listen on " + where + ": " + e.code().message());
  }
}

void HttpServer::Serve() {
  impl_->Accept();
  impl_->Summarise();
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
  impl_->ioc.stop();
  impl_->workers.stop();
  impl_->storeWorkers.stop();
}

}  // namespace hub
