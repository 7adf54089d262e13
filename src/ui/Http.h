#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QNetworkAccessManager;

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
  // When above 0, the request also fails once this long passes without a byte of the answer (or
  // of the upload) moving.
  int idleTimeoutMs = 0;
};

enum class HttpError {
  None,
  InvalidRequest,  // the request could not be prepared (bad address, unknown scheme); nothing sent
  Connection,      // refused, host not found, reset, TLS failure...
  Timeout,         // the answer was not complete within the time-out
  TooLarge,        // the answer's body is longer than the request allows (nothing kept)
  Status,          // an answer arrived with a status outside 2xx (body and status kept)
};

struct HttpResponse {
  HttpError error = HttpError::None;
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

 private:
  std::unique_ptr<QNetworkAccessManager> manager_;
};

}  // namespace dovecart
