#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Config.h"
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

// The hub's HTTP(S) server for clients on the open internet. Every request is bounded before a
// handler sees it: headers at most kMaxHeaderBytes, a body at most kMaxBodyBytes whatever its
// framing, no Content-Encoding, the whole request within request_timeout_ms, a cap on open
// connections per client address and in all, a request rate per address. Reading and writing
// never take a thread (asynchronous, a few I/O threads); handlers run on a fixed pool of
// `threads`. Every request, also one refused here, leaves one line in the log.
class HttpServer {
 public:
  using Handler = std::function<void(const HttpRequest&, HttpAnswer&, LogEntry&)>;
  HttpServer(const HubConfig& config, Handler handler, RequestLog& log);
  ~HttpServer();

  // Loads the certificate (when configured), binds and listens; the port. Throws
  // std::runtime_error saying why when it cannot.
  int Bind();
  // Serves until Stop(); call after Bind().
  void Serve();
  void Stop();

  struct Impl;  // the sessions of HttpServer.cpp reach it

 private:
  std::unique_ptr<Impl> impl_;
};

// Why the configured certificate and key do not load; empty when they do (or none is set).
std::string CheckTlsFiles(const HubConfig& config);

}  // namespace hub
