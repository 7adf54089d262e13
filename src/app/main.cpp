#include <QApplication>
#include <QDir>
#include <QFile>
#include <cstdio>

#include "app/MainWindow.h"
#include "app/Startup.h"
#include "store/Version.h"
#include "ui/AppContext.h"
#include "ui/Http.h"
#include "ui/Prompter.h"
#include "ui/StartupTrace.h"
#include "web/Browser.h"

namespace {

// The process's resident set in kB (Linux; -1 elsewhere).
long ResidentKb() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
  }
  return -1;
}

}  // namespace

int main(int argc, char* argv[]) {
  dovecart::StartupMark("main entered (libraries loaded)");
  // The embedded browsers need this before the application object exists.
  dovecart::Browser::PrepareProcess();
  QApplication app(argc, argv);
  dovecart::StartupMark("application object made");
  QApplication::setApplicationName("Dovecart");
  // The desktop entry's name, which desktops match the window to (its icon, its launcher).
  QGuiApplication::setDesktopFileName(QStringLiteral("cn.dovecart.Dovecart"));
  // Qt's own texts (standard buttons, file dialogs) in Chinese like the rest of the program;
  // without the system's translations they stay English.
  dovecart::LoadQtChineseTranslations(app);
  app.setQuitOnLastWindowClosed(false);

  dovecart::WidgetPrompter prompter;
  dovecart::NetworkHttp http;
  dovecart::AppContext context;
  context.programFolder = QDir(QApplication::applicationDirPath()).absolutePath() + "/";
  context.prompter = &prompter;
  context.http = &http;
  context.versionText = dovecart::GetVersionText();

  auto window = dovecart::StartProgram(context);
  if (!window) return 1;
  QObject::connect(window.get(), &dovecart::TfrmMain::Closed, &app, &QApplication::quit,
                   Qt::QueuedConnection);
  // For the start-up benchmark: once the window is shown and the set-up has filled both lists,
  // report the resident set and end.
  if (qEnvironmentVariableIsSet("DOVECART_EXIT_WHEN_READY")) {
    QObject::connect(
        window.get(), &dovecart::TfrmMain::SetupDone, &app,
        [] {
          dovecart::StartupMark("ready");
          std::printf("ready rss_kb=%ld\n", ResidentKb());
          std::fflush(stdout);
          QCoreApplication::exit(0);
        },
        Qt::QueuedConnection);
  }
  return app.exec();
}
