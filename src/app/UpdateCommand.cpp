#include "app/UpdateCommand.h"

#include <QAction>
#include <QProcess>
#include <QWidget>

#include "ui/AppContext.h"
#include "ui/Prompter.h"
#include "ui/Workbench.h"
#include "updater/UpdateCore.h"

namespace dovecart {

void InstallUpdateCommand(Workbench& workbench) {
  QAction* item = workbench.Command(MenuCommand::Update);
  QObject::connect(item, &QAction::triggered, workbench.Window(), [&workbench] {
    if (!workbench.prompter().ask(workbench.Window(), QStringLiteral("在线升级"),
                                  QStringLiteral("是否要执行在线升级?"))) {
      return;
    }
    AppContext& context = workbench.Context();
    // The window's close ends the program once this event has been handled.
    workbench.Window()->close();
    const QString program = context.programFolder + QString::fromUtf8(kUpdateProgramName);
    if (context.startProgram) {
      context.startProgram(program);
    } else {
      // A failed start is not reported: the program is ending anyway.
      QProcess::startDetached(program, {}, context.programFolder);
    }
  });
  item->setEnabled(true);
}

}  // namespace dovecart
