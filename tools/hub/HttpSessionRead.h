#pragma once

// What a session does to read a request and hand it to its lane.

#include "HttpSession.h"

namespace hub::serving {

template <class Stream>
void Session<Stream>::Start() {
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

template <class Stream>
void Session<Stream>::ReadHeader() {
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
  http::async_read_header(
      stream_, buffer_, *parser_,
      [self = this->shared_from_this()](beast::error_code ec, std::size_t) { self->OnHeader(ec); });
}

template <class Stream>
std::string Session<Stream>::ClientOf(const http::request<http::string_body>& req) const {
  if (!server_.Trusted(peer_)) return peer_;
  std::vector<std::string_view> forwarded;
  const auto [from, to] = req.equal_range("X-Forwarded-For");
  for (auto field = from; field != to; ++field) forwarded.push_back(field->value());
  return ClientAddress(peer_, server_.trusted, server_.config.clientHeader, req["X-Real-IP"],
                       forwarded);
}

template <class Stream>
void Session<Stream>::OnHeader(beast::error_code ec) {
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
    return Transmit(std::make_shared<std::string>("HTTP/1.1 100 Continue\r\n\r\n"),
                    milliseconds(server_.config.requestTimeoutMs), After::RequestBody);
  }
  ReadBody();
}

template <class Stream>
void Session<Stream>::RefuseRate() {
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

template <class Stream>
void Session<Stream>::ReadBody() {
  http::async_read(stream_, buffer_, *parser_,
                   [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                     if (ec) return self->OnReadError(ec);
                     self->deadline_.cancel();
                     if (self->timedOut_) return self->OnReadError(beast::error::timeout);
                     self->Handle();
                   });
}

template <class Stream>
void Session<Stream>::OnReadError(beast::error_code ec) {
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

template <class Stream>
void Session<Stream>::Handle() {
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

template <class Stream>
void Session<Stream>::Run(const HttpRequest& request, RequestGate& gate, HttpAnswer& answer,
                          LogEntry& entry) {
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
template <class Stream>
void Session<Stream>::Answer(const HttpAnswer& answer, LogEntry& entry, bool head) {
  entry.status = answer.status;
  entry.duration = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start_);
  server_.log.Write(entry);
  Write(answer, head);
}

}  // namespace hub::serving
