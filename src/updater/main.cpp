// Update: brings the main program in its folder up to date.
#include <QApplication>
#include <QDir>
#include <QProcess>

#include "ui/Http.h"
#include "ui/Prompter.h"
#include "updater/TfrmUpdate.h"
#include "updater/UpdateCore.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Update");
  QApplication::setApplicationDisplayName(QStringLiteral("Quorvex淘宝批量发货助手"));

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

  dovecart::TfrmUpdate window(context);
  QObject::connect(&window, &dovecart::TfrmUpdate::Closed, &app, &QApplication::quit,
                   Qt::QueuedConnection);
  window.show();
  return app.exec();
}
