/*
 * The busy helpers all forward to the process panel that Busy() returns.
 */
#include "ui/Workbench.h"

#include "ui/BusyPanel.h"

namespace dovecart {

bool Workbench::IsBusy() {
  return Busy().IsShown();
}

bool Workbench::CancelRequested() {
  return Busy().CancelRequested();
}

void Workbench::ClearCancel() {
  Busy().ClearCancel();
}

}  // namespace dovecart
