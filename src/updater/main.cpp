// Update: brings the main program in its folder up to date.
#include <QApplication>
#include <QDir>
#include <QProcess>
#include <algorithm>
#include <climits>

#include "ui/Http.h"
#include "ui/Prompter.h"
#include "updater/FileReplace.h"
#include "updater/TfrmUpdate.h"
#include "updater/UpdateCore.h"

namespace {

// A positive whole number from the environment, or `fallback`.
qint64 EnvironmentNumber(const char* name, qint64 fallback) {
  bool ok = false;
  const qint64 value = qEnvironmentVariable(name).toLongLong(&ok);
  return ok && value > 0 ? value : fallback;
}

}  // namespace

int main(int argc, char* argv[]) {
  // A download ended by TERM (a log-out, a kill) leaves no partial program behind.
  dovecart::RemoveStagedFileOnTermination();
  QApplication app(argc, argv);
  // No application display name: Qt would append it to every window and box title, and the
  // captions are to read exactly as they are set ("Quorvex软件升级", "在线升级", "错误").
  QApplication::setApplicationName("Update");
  // Its questions' standard buttons in Chinese like the main program's, not Yes/No.
  dovecart::LoadQtChineseTranslations(app);

  dovecart::WidgetPrompter prompter;
  dovecart::NetworkHttp http;
  dovecart::UpdateContext context;
  context.programFolder = QDir(QApplication::applicationDirPath()).absolutePath() + "/";
  context.prompter = &prompter;
  context.http = &http;
  context.webHost =
      QString::fromStdString(dovecart::ReadWebHost(context.programFolder.toStdString()));
  context.startProgram = [folder = context.programFolder](const QString& program) {
    QProcess::startDetached(program, {}, folder);
  };
  // Only the tests and the benchmark move these limits (a stall in seconds, not a minute; a
  // body of gigabytes to measure memory with).
  context.idleTimeoutMs = static_cast<int>(std::min<qint64>(
      EnvironmentNumber("DOVECART_UPDATE_IDLE_MS", dovecart::kDownloadIdleMs), INT_MAX));
  context.releaseCeiling = EnvironmentNumber("DOVECART_UPDATE_CEILING", dovecart::kReleaseCeiling);

  dovecart::TfrmUpdate window(context);
  QObject::connect(&window, &dovecart::TfrmUpdate::Closed, &app, &QApplication::quit,
                   Qt::QueuedConnection);
  window.show();
  return app.exec();
}
