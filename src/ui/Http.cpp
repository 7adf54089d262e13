#include "ui/Http.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cstring>

namespace dovecart {

namespace {

// A request body that can be read once. The network stack sends a request again by itself when
// its connection closes before the answer begins; for a POST that may have been carried out (a
// shipment) that would submit it twice. With a body it cannot rewind, such a resend fails
// instead (ContentReSendError) and the caller learns that the request may have arrived.
class OneShotBody : public QIODevice {
 public:
  OneShotBody(QByteArray data, QObject* parent) : QIODevice(parent), data_(std::move(data)) {
    open(QIODevice::ReadOnly);
  }
  bool isSequential() const override { return true; }
  qint64 bytesAvailable() const override {
    return data_.size() - read_ + QIODevice::bytesAvailable();
  }
  bool reset() override { return false; }

 protected:
  qint64 readData(char* out, qint64 max) override {
    const qint64 n = std::min(max, static_cast<qint64>(data_.size()) - read_);
    if (n <= 0) return read_ >= data_.size() ? -1 : 0;
    std::memcpy(out, data_.constData() + read_, static_cast<std::size_t>(n));
    read_ += n;
    return n;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  QByteArray data_;
  qint64 read_ = 0;
};

}  // namespace

NetworkHttp::NetworkHttp() : manager_(std::make_unique<QNetworkAccessManager>()) {
  manager_->setProxy(QNetworkProxy::NoProxy);
}

NetworkHttp::~NetworkHttp() = default;

void NetworkHttp::Abort() {
  if (current_ == nullptr) return;
  abortRequested_ = true;
  current_->abort();
}

HttpResponse NetworkHttp::Send(const QByteArray& method, const HttpRequest& request) {
  HttpResponse response;
  const QUrl url(request.url, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || url.host().isEmpty() || (scheme != "http" && scheme != "https")) {
    response.error = HttpError::InvalidRequest;
    response.errorText = QStringLiteral("无效的请求地址: ") + request.url;
    return response;
  }

  QNetworkRequest netRequest(url);
  netRequest.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
  for (const auto& [name, value] : request.headers) netRequest.setRawHeader(name, value);
  if (!request.contentType.isEmpty()) {
    netRequest.setHeader(QNetworkRequest::ContentTypeHeader, request.contentType);
  }

  // A POST is sent once and never again by the network stack itself (OneShotBody).
  OneShotBody* body = nullptr;
  if (method == "POST") {
    netRequest.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    netRequest.setHeader(QNetworkRequest::ContentLengthHeader, request.body.size());
    body = new OneShotBody(request.body, manager_.get());
  }
  // HEAD goes through its own call: as a custom verb the reply would wait for the body that the
  // announced length promises and fail when the connection closes without one.
  std::unique_ptr<QNetworkReply> reply(
      method == "POST"   ? manager_->post(netRequest, body)
      : method == "HEAD" ? manager_->head(netRequest)
                         : manager_->sendCustomRequest(netRequest, method, request.body));
  if (body) body->setParent(reply.get());
  QEventLoop loop;
  // One deadline for the whole request: a peer that sends a byte now and then must not hold the
  // program's only thread for longer.
  QTimer deadline;
  deadline.setSingleShot(true);
  bool timedOut = false;
  bool tooLarge = false;
  QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
    timedOut = true;
    reply->abort();
  });
  if (request.maxBodyBytes > 0) {
    // Given up as soon as the announced or the received length passes the limit.
    auto check = [&](qint64 received, qint64 total) {
      if (tooLarge || (received <= request.maxBodyBytes && total <= request.maxBodyBytes)) return;
      tooLarge = true;
      reply->abort();
    };
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, &loop, check);
    // `check` ends with this block: the handler keeps a copy, never a reference to it.
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &loop, [&, check] {
      const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
      if (length.isValid()) check(0, length.toLongLong());
    });
  }
  if (request.progress) {
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, &loop,
                     [&](qint64 received, qint64 total) {
                       if (!tooLarge) request.progress(received, total);
                     });
  }
  // A streamed body is read as it arrives, through a small buffer: the reply stops taking bytes
  // from the connection while its buffer is full, so memory stays flat however long the body.
  bool sinkRefused = false;
  qint64 streamed = 0;
  auto drain = [&] {
    if (!request.sink || tooLarge || sinkRefused) return;
    const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const bool success = code.isValid() && code.toInt() >= 200 && code.toInt() < 300;
    char buffer[64 * 1024];
    while (reply->bytesAvailable() > 0) {
      const qint64 got = reply->read(buffer, sizeof buffer);
      if (got <= 0) break;
      if (!success) continue;  // an error page is not the body asked for
      streamed += got;
      if (request.maxBodyBytes > 0 && streamed > request.maxBodyBytes) {
        tooLarge = true;
        reply->abort();
        return;
      }
      if (!request.sink(buffer, got)) {
        sinkRefused = true;
        reply->abort();
        return;
      }
    }
  };
  if (request.sink) {
    // The limit reaches the reply's connection thread only once the request has been handed to
    // it; set before that, it is lost. The answer's head comes after, so it is set again then.
    constexpr qint64 kStreamBuffer = 256 * 1024;
    reply->setReadBufferSize(kStreamBuffer);
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &loop,
                     [&] { reply->setReadBufferSize(kStreamBuffer); });
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, drain);
  }
  // A peer that goes silent fails sooner than the whole deadline: every sign of life restarts it.
  QTimer idle;
  idle.setSingleShot(true);
  if (request.idleTimeoutMs > 0) {
    QObject::connect(&idle, &QTimer::timeout, &loop, [&] {
      timedOut = true;
      reply->abort();
    });
    auto alive = [&] { idle.start(request.idleTimeoutMs); };
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &loop, alive);
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, &loop, alive);
    QObject::connect(reply.get(), &QNetworkReply::uploadProgress, &loop, alive);
    idle.start(request.idleTimeoutMs);
  }
  QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
  QNetworkReply* const outer = current_;
  current_ = reply.get();
  abortRequested_ = false;
  deadline.start(request.readTimeoutMs);
  if (!reply->isFinished()) {
    loop.exec(request.acceptUserInput ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
  }
  deadline.stop();
  idle.stop();
  current_ = outer;
  const bool cancelled = abortRequested_ || sinkRefused;
  abortRequested_ = false;

  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  response.status = status.isValid() ? status.toInt() : 0;
  if (request.sink) {
    if (reply->isOpen() && !cancelled) drain();
  } else if (reply->isOpen() && !tooLarge) {
    response.body = reply->readAll();
  }
  if (request.maxBodyBytes > 0 && response.body.size() > request.maxBodyBytes) {
    tooLarge = true;
    response.body.clear();
  }
  for (const auto& [name, value] : reply->rawHeaderPairs())
    response.headers.emplace_back(name, value);
  if (tooLarge) {
    response.error = HttpError::TooLarge;
    response.errorText =
        QStringLiteral("the answer is longer than %1 bytes").arg(request.maxBodyBytes);
  } else if (cancelled) {
    response.error = HttpError::Cancelled;
    response.errorText = sinkRefused ? QStringLiteral("the body was refused while it arrived")
                                     : QStringLiteral("the request was cancelled");
  } else if (timedOut) {
    response.error = HttpError::Timeout;
    response.errorText = QStringLiteral("Read timed out");
  } else if (status.isValid() && (response.status < 200 || response.status >= 300)) {
    response.error = HttpError::Status;
    response.errorText =
        QStringLiteral("HTTP/1.1 %1 %2")
            .arg(response.status)
            .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString());
  } else if (reply->error() != QNetworkReply::NoError) {
    response.error = HttpError::Connection;
    response.errorText = reply->errorString();
    switch (reply->error()) {
      case QNetworkReply::ConnectionRefusedError:
      case QNetworkReply::HostNotFoundError:
      case QNetworkReply::SslHandshakeFailedError:
      case QNetworkReply::ProxyConnectionRefusedError:
      case QNetworkReply::ProxyNotFoundError:
        response.notConnected = true;
        break;
      default:
        break;
    }
  }
  return response;
}

}  // namespace dovecart
