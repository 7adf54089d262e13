// The reading side of a session over a plain stream, instantiated here alone.
#include "HttpSessionRead.h"

namespace hub::serving {

// Explicit instantiations of every reading member for the plain stream, so the template bodies of
// HttpSessionRead.h are compiled for it here alone; its answering members come from
// HttpSessionPlainWrite.cpp.
template void Session<PlainStream>::Start();
template void Session<PlainStream>::ReadHeader();
template std::string Session<PlainStream>::ClientOf(
    const http::request<http::string_body>& req) const;
template void Session<PlainStream>::OnHeader(beast::error_code ec);
template void Session<PlainStream>::RefuseRate();
template void Session<PlainStream>::ReadBody();
template void Session<PlainStream>::OnReadError(beast::error_code ec);
template void Session<PlainStream>::Handle();
template void Session<PlainStream>::Run(const HttpRequest& request, RequestGate& gate,
                                        HttpAnswer& answer, LogEntry& entry);
template void Session<PlainStream>::Answer(const HttpAnswer& answer, LogEntry& entry, bool head);

// The session is owned by a shared_ptr because Start and every later step capture
// shared_from_this; it lives while some pending handler holds it. With `counted` false it only
// refuses with 503 and reads no request.
void StartPlainSession(tcp::socket socket, HttpServer::Impl& server, const std::string& peer,
                       bool counted, bool capped) {
  std::make_shared<Session<PlainStream>>(PlainStream(std::move(socket)), server, peer, counted,
                                         capped)
      ->Start();
}

}  // namespace hub::serving
