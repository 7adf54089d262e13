#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;

namespace dovecart {

using HttpHeaders = std::vector<std::pair<QByteArray, QByteArray>>;

struct HttpRequest {
  QString url;
  QByteArray body;         // sent with POST
  QByteArray contentType;  // sent with POST
  HttpHeaders headers;
  // The whole request (connection, sending, the complete answer) must be done within this time;
  // a peer that trickles its answer does not stretch it.
  int readTimeoutMs = 30000;
  // The longest answer body accepted, in bytes; a longer one is given up (error TooLarge, no
  // body). 0: no limit.
  qint64 maxBodyBytes = 0;
  // Called as the answer's body arrives: the bytes so far and the announced total (-1: unknown).
  std::function<void(qint64 received, qint64 total)> progress = nullptr;
  // The window's own input (its buttons, its close box) is handled while the request runs.
  bool acceptUserInput = false;
  // The request fails (error Timeout) when no byte moves for this long; 0: no such limit.
  int idleTimeoutMs = 0;
  // When set, the body of a 2xx answer is handed to the sink as it arrives and never held whole
  // (the response then has no body; maxBodyBytes still holds). The sink gives false to give
  // the request up (error Cancelled).
  std::function<bool(const char* data, qint64 size)> sink = nullptr;
};

enum class HttpError {
  None,
  InvalidRequest,  // the request could not be prepared (bad address, unknown scheme); nothing sent
  Connection,      // refused, host not found, reset, TLS failure...
  Timeout,         // the answer was not complete within the time-out
  TooLarge,        // the answer's body is longer than the request allows (nothing kept)
  Status,          // an answer arrived with a status outside 2xx (body and status kept)
  Cancelled,       // given up by Abort() or by the request's sink
};

struct HttpResponse {
  HttpError error = HttpError::None;
  // No connection to the peer came about (refused, no such host, the secure handshake failed):
  // the request provably never reached it. Any other failure may come after the peer got it.
  bool notConnected = false;
  int status = 0;
  QByteArray body;
  HttpHeaders headers;
  QString errorText;
  bool ok() const { return error == HttpError::None; }
};

// A blocking HTTP/1.1 client: the call returns when the answer is complete, its time-out has
// passed or its body has grown past the request's limit. User input is held back while it waits;
// timers keep running.
class Http {
 public:
  virtual ~Http() = default;
  virtual HttpResponse Send(const QByteArray& method, const HttpRequest& request) = 0;
  // Ends the request in hand at once (called from a handler that runs while it waits, such as a
  // window's close box); it returns with the error Cancelled. Nothing happens between requests.
  virtual void Abort() {}

  HttpResponse Get(const QString& url, int readTimeoutMs, qint64 maxBodyBytes = 0) {
    return Send("GET", HttpRequest{url, {}, {}, {}, readTimeoutMs, maxBodyBytes});
  }
  HttpResponse Head(const QString& url, int readTimeoutMs) {
    return Send("HEAD", HttpRequest{url, {}, {}, {}, readTimeoutMs, 0});
  }
  HttpResponse Post(const QString& url, const QByteArray& body, const QByteArray& contentType,
                    int readTimeoutMs) {
    return Send("POST", HttpRequest{url, body, contentType, {}, readTimeoutMs, 0});
  }
};

// The production client over QNetworkAccessManager. No system proxy is used: the peers are
// reached directly, as the programs always did.
class NetworkHttp : public Http {
 public:
  NetworkHttp();
  ~NetworkHttp() override;
  HttpResponse Send(const QByteArray& method, const HttpRequest& request) override;
  void Abort() override;

 private:
  std::unique_ptr<QNetworkAccessManager> manager_;
  QNetworkReply* current_ = nullptr;  // the request in hand
  bool abortRequested_ = false;
};

}  // namespace dovecart
