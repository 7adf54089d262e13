#pragma once

#include <QObject>
#include <QString>

#include "common/Side.h"

class QAction;

namespace dovecart {

class Workbench;

// The CSV commands of both sides: import (replace or append), the import templates and the
// export of a list. One for the window (objectName "OrderExchange").
class OrderExchange : public QObject {
  Q_OBJECT
 public:
  explicit OrderExchange(Workbench& workbench);

  // Imports orders of the side's chosen account from a file of the user's choice, with the
  // process panel showing the line in hand; all or nothing. Does nothing while busy.
  void ImportData(Side side, bool append);
  // Writes the side's import template (its heading line) to a file of the user's choice.
  void DownloadTemplate(Side side);
  // Writes the side's list as shown (every row, in list order) to a file of the user's choice.
  void ExportCSV(Side side, const QString& prefix);
  // The bought side's "导出": nothing while busy, else the export with the prefix "已买_".
  void ExportClick();

  // Connects a list's context-menu items ("导入(&I)...", "导入(追加)...",
  // "下载导入文件样式模版...", "导出(&O)...") to the side's commands and enables them.
  void AttachPopupItems(Side side, QAction* import, QAction* importAppend,
                        QAction* downloadTemplate, QAction* exportCsv);

  // How often the window gets time while an import runs, in milliseconds (0: at every line).
  void SetPumpInterval(int milliseconds) { pumpIntervalMs_ = milliseconds; }

 signals:
  // The side's stored orders changed (or may have): its list wants a reload.
  void ListChanged(Side side);

 private:
  Workbench& w_;
  int pumpIntervalMs_ = 50;
};

// Makes the commands and connects the toolbar items of both sides.
OrderExchange* InstallExchange(Workbench& workbench);

}  // namespace dovecart
