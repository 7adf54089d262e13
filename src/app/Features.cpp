#include "app/Features.h"

#include "app/MainWindow.h"
#include "couriers/CourierImport.h"

namespace dovecart {

void InstallFeatures(TfrmMain& window) {
  // The order lists, accounts, downloads, shipping, API, couriers and CSV exchange attach here.
  InstallCourierCommands(window);
}

}  // namespace dovecart
