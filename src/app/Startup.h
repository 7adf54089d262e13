#pragma once

#include <string>

#include <QString>
#include <memory>

#include "ui/AppContext.h"

class QWidget;

namespace dovecart {

class Prompter;
class TfrmMain;

// The database provider's library is registered with the platform the way a COM library is:
// load it, call its DllRegisterServer entry, unload it.
// Loads the library, calls its DllRegisterServer entry and unloads it; reports nothing.
void RegisterDll(const std::string& libraryPath);

// The same registration, telling what happened: empty when the entry ran and reported success,
// otherwise the platform's text of what failed (the library would not load, it has no entry, or
// the entry reported a failure code).
std::string TryRegisterDll(const std::string& libraryPath);

// The database could not be opened at start: a text naming the database provider leads to the
// repair question, any other to the error box. The program ends afterwards in both cases.
void ReportOpenFailure(Prompter& prompter, const QString& programFolder, const QString& errorText);

// Registers the provider library delivered in the program folder and reports its real outcome:
// the success text, or the platform's error text in the ordinary error box (the repair path at
// start and the tools menu's command).
void InstallProviderLibrary(Prompter& prompter, QWidget* parent, const QString& programFolder);

// The data module: opens the store where ChooseDataLocation puts it for the context's program
// folder (beside the program, or the user's data folder of an installed program, made on first
// start) and sets the context's data folder. On failure it reports (ReportOpenFailure, naming the
// folder chosen) and gives false.
bool OpenDataModule(AppContext& context);

// The main window for a context whose store is open, with every feature installed.
std::unique_ptr<TfrmMain> CreateMainWindow(AppContext& context);

// The program's start: the data module, then the main window, shown maximized. Gives nothing
// when the database cannot be opened; no window has been shown then.
std::unique_ptr<TfrmMain> StartProgram(AppContext& context);

}  // namespace dovecart
