#include "ui/Http.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

namespace dovecart {

NetworkHttp::NetworkHttp() : manager_(std::make_unique<QNetworkAccessManager>()) {
  manager_->setProxy(QNetworkProxy::NoProxy);
}

NetworkHttp::~NetworkHttp() = default;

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

  std::unique_ptr<QNetworkReply> reply(
      method == "POST" ? manager_->post(netRequest, request.body)
                       : manager_->sendCustomRequest(netRequest, method, request.body));
  QEventLoop loop;
  QTimer silence;
  silence.setSingleShot(true);
  bool timedOut = false;
  QObject::connect(&silence, &QTimer::timeout, &loop, [&] {
    timedOut = true;
    reply->abort();
  });
  // Any sign of life from the peer restarts the read time-out.
  auto alive = [&] { silence.start(); };
  QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, alive);
  QObject::connect(reply.get(), &QNetworkReply::downloadProgress, &loop, alive);
  QObject::connect(reply.get(), &QNetworkReply::uploadProgress, &loop, alive);
  QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
  silence.start(request.readTimeoutMs);
  if (!reply->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
  silence.stop();

  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  response.status = status.isValid() ? status.toInt() : 0;
  if (reply->isOpen()) response.body = reply->readAll();
  for (const auto& [name, value] : reply->rawHeaderPairs())
    response.headers.emplace_back(name, value);
  if (timedOut) {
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
  }
  return response;
}

}  // namespace dovecart
