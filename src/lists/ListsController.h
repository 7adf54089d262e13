#pragma once

#include <QObject>
#include <QString>
#include <vector>

#include "common/Login.h"
#include "lists/ListStatements.h"
#include "ui/OrderListModel.h"

class QAction;
class QMenu;
class QTableView;

namespace dovecart {

class Workbench;

// The two order lists of the main window: loading (RefreshData), linking,
// sorting, the total lines and every list command with its menus. One for the window
// (objectName "ListsController").
class ListsController : public QObject {
  Q_OBJECT
 public:
  explicit ListsController(Workbench& workbench);

  OrderListModel& Model(int side);
  QTableView* View(int side) const;

  // Reloads one list under the side's filters; does nothing while the program
  // is busy.
  void RefreshData(int side);
  // The link mode box changed: "仅显关联" follows, the sold list reloads, the
  // mode is stored.
  void UniqidChange();
  int LinkMode() const;
  // A column header was clicked: sort, then flip the direction shared by both
  // lists.
  void ColumnClick(int side, int column);
  bool ListSortAscending() const { return listSortAscending_; }

  // The side's list is being reloaded: commands that change its rows do nothing meanwhile.
  bool Loading(int side) const { return loading_[side == kSoldSide ? 1 : 0]; }

  int GetItemIndex(int side) { return Model(side).GetItemIndex(); }
  int GetItemCount(int side) { return Model(side).GetItemCount(); }

  // List commands.
  void SelectAll(int side);
  void CheckedAll(int side);
  void UnCheckedAll(int side);
  void CheckedSelected(int side);
  void unCheckedSelected(int side);
  bool Exec_DeleteItem(const QString& table, const QString& label, int identityIndex,
                       int orderNumberIndex, int side);
  void DeleteSelected(int side);  // Exec_DeleteItem with the side's table, then the reload
  void DeleteAll(int side);
  void CopyText(int side, int index);  // CopyText_Source / CopyText_Object
  void OpenLink(int side, int index);
  void MarkSelectedVirtualClick();  // mark the selected sold rows as virtual goods
  void Remove86PrefixClick();       // remove the prefix "86-" from every stored mobile number

  // The selected rows in list order.
  std::vector<int> SelectedRows(int side) const;

  QMenu* PopupMenu(int side) const { return side == kSoldSide ? popupObject_ : popupSource_; }

  // The context menu's CSV items of a side, placed disabled: the CSV exchange connects and
  // enables them.
  struct ExchangeItems {
    QAction* import = nullptr;            // "导入(&I)..."
    QAction* importAppend = nullptr;      // "导入(追加)..."
    QAction* downloadTemplate = nullptr;  // "下载导入文件样式模版..."
    QAction* exportCsv = nullptr;         // "导出(&O)..."
  };
  ExchangeItems ExchangeActions(int side) const {
    return exchangeItems_[side == kSoldSide ? 1 : 0];
  }

  // How often pending events run while a list is read, in milliseconds (0:
  // between all rows).
  void SetPumpInterval(int milliseconds) { pumpIntervalMs_ = milliseconds; }

 signals:
  void Reloaded(int side);

 private:
  ListFilter ReadFilter(int side) const;
  bool Pump(unsigned generation);
  void FailLoad(const Statement& statement, const QString& message, QTableView* view);
  void BuildPopupMenu(int side);
  void Connect();
  void SetTotal(int side);

  Workbench& w_;
  TLOGIN& login_;
  QMenu* popupSource_ = nullptr;
  QMenu* popupObject_ = nullptr;
  ExchangeItems exchangeItems_[2];
  bool listSortAscending_ = false;
  int pumpIntervalMs_ = 50;
  unsigned generation_ = 0;
  bool loading_[2] = {false,
                      false};  // counts loads: a load started inside another's event pump wins
};

// Makes the lists of a new main window and adds their first load to the set-up after start.
ListsController* InstallLists(Workbench& workbench);

}  // namespace dovecart
