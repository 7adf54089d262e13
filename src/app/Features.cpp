#include "app/Features.h"

#include <QAction>

#include "accounts/AccountAdminCommand.h"
#include "accounts/TfrmAccountAdmin.h"
#include "app/UpdateCommand.h"
#include "common/Side.h"
#include "couriers/CourierImport.h"
#include "lists/ListsController.h"
#include "ui/Workbench.h"
#include "web/Download.h"
#include "web/SignIn.h"

namespace dovecart {

// The one place that makes the features and connects them: each feature knows only the
// workbench; what one feature's event means for another is said here.
void InstallFeatures(Workbench& workbench) {
  ListsController* lists = InstallLists(workbench);
  SignIn* signIn = InstallSignIn(workbench);
  OrderDownload* download = InstallDownload(workbench);
  TfrmAccountAdmin* accounts = InstallAccountAdmin(workbench);
  InstallCourierCommands(workbench);
  InstallUpdateCommand(workbench);

  // A side's list follows its chosen account and every finished download.
  QObject::connect(signIn, &SignIn::AccountChosen, lists, &ListsController::RefreshData);
  QObject::connect(download, &OrderDownload::Downloaded, lists, &ListsController::RefreshData);
  // A lost session during a download signs in again; the download goes on once it has.
  QObject::connect(download, &OrderDownload::SessionLost, signIn, &SignIn::OpenSignInPage);
  QObject::connect(signIn, &SignIn::ResumeDownload, download, &OrderDownload::ResumeAfterSignIn);
  // After the account list closes, the pickers are filled again and both lists reload.
  QObject::connect(accounts, &QDialog::finished, lists, [&workbench, signIn, lists] {
    workbench.Guarded([&] {
      signIn->GetUserList();
      lists->RefreshData(kBoughtSide);
      lists->RefreshData(kSoldSide);
    });
  });
}

}  // namespace dovecart
