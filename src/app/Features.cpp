#include "app/Features.h"

#include "app/MainWindow.h"
#include "couriers/CourierImport.h"
#include "lists/ListsController.h"

namespace dovecart {

void InstallFeatures(TfrmMain& window) {
  // The order lists, accounts, downloads, shipping, API, couriers and CSV exchange attach here.
  InstallLists(window, window.Context().login);
  InstallCourierCommands(window);
}

}  // namespace dovecart
