#pragma once

#include <functional>

namespace dovecart {

class TfrmMain;
class TfrmAccountAdmin;

// "账号管理(&A)...": unless the window is busy, shows the account list modally; afterwards
// `afterClose` refills the account pickers and reloads both lists. Creates the list dialog (once,
// for the whole run) and enables the menu item.
TfrmAccountAdmin* InstallAccountAdmin(TfrmMain& window, std::function<void()> afterClose);

}  // namespace dovecart
