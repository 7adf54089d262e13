// The reading side of a session over a TLS stream, instantiated here alone.
#include "HttpSessionRead.h"

namespace hub::serving {

// Explicit instantiations of the reading members for the TLS stream; here Start takes its
// handshake branch, which arms the stream's time-out before async_handshake.
template void Session<TlsStream>::Start();
template void Session<TlsStream>::ReadHeader();
template std::string Session<TlsStream>::ClientOf(
    const http::request<http::string_body>& req) const;
template void Session<TlsStream>::OnHeader(beast::error_code ec);
template void Session<TlsStream>::RefuseRate();
template void Session<TlsStream>::ReadBody();
template void Session<TlsStream>::OnReadError(beast::error_code ec);
template void Session<TlsStream>::Handle();
template void Session<TlsStream>::Run(const HttpRequest& request, RequestGate& gate,
                                      HttpAnswer& answer, LogEntry& entry);
template void Session<TlsStream>::Answer(const HttpAnswer& answer, LogEntry& entry, bool head);

// Every TLS session is created counted (`true`), since this start takes no `counted` argument.
// server.tls is dereferenced, so it must hold a context by the time a TLS connection is accepted.
void StartTlsSession(tcp::socket socket, HttpServer::Impl& server, const std::string& peer,
                     bool capped) {
  std::make_shared<Session<TlsStream>>(TlsStream(std::move(socket), *server.tls), server, peer,
                                       true, capped)
      ->Start();
}

}  // namespace hub::serving
