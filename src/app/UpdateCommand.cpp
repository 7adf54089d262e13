#include "app/UpdateCommand.h"

#include <QAction>
#include <QProcess>
#include <QWidget>

#include "ui/AppContext.h"
#include "ui/Prompter.h"
#include "ui/Workbench.h"
#include "updater/UpdateCore.h"

namespace dovecart {

// The package installs the maker's repository as a package source, so the system's software
// updates bring new releases, checked against the maker's key.
const QString kPackagedUpdateText = QStringLiteral(
    "本程序是用系统的软件包安装的,新版本由系统的软件更新提供(已添加软件源)。\n"
    "也可以在终端中运行以下命令立即升级:\n"
    "sudo apt update && sudo apt upgrade");

void InstallUpdateCommand(Workbench& workbench) {
  QAction* item = workbench.Command(MenuCommand::Update);
  QObject::connect(item, &QAction::triggered, workbench.Window(), [&workbench] {
    // An installed package is the package manager's to update; Update could not replace a file
    // the user may not write anyway.
    if (workbench.Context().installed) {
      workbench.prompter().info(workbench.Window(), QStringLiteral("在线升级"),
                                kPackagedUpdateText);
      return;
    }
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
