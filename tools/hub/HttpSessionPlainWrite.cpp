// The answering side of a session over a plain stream, instantiated here alone.
#include "HttpSessionWrite.h"

namespace hub::serving {

// Explicit instantiations of every answering member for the plain stream; with
// HttpSessionPlainRead.cpp they make the whole Session<PlainStream> that StartPlainSession starts.
template void Session<PlainStream>::Log(int status, const std::string& outcome);
template void Session<PlainStream>::Refuse(int status, const std::string& outcome,
                                           const std::string& reason);
template void Session<PlainStream>::Drain();
template void Session<PlainStream>::DrainSome();
template void Session<PlainStream>::Close();
// This one async_write instantiation for the plain stream carries every answer but a download's
// pieces, which SendFile writes.
template void Session<PlainStream>::Transmit(std::shared_ptr<std::string> bytes,
                                             Clock::duration time, After after);
template void Session<PlainStream>::SendFile(std::shared_ptr<Download> download);
template void Session<PlainStream>::Write(const HttpAnswer& answer, bool head);

}  // namespace hub::serving
