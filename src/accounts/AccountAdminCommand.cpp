#include "accounts/AccountAdminCommand.h"

#include <QAction>

#include "accounts/TfrmAccountAdmin.h"
#include "app/MainWindow.h"

namespace dovecart {

TfrmAccountAdmin* InstallAccountAdmin(TfrmMain& window, std::function<void()> afterClose) {
  AppContext& ctx = window.Context();
  auto* dialog =
      new TfrmAccountAdmin(AccountDialogContext{ctx.db(), ctx.store.keys, *ctx.prompter}, &window);
  QObject::connect(window.NAccountAdmin, &QAction::triggered, dialog,
                   [&window, dialog, afterClose = std::move(afterClose)] {
                     if (window.IsBusy()) return;
                     dialog->exec();
                     window.Guarded([&] {
                       if (afterClose) afterClose();
                     });
                   });
  window.NAccountAdmin->setEnabled(true);
  return dialog;
}

}  // namespace dovecart
