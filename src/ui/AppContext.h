#pragma once

#include <QString>
#include <functional>
#include <string>

#include "common/Endpoints.h"
#include "common/Login.h"
#include "store/DataStore.h"

namespace dovecart {

class Prompter;
class Http;

// "Quorvex淘宝批量发货助手": the application's title, used in captions and messages.
extern const QString kProductName;

// What the windows of one run share. The start-up fills it; tests build their own with a
// program folder of their own, a scripted prompter and a version text of their choice.
struct AppContext {
  QString programFolder;  // with its trailing separator
  Prompter* prompter = nullptr;
  Http* http = nullptr;
  DataStore store;          // the key material and the one connection
  std::string versionText;  // GetVersionText() of the running program
  TLOGIN login = {};        // the session record of the run
  // Starts another program of the program folder on its own (the Update program). Tests put
  // their own here; empty: started detached by the platform.
  std::function<void(const QString& program)> startProgram = nullptr;
  // The folder that holds TBData and the other files the program writes (tips, error log), with
  // its trailing separator; empty: the program folder. See ChooseDataLocation.
  QString dataFolder = {};
  // The program was installed where it cannot write (a package): the package manager, not the
  // Update program, brings it up to date.
  bool installed = false;

  Database& db() { return *store.db; }
};

}  // namespace dovecart
