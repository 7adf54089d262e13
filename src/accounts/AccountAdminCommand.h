#pragma once

namespace dovecart {

class TfrmAccountAdmin;
class Workbench;

// "账号管理(&A)...": unless the window is busy, shows the account list modally. Creates the list
// dialog (once, for the whole run) and enables the menu item. The dialog's finished() tells when
// the list has closed.
TfrmAccountAdmin* InstallAccountAdmin(Workbench& workbench);

}  // namespace dovecart
