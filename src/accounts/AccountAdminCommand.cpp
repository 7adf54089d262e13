/*
 * Creates the account list dialog once, parented to the main window, sets its row icon, and
 * connects the account-admin menu command so that each trigger shows that dialog modally.
 */
#include "accounts/AccountAdminCommand.h"

#include <QAction>

#include "accounts/TfrmAccountAdmin.h"
#include "ui/ImageList.h"
#include "ui/Workbench.h"

namespace dovecart {

TfrmAccountAdmin* InstallAccountAdmin(Workbench& workbench) {
  AppContext& ctx = workbench.Context();
  auto* dialog = new TfrmAccountAdmin(AccountDialogContext{ctx.db(), ctx.store.keys, *ctx.prompter},
                                      workbench.Window());
  dialog->setRowIcon(MainImage(ImageIndex::Account));
  QAction* item = workbench.Command(MenuCommand::AccountAdmin);
  QObject::connect(item, &QAction::triggered, dialog, [&workbench, dialog] {
    // While another operation runs, the click is ignored without any message, and the menu item
    // stays enabled.
    if (workbench.IsBusy()) return;
    dialog->exec();
  });
  item->setEnabled(true);
  return dialog;
}

}  // namespace dovecart
