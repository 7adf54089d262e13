#pragma once

#include <QString>

namespace dovecart {

// Where the start-up's time goes: with DOVECART_STARTUP_TRACE set, each mark writes one line to
// the error output, "startup <ms since the process started> <what>". Without it a mark costs a
// flag test.
bool StartupTraceOn();
void StartupMark(const char* what);
void StartupMark(const QString& what);

}  // namespace dovecart
