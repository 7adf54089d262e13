#include <QApplication>
#include <QDir>

#include "app/MainWindow.h"
#include "app/Startup.h"
#include "store/Version.h"
#include "ui/AppContext.h"
#include "ui/Http.h"
#include "ui/Prompter.h"
#include "web/Browser.h"

int main(int argc, char* argv[]) {
  // The embedded browsers need this before the application object exists.
  dovecart::Browser::PrepareProcess();
  QApplication app(argc, argv);
  QApplication::setApplicationName("Dovecart");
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
  return app.exec();
}
