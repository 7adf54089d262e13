#pragma once

namespace dovecart {

class Workbench;
class TfrmLogistics;

// "导入快递基础数据(&I)...": replaces the courier table from a CSV file of the user's choice,
// with the main window's process panel showing the line in hand. Does nothing while busy.
void NImportEMSClick(Workbench& main);

// Connects the main menu's courier commands and enables them: "快递公司列表(&L)" shows the
// courier list modally unless the main window is busy; the debug-only import item runs
// NImportEMSClick. Returns the list dialog, owned by the main window.
TfrmLogistics* InstallCourierCommands(Workbench& main);

}  // namespace dovecart
