#include "ui/StartupTrace.h"

#include <QDateTime>
#include <QFile>
#include <QtGlobal>
#include <cstdio>

#if defined(Q_OS_LINUX)
#include <time.h>
#include <unistd.h>
#endif

namespace dovecart {
namespace {

// Milliseconds since the process started (Linux: since its exec, from the kernel's start time,
// in clock ticks); elsewhere since the first mark.
double SinceProcessStart() {
#if defined(Q_OS_LINUX)
  static const double startMs = [] {
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly)) return 0.0;
    const QByteArray text = stat.readAll();
    // Field 22 (start time) counts from the end of the command name, which may hold blanks.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 20) return 0.0;
    return fields[19].toDouble() * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
  }();
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6 -
         startMs;
#else
  static const qint64 first = QDateTime::currentMSecsSinceEpoch();
  return static_cast<double>(QDateTime::currentMSecsSinceEpoch() - first);
#endif
}

}  // namespace

bool StartupTraceOn() {
  static const bool on = qEnvironmentVariableIsSet("DOVECART_STARTUP_TRACE");
  return on;
}

void StartupMark(const char* what) {
  if (!StartupTraceOn()) return;
  std::fprintf(stderr, "startup %8.1f %s\n", SinceProcessStart(), what);
}

void StartupMark(const QString& what) {
  if (StartupTraceOn()) StartupMark(what.toUtf8().constData());
}

}  // namespace dovecart
