#include "couriers/CourierImport.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <string>

#include "app/MainWindow.h"
#include "app/Prompter.h"
#include "app/UiHelpers.h"
#include "couriers/Couriers.h"
#include "couriers/TfrmLogistics.h"

namespace dovecart {
namespace {}  // namespace

void NImportEMSClick(TfrmMain& main) {
  // The process panel is the busy state: another long operation owns it.
  if (main.IsBusy()) return;
  Prompter& prompter = main.prompter();
  const QString path = prompter.openFile(
      &main, "导入数据-csv格式: Company_ID,Company_Name,ButtonID", "*.csv(csv格式) (*.csv *.txt)");
  if (path.isEmpty()) return;
  if (!prompter.ask(&main, "提示", "请确认是否要从文件导入数据?")) return;

  main.ShowProcessPanel(kBoughtSide);
  main.lblCaption->setText(Q(CourierImportCaption()));
  main.ProcessPanel->show();

  CourierImportResult result;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    result.failed = true;
    result.error = file.errorString().toStdString();
  } else {
    const QByteArray bytes = file.readAll();
    file.close();
    result = ImportCouriers(main.db(), std::string_view(bytes.constData(), bytes.size()),
                            [&main](int line, int total) {
                              main.lblCaption->setText(Q(CourierImportCaption(line, total)));
                              // Lets the caption repaint; clicks wait until the import ends.
                              QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
                            });
  }

  main.ProcessPanel->hide();
  if (result.failed) {
    prompter.warn(&main, "提示", Q(CourierImportFailedText(result.imported, result.error)));
    main.AddDebugLine("ERR:" + result.lastStatement, true);
    return;
  }
  prompter.info(&main, "提示", Q(CourierImportDoneText(result.imported)));
}

TfrmLogistics* InstallCourierCommands(TfrmMain& main) {
  auto* list = new TfrmLogistics(main.db(), main.prompter(), &main);
  QObject::connect(main.NLogisticsList, &QAction::triggered, list, [&main, list] {
    if (main.IsBusy()) return;
    list->exec();
  });
  QObject::connect(main.NImportLogistics, &QAction::triggered, &main,
                   [&main] { main.Guarded([&main] { NImportEMSClick(main); }); });
  main.NLogisticsList->setEnabled(true);
  main.NImportLogistics->setEnabled(true);
  return list;
}

}  // namespace dovecart
