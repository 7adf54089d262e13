#pragma once

#include <QObject>
#include <QString>
#include <vector>

#include "common/Login.h"
#include "common/Side.h"
#include "lists/ListStatements.h"
#include "lists/OrderListModel.h"

class QAction;
class QMenu;
class QTableView;

namespace dovecart {

class Workbench;

// The two order lists of the main window: loading (RefreshData), linking,
// sorting, the total lines and every list command with its menus. One for the window
// (objectName "ListsController").
//
// Three kinds of name meet here (docs/ARCHITECTURE.md, "Names"):
// - established names, kept as they are because tests and earlier descriptions use them:
//   RefreshData, LinkMode, CheckedAll, UnCheckedAll, CheckedSelected, unCheckedSelected,
//   Exec_DeleteItem, OpenLink, GetItemIndex, GetItemCount, ListSortAscending; a handler of both
//   lists takes the side and drops the list's part of the name (ColumnClick, CopyText);
// - handlers whose established name was a form designer's (N53Click, MenuItem22Click): renamed to
//   say what they do, the old names in a "was" comment at the declaration, so grep finds them;
// - our own names for what the program did not name: Model, View, DeleteSelected,
//   SelectedRows, PopupMenu, ExchangeActions, SetPumpInterval, Reloaded.
class ListsController : public QObject {
  Q_OBJECT
 public:
  explicit ListsController(Workbench& workbench);

  OrderListModel& Model(Side side);
  QTableView* View(Side side) const;

  // Reloads one list under the side's filters; does nothing while the program
  // is busy.
  void RefreshData(Side side);
  // The link mode box changed: "仅显关联" follows, the sold list reloads, the
  // mode is stored.
  void UniqidChange();  // was _UniqidChange
  int LinkMode() const;
  // A column header was clicked: sort, then flip the direction shared by both
  // lists. Was _RzListViewSourceColumnClick, _RzListViewObjectColumnClick.
  void ColumnClick(Side side, int column);
  bool ListSortAscending() const { return listSortAscending_; }

  // The side's list is being reloaded: commands that change its rows do nothing meanwhile.
  bool Loading(Side side) const { return loading_[side]; }

  int GetItemIndex(Side side) { return Model(side).GetItemIndex(); }
  int GetItemCount(Side side) { return Model(side).GetItemCount(); }

  // List commands.
  void SelectAll(Side side);  // was N2Click (bought), MenuItem22Click (sold)
  void CheckedAll(Side side);
  void UnCheckedAll(Side side);
  void CheckedSelected(Side side);
  void unCheckedSelected(Side side);
  bool Exec_DeleteItem(const QString& table, const QString& label, int identityIndex,
                       int orderNumberIndex, Side side);
  void DeleteSelected(Side side);       // Exec_DeleteItem with the side's table, then the reload
  void DeleteAll(Side side);            // was N13Click (bought), MenuItem31Click (sold)
  void CopyText(Side side, int index);  // was CopyText_Source, CopyText_Object
  void OpenLink(Side side, int index);
  // Mark the selected sold rows as virtual goods; was N53Click.
  void MarkSelectedVirtualClick();
  // Remove the prefix "86-" from every stored mobile number; was N861Click.
  void Remove86PrefixClick();

  // The selected rows in list order.
  std::vector<int> SelectedRows(Side side) const;

  QMenu* PopupMenu(Side side) const { return popups_[side]; }

  // The context menu's CSV items of a side, placed disabled: the CSV exchange connects and
  // enables them.
  struct ExchangeItems {
    QAction* import = nullptr;            // "导入(&I)..."
    QAction* importAppend = nullptr;      // "导入(追加)..."
    QAction* downloadTemplate = nullptr;  // "下载导入文件样式模版..."
    QAction* exportCsv = nullptr;         // "导出(&O)..."
  };
  ExchangeItems ExchangeActions(Side side) const { return exchangeItems_[side]; }

  // How often pending events run while a list is read, in milliseconds (0:
  // between all rows).
  void SetPumpInterval(int milliseconds) { pumpIntervalMs_ = milliseconds; }

 signals:
  void Reloaded(Side side);

 private:
  ListFilter ReadFilter(Side side) const;
  bool Pump(unsigned generation);
  void FailLoad(const Statement& statement, const QString& message, QTableView* view);
  void BuildPopupMenu(Side side);
  void Connect();
  void SetTotal(Side side);

  Workbench& w_;
  TLOGIN& login_;
  PerSide<QMenu*> popups_;
  PerSide<ExchangeItems> exchangeItems_;
  bool listSortAscending_ = false;
  int pumpIntervalMs_ = 50;
  unsigned generation_ = 0;
  PerSide<bool> loading_;  // a load started inside another's event pump wins
};

// Makes the lists of a new main window and adds their first load to the set-up after start.
ListsController* InstallLists(Workbench& workbench);

}  // namespace dovecart
