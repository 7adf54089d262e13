// The answering side of a session over a TLS stream, instantiated here alone.
#include "HttpSessionWrite.h"

namespace hub::serving {

template void Session<TlsStream>::Log(int status, const std::string& outcome);
template void Session<TlsStream>::Refuse(int status, const std::string& outcome,
                                         const std::string& reason);
template void Session<TlsStream>::Drain();
template void Session<TlsStream>::DrainSome();
template void Session<TlsStream>::Close();
template void Session<TlsStream>::Transmit(std::shared_ptr<std::string> bytes, Clock::duration time,
                                           After after);
template void Session<TlsStream>::SendFile(std::shared_ptr<Download> download);
template void Session<TlsStream>::Write(const HttpAnswer& answer, bool head);

}  // namespace hub::serving
