#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "Config.h"
#include "RequestGate.h"
#include "RequestLog.h"

namespace hub {

// One request as the handler sees it: read whole, within the limits.
struct HttpRequest {
  std::string method;  // "GET", "HEAD", "POST", ...
  std::string path;    // the target before "?"
  std::string query;   // after "?"
  std::string body;
  std::string client;  // the client's address
};

struct HttpAnswer {
  int status = 200;
  std::string contentType = "text/plain; charset=utf-8";
  std::string body;
  std::string file;  // when set, the answer's body is this file, read as it is sent
};

// Where the server runs a request's handler.
enum class Lane {
  Inline,  // never waits (files, fixed texts): at once, on the I/O thread that read it
  Store,   // may wait for the counter store: on a small pool of its own, with a deadline
  Api,     // an API call, which waits for the gateway: on the pool of `threads`, with a deadline
};

struct RoutePlan {
  Lane lane = Lane::Inline;
  std::chrono::milliseconds deadline{0};  // from the request's arrival; Store and Api lanes
};

// The hub's HTTP(S) server for clients on the open internet. Every request is bounded before a
// handler sees it: headers at most kMaxHeaderBytes, a body at most kMaxBodyBytes whatever its
// framing, no Content-Encoding, the whole request within request_timeout_ms, a cap on open
// connections per client address and in all, a request rate per address. Reading and writing
// never take a thread (asynchronous, a few I/O threads). A handler that may wait runs on a pool
// of its lane and is raced by its deadline: when the deadline comes before the handler answered
// or forwarded the request, the `late` answer goes out, and the handler, should it get a worker
// afterwards, does nothing (RequestGate). Every request, also one refused here, leaves one line
// in the log. The server's own refusals carry a `hub.not-forwarded` error answer.
class HttpServer {
 public:
  struct Handlers {
    // The lane and deadline of a request: on an I/O thread, so it must not wait.
    std::function<RoutePlan(const HttpRequest&)> plan;
    // Answers a request on its lane.
    std::function<void(const HttpRequest&, RequestGate&, HttpAnswer&, LogEntry&)> handle;
    // The answer of a request whose deadline came first: on an I/O thread.
    std::function<void(const HttpRequest&, HttpAnswer&, LogEntry&)> late;
  };
  HttpServer(const HubConfig& config, Handlers handlers, RequestLog& log);
  ~HttpServer();

  // Loads the certificate (when configured), binds and listens; the port. Throws
  // std::runtime_error saying why when it cannot.
  int Bind();
  // Serves until Stop(); call after Bind().
  void Serve();
  void Stop();
  // Client connections open now.
  int OpenConnections() const;

  struct Impl;  // the sessions of HttpServer.cpp reach it

 private:
  std::unique_ptr<Impl> impl_;
};

// Why the configured certificate and key do not load; empty when they do (or none is set).
std::string CheckTlsFiles(const HubConfig& config);

}  // namespace hub
