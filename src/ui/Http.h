#pragma once

#include <QByteArray>
#include <QString>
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
  int readTimeoutMs = 30000;  // longest silence from the peer before the request is given up
};

enum class HttpError {
  None,
  InvalidRequest,  // the request could not be prepared (bad address, unknown scheme); nothing sent
  Connection,      // refused, host not found, reset, TLS failure...
  Timeout,         // the peer stayed silent for longer than the read time-out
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

// A blocking HTTP/1.1 client: the call returns when the answer is complete or the read time-out
// has passed. User input is held back while it waits; timers keep running.
class Http {
 public:
  virtual ~Http() = default;
  virtual HttpResponse Send(const QByteArray& method, const HttpRequest& request) = 0;

  HttpResponse Get(const QString& url, int readTimeoutMs) {
    return Send("GET", HttpRequest{url, {}, {}, {}, readTimeoutMs});
  }
  HttpResponse Head(const QString& url, int readTimeoutMs) {
    return Send("HEAD", HttpRequest{url, {}, {}, {}, readTimeoutMs});
  }
  HttpResponse Post(const QString& url, const QByteArray& body, const QByteArray& contentType,
                    int readTimeoutMs) {
    return Send("POST", HttpRequest{url, body, contentType, {}, readTimeoutMs});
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
