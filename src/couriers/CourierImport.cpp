/*
 * Wires the courier commands of the main menu and runs the CSV import of the courier table on the
 * UI thread. NImportEMSClick asks for a file and a confirmation, reads the whole file, and hands
 * its bytes to ImportCouriers while the process panel shows progress, then reports the outcome.
 * InstallCourierCommands creates the list dialog and connects both menu actions.
 */
#include "couriers/CourierImport.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <string>

#include "common/Side.h"
#include "couriers/Couriers.h"
#include "couriers/TfrmLogistics.h"
#include "ui/BusyPanel.h"
#include "ui/Prompter.h"
#include "ui/UiHelpers.h"
#include "ui/Workbench.h"

namespace dovecart {
void NImportEMSClick(Workbench& main) {
  // The process panel is the busy state: another long operation owns it.
  if (main.IsBusy()) return;
  Prompter& prompter = main.prompter();
  const QString path = prompter.openFile(main.Window(), FileKind::CourierFile,
                                         "导入数据-csv格式: Company_ID,Company_Name,ButtonID",
                                         "*.csv(csv格式) (*.csv *.txt)");
  if (path.isEmpty()) return;
  if (!prompter.ask(main.Window(), "提示", "请确认是否要从文件导入数据?")) return;

  // The busy panel exists only inside this block, so it is gone before any result box is shown.
  CourierImportResult result;
  {
    BusyScope busy(main.Busy(), Side::Bought, Q(CourierImportCaption()));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
      result.failed = true;
      result.error = file.errorString().toStdString();
    } else {
      const QByteArray bytes = file.readAll();
      file.close();
      result = ImportCouriers(main.db(), std::string_view(bytes.constData(), bytes.size()),
                              [&busy](int line, int total) {
                                busy.SetCaption(Q(CourierImportCaption(line, total)));
                                // Lets the caption repaint; clicks wait until the import ends.
                                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
                              });
    }
  }
  // On failure, the rendered statement last given to the database is written to the debug lines
  // with an "ERR:" prefix, next to the warning box.
  if (result.failed) {
    prompter.warn(main.Window(), "提示", Q(CourierImportFailedText(result.imported, result.error)));
    main.AddDebugLine("ERR:" + result.lastStatement, true);
    return;
  }
  prompter.info(main.Window(), "提示", Q(CourierImportDoneText(result.imported)));
}

TfrmLogistics* InstallCourierCommands(Workbench& main) {
  auto* list = new TfrmLogistics(main.db(), main.prompter(), main.Window());
  QAction* showList = main.Command(MenuCommand::CourierList);
  QAction* import = main.Command(MenuCommand::ImportCouriers);
  // The dialog is the context object of both connections, so they end when the dialog is
  // destroyed. The lambdas hold `main` by reference and need it to outlive the dialog.
  QObject::connect(showList, &QAction::triggered, list, [&main, list] {
    if (main.IsBusy()) return;
    list->exec();
  });
  QObject::connect(import, &QAction::triggered, list,
                   [&main] { main.Guarded([&main] { NImportEMSClick(main); }); });
  showList->setEnabled(true);
  import->setEnabled(true);
  return list;
}

}  // namespace dovecart
