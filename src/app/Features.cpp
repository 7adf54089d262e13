#include "app/Features.h"

#include "accounts/AccountAdminCommand.h"
#include "app/MainWindow.h"
#include "couriers/CourierImport.h"
#include "lists/ListsController.h"
#include "web/Download.h"
#include "web/SignIn.h"

namespace dovecart {

void InstallFeatures(TfrmMain& window) {
  // The order lists, accounts, downloads, shipping, API, couriers and CSV exchange attach here.
  InstallLists(window, window.Context().login);
  auto reloadList = [&window](int side) { ListsController::Of(window)->RefreshData(side); };
  InstallSignIn(window, window.Context().login, reloadList);
  InstallDownload(window, window.Context().login, reloadList);
  InstallAccountAdmin(window, [&window, reloadList] {
    SignIn::Of(window)->GetUserList();
    reloadList(kBoughtSide);
    reloadList(kSoldSide);
  });
  InstallCourierCommands(window);
}

}  // namespace dovecart
