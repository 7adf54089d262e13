/*
 * Starts a private Xvfb server on the first display number that has no lock file and whose server
 * stays running, and stops it in the destructor. RunOnDisplay runs one program against a given
 * display, with a 10-second limit, and returns its standard output.
 */
#include "support/VirtualDisplay.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTest>

namespace dovecart::test {

VirtualDisplay::VirtualDisplay() {
  const QString xvfb = QStandardPaths::findExecutable("Xvfb");
  if (xvfb.isEmpty()) return;
  // The search starts at 90 plus the pid modulo 60, so test processes running side by side tend to
  // try different numbers. For example, pid 12345 starts at 90 + 45 = 135.
  for (int n = 90 + static_cast<int>(QCoreApplication::applicationPid() % 60); n < 400; ++n) {
    if (QFile::exists(QString("/tmp/.X%1-lock").arg(n))) continue;
    server_.start(xvfb, {QString(":%1").arg(n), "-screen", "0", "1280x1024x24", "-noreset",
                         "-nolisten", "tcp"});
    if (!server_.waitForStarted(5000)) return;
    QElapsedTimer t;
    t.start();
    // Waits up to 10 seconds for the display's socket to appear, checking every 50 ms.
    while (t.elapsed() < 10000 && server_.state() == QProcess::Running &&
           !QFile::exists(QString("/tmp/.X11-unix/X%1").arg(n))) {
      QTest::qWait(50);
    }
    // A server that has exited by now sends the search on to the next number; one still running is
    // kept even if its socket never appeared.
    if (server_.state() == QProcess::Running) {
      display_ = QString(":%1").arg(n);
      return;
    }
  }
}

VirtualDisplay::~VirtualDisplay() {
  server_.terminate();
  if (!server_.waitForFinished(5000)) server_.kill();
}

QString RunOnDisplay(const QString& program, const QStringList& args, const QString& display) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("DISPLAY", display);
  p.setProcessEnvironment(env);
  p.start(program, args);
  // A program still running after 10 seconds is killed, and whatever it wrote by then is returned.
  if (!p.waitForFinished(10000)) {
    p.kill();
    p.waitForFinished();
  }
  return QString::fromUtf8(p.readAllStandardOutput());
}

}  // namespace dovecart::test
