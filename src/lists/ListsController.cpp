/*
 * Ties the bought and sold order lists to their filters, header clicks, popup menus, side actions
 * and buttons, and loads each list with BuildListStatement and FetchListRows. Two pieces of state
 * are shared across calls. generation_ marks the newest load, so a load begun inside an event pump
 * makes older loads stop and leave the list alone. loading_[side] is set while a model is cleared
 * and refilled, and the check, delete and mark commands do nothing during that time. Every
 * connected handler runs through the workbench's Guarded. InstallLists creates the controller and
 * registers the first load as a setup step.
 */
#include "lists/ListsController.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTableView>
#include <QToolButton>
#include <QUrl>
#include <algorithm>

#include "common/Endpoints.h"
#include "common/Text.h"
#include "lists/ListCommands.h"
#include "lists/ListLoader.h"
#include "store/Config.h"
#include "ui/BusyPanel.h"
#include "ui/Prompter.h"
#include "ui/SidePanel.h"
#include "ui/StartupTrace.h"
#include "ui/UiHelpers.h"
#include "ui/Workbench.h"

namespace dovecart {
namespace {

const QString kCaption = QStringLiteral("提示");
const QString kReading = QStringLiteral("正在读取数据中，请稍候...");

QString TotalText(int rows) {
  return QString::fromStdString(TotalLineText(rows));
}

// The copy submenu: text index and caption, bought and sold (2 and 3 swap their
// captions).
struct CopyItem {
  // index is the row text that CopyText copies. Only items 2 and 3 differ between the two sides.
  int index;
  const char* source;
  const char* object;
};
constexpr CopyItem kCopyItems[] = {
    {1, "复制 成交日期", "复制 成交日期"},
    {2, "复制 订单号(买)", "复制 订单号(卖)"},
    {3, "复制 订单号(卖)", "复制 订单号(买)"},
    {4, "复制 金额(含运费)", "复制 金额(含运费)"},
    {5, "复制 运费", "复制 运费"},
    {6, "复制 发货时间", "复制 发货时间"},
    {7, "复制 发货方式", "复制 发货方式"},
    {8, "复制 物流公司", "复制 物流公司"},
    {9, "复制 运单号码", "复制 运单号码"},
    {10, "复制 收货地址", "复制 收货地址"},
    {11, "复制 收货人", "复制 收货人"},
    {12, "复制 手机", "复制 手机"},
    {13, "复制 电话", "复制 电话"},
    {14, "复制 卖家昵称", "复制 卖家昵称"},
    {15, "复制 下单旺旺", "复制 下单旺旺"},
};

}  // namespace

// The window is the QObject parent, so the controller lives as long as the window. Menus are built
// before Connect, and the sold model takes the combo's current mode.
ListsController::ListsController(Workbench& workbench)
    : QObject(workbench.Window()), w_(workbench), login_(workbench.Login()) {
  setObjectName(QStringLiteral("ListsController"));
  for (Side side : kBothSides) {
    BuildPopupMenu(side);
  }
  Model(Side::Sold).setLinkMode(LinkMode());
  Connect();
}

OrderListModel& ListsController::Model(Side side) {
  return w_.Panel(side).Model();
}

QTableView* ListsController::View(Side side) const {
  return w_.Panel(side).List();
}

// The mode comes from the item's data, not from its position. No current item, or data outside
// 0..4 (for example 7), gives 0.
int ListsController::LinkMode() const {
  const QComboBox* box = w_.Panel(Side::Sold).LinkModeBox();
  const int i = box->currentIndex();
  if (i < 0) return 0;
  const int mode = box->itemData(i).toInt();
  return mode >= 0 && mode <= 4 ? mode : 0;
}

// The sold side filters on Nick_OBJ and the bought side on Nick_SRC. linkMode and joinOnly stay 0
// and false for the bought side.
ListFilter ListsController::ReadFilter(Side side) const {
  const SideFilter shown = w_.Panel(side).Filter();
  ListFilter f;
  f.nick = side == Side::Sold ? login_.Nick_OBJ : login_.Nick_SRC;
  for (int code = 1; code <= 5; ++code) f.status[code - 1] = shown.status[code - 1];
  f.keyword = S(shown.keyword);
  f.dateFrom = S(shown.dateFrom);
  f.dateTo = S(shown.dateTo);
  if (side == Side::Sold) {
    f.linkMode = LinkMode();
    f.joinOnly = shown.joinOnly;
  }
  return f;
}

// A click handled inside processEvents can start a newer load, which raises generation_, or it can
// request a cancel. Either one makes this return false, and the reading stops.
bool ListsController::Pump(unsigned generation) {
  QCoreApplication::processEvents();
  return generation == generation_ && !w_.CancelRequested();
}

void ListsController::SetTotal(Side side) {
  w_.Panel(side).Total()->setText(TotalText(Model(side).rowCount()));
}

void ListsController::RefreshData(Side side) {
  if (w_.IsBusy()) return;
  // The generation is raised before any other step, so an older load still pumping sees the
  // mismatch and returns.
  const unsigned generation = ++generation_;
  w_.ClearCancel();
  w_.Busy().Show(side, kReading);

  Statement statement;
  try {
    statement = BuildListStatement(side, ReadFilter(side));
  } catch (const StatementError& e) {
    // Nothing has been disabled or cleared yet, so no view is passed and the list stays as it was.
    FailLoad(e.partial(), QString::fromStdString(e.what()), nullptr);
    return;
  }
  if (w_.IsDebugMode()) w_.AddDebugLine(statement.Rendered());

  OrderListModel& model = Model(side);
  QTableView* view = View(side);
  // A statement that cannot be opened keeps the list; once it is open the old rows go, and the
  // rows read before a cancel or a failure stay.
  FetchResult fetched;
  try {
    // Reading the rows lets the window live; the list's commands wait meanwhile.
    ReadPacer pacer{[this, generation](int) { return Pump(generation); }, pumpIntervalMs_,
                    [this, side, view, &model] {
                      // The old rows go here, not earlier, and loading_ blocks the list's commands
                      // until the rows are handed over.
                      view->setUpdatesEnabled(false);
                      model.Clear();
                      loading_[side] = true;
                    }};
    StartupMark("list statement built");
    fetched = FetchListRows(w_.db(), side, statement, pacer);
    StartupMark("list rows read");
  } catch (const std::exception& e) {
    // A newer load owns the list and the busy panel, so this failure is dropped without a message.
    if (generation != generation_) return;
    loading_[side] = false;
    FailLoad(statement, QString::fromStdString(e.what()), view);
    return;
  }
  if (generation != generation_) return;  // a newer load ran inside the pump and owns the list

  // Rows read before a cancel during the opening stay, like rows read before one below.
  const bool cancelledWhileOpening = fetched.stopped;
  const int total = static_cast<int>(fetched.rows.size());
  model.Reserve(total);
  // For example, row 3 of 120 reads kReading followed by "(3/120)".
  auto caption = [total](int row) {
    return kReading + QStringLiteral("(%1/%2)").arg(row).arg(total);
  };
  int added = 0;
  QElapsedTimer sincePump;
  for (int i = 0; i < total; ++i) {
    // The window gets its turn every pump interval, the first at once so that the caption with
    // the row count is seen; the caption names the row in hand.
    const bool pumpNow = i == 0 || pumpIntervalMs_ <= 0 || sincePump.elapsed() >= pumpIntervalMs_;
    if (pumpNow) {
      // The first caption is set before the pump so that it is painted during that pump.
      if (i == 0) w_.Busy().SetCaption(caption(1));
      QCoreApplication::processEvents();
      sincePump.restart();
      // Rows not yet added stay unshown. The newer load clears the model itself.
      if (generation != generation_) return;
    }
    // After a cancel during the opening, the flag is still set, so it is ignored here and every
    // fetched row is added. Otherwise a cancel keeps only the rows added so far.
    if (!cancelledWhileOpening && w_.CancelRequested()) break;
    if (pumpNow && i > 0) w_.Busy().SetCaption(caption(i + 1));
    // Rows wait in the model as pending rows and appear together in ShowPending.
    model.AddPending(std::move(fetched.rows[static_cast<size_t>(i)]));
    added = i + 1;
  }
  // For example, a cancel after 40 of 120 rows leaves "(40/120)" as the final caption.
  if (added > 0) w_.Busy().SetCaption(caption(added));
  StartupMark("list rows handed over");
  model.ShowPending();
  StartupMark("list rows shown");
  loading_[side] = false;
  // FailLoad re-enables updates and hides the busy panel. Reloaded is not emitted.
  if (!fetched.error.empty()) {
    // The rows read so far stay; the total line keeps its previous text.
    FailLoad(statement, QString::fromStdString(fetched.error), view);
    return;
  }
  view->setUpdatesEnabled(true);
  SetTotal(side);
  w_.Busy().Hide();
  w_.ClearCancel();
  StartupMark("list loaded");
  emit Reloaded(side);
}

// This is the common end of every failed load. It writes the statement as an "ERR:" line, shows
// the message, re-enables updates when a view is given, and resets the busy panel and the cancel
// flag.
void ListsController::FailLoad(const Statement& statement, const QString& message,
                               QTableView* view) {
  w_.AddDebugLine("ERR:" + statement.Rendered(), true);
  w_.prompter().error(w_.Window(), kCaption, message);
  if (view) view->setUpdatesEnabled(true);
  w_.Busy().Hide();
  w_.ClearCancel();
}

// The join box is shown only for a link mode. The mode is stored even when RefreshData returns at
// once because the workbench is busy.
void ListsController::UniqidChange() {
  const int mode = LinkMode();
  w_.Panel(Side::Sold).JoinBox()->setVisible(mode != 0);
  Model(Side::Sold).setLinkMode(mode);
  RefreshData(Side::Sold);
  SetInt(w_.db(), Setting::LinkMode, mode);
}

void ListsController::ColumnClick(Side side, int column) {
  // A single flag serves both lists and every column, so each click sorts the opposite way from
  // the previous click anywhere.
  Model(side).SortByColumn(column, listSortAscending_);
  listSortAscending_ = !listSortAscending_;
}

std::vector<int> ListsController::SelectedRows(Side side) const {
  std::vector<int> rows;
  const QItemSelectionModel* selection = View(side)->selectionModel();
  if (!selection) return rows;
  for (const QModelIndex& index : selection->selectedRows()) rows.push_back(index.row());
  // Sorted ascending, so rows.front() is the topmost selected row, which the delete question and
  // OpenLink use.
  std::sort(rows.begin(), rows.end());
  return rows;
}

void ListsController::SelectAll(Side side) {
  View(side)->selectAll();
  View(side)->setFocus();
}

void ListsController::CheckedAll(Side side) {
  // During a load the model is being rebuilt, so these commands do nothing.
  if (Loading(side)) return;
  Model(side).setAllChecked(true);
}

void ListsController::UnCheckedAll(Side side) {
  if (Loading(side)) return;
  Model(side).setAllChecked(false);
}

void ListsController::CheckedSelected(Side side) {
  if (Loading(side)) return;
  for (int r : SelectedRows(side)) Model(side).setChecked(r, true);
}

void ListsController::unCheckedSelected(Side side) {
  if (Loading(side)) return;
  for (int r : SelectedRows(side)) Model(side).setChecked(r, false);
}

// Returns true only once the rows are deleted. The question gives the count and the first row's
// order number, and the rows are deleted by their identityIndex texts.
bool ListsController::Exec_DeleteItem(const QString& table, const QString& label, int identityIndex,
                                      int orderNumberIndex, Side side) {
  const std::vector<int> rows = SelectedRows(side);
  if (rows.empty()) {
    w_.prompter().warn(w_.Window(), kCaption, QStringLiteral("请选择要删除的项"));
    View(side)->setFocus();
    return false;
  }
  std::vector<std::string> identities;
  for (int r : rows) identities.emplace_back(Model(side).row(r).text(identityIndex));
  const std::string question = DeleteQuestion(label.toStdString(), static_cast<int>(rows.size()),
                                              Model(side).row(rows.front()).text(orderNumberIndex));
  if (!w_.prompter().ask(w_.Window(), kCaption, QString::fromStdString(question))) return false;
  DeleteByUniqids(w_.db(), table.toStdString(), identities);
  return true;
}

void ListsController::DeleteSelected(Side side) {
  if (Loading(side)) return;
  // The list is reloaded only after a confirmed delete.
  w_.Guarded([&] {
    const QString table = QString::fromUtf8(OrderTable(side));
    if (Exec_DeleteItem(table, QStringLiteral("订单号"), col::kUniqid, col::kOrderId, side)) {
      RefreshData(side);
    }
  });
}

void ListsController::DeleteAll(Side side) {
  if (Loading(side)) return;
  w_.Guarded([&] {
    if (!w_.prompter().ask(w_.Window(), kCaption, QString::fromStdString(DeleteAllQuestion(side))))
      return;
    // The delete covers the side's user, User_OBJ or User_SRC, not the nick.
    const Statement st =
        DeleteAllStatement(side, side == Side::Sold ? login_.User_OBJ : login_.User_SRC);
    w_.db().Execute(st.sql, st.params);
    w_.prompter().info(w_.Window(), kCaption, QStringLiteral("完成删除所有项,请确认."));
    // The list and its total are emptied directly, without a reload.
    Model(side).Clear();
    w_.Panel(side).Total()->setText(TotalText(0));
  });
}

void ListsController::CopyText(Side side, int index) {
  std::vector<std::string_view> values;
  for (int r : SelectedRows(side)) values.push_back(Model(side).row(r).text(index));
  const std::string text = CopyColumnText(values);
  // An empty result leaves the clipboard unchanged.
  if (!text.empty()) QGuiApplication::clipboard()->setText(QString::fromStdString(text));
}

void ListsController::OpenLink(Side side, int index) {
  const std::vector<int> rows = SelectedRows(side);
  // Only the topmost selected row opens a page, and a row with an empty number opens none.
  if (rows.empty()) return;
  const std::string_view number = Model(side).row(rows.front()).text(index);
  if (number.empty()) return;
  const std::string address = DetailPageAddress(w_.endpoints().trade, number);
  QDesktopServices::openUrl(QUrl(QString::fromStdString(address)));
}

void ListsController::MarkSelectedVirtualClick() {
  if (Loading(Side::Sold)) return;
  OrderListModel& model = Model(Side::Sold);
  for (int r : SelectedRows(Side::Sold)) {
    // The logistics type is changed only in the model. Rows whose status reads "买家已付款" are also
    // checked, and other rows keep their check state.
    model.setText(
        r, col::kLogisticsType,
        QString::fromUtf8(kVirtualGoods.data(), static_cast<qsizetype>(kVirtualGoods.size())));
    if (model.row(r).text(col::kStatus) == "买家已付款") model.setChecked(r, true);
  }
}

void ListsController::Remove86PrefixClick() {
  w_.Guarded([&] {
    if (!w_.prompter().ask(w_.Window(), kCaption, QStringLiteral("是否去除所有手机号86-前缀?")))
      return;
    // Both lists are reloaded after the database change, the bought list first.
    RemoveMobile86Prefix(w_.db());
    w_.prompter().info(w_.Window(), kCaption, QStringLiteral("完成去除，请确认"));
    RefreshData(Side::Bought);
    RefreshData(Side::Sold);
  });
}

void ListsController::BuildPopupMenu(Side side) {
  const bool sold = side == Side::Sold;
  // The menu is parented to the window. Object names are built from the side's prefix p and the
  // item name.
  auto* menu = new QMenu(w_.Window());
  menu->setObjectName(sold ? QStringLiteral("_PopupMenuObject")
                           : QStringLiteral("_PopupMenuSource"));
  const QString p = sold ? QStringLiteral("PopupObject") : QStringLiteral("PopupSource");
  auto item = [&](QMenu* m, const QString& name, const char* caption, auto handler) {
    QAction* a = m->addAction(QString::fromUtf8(caption));
    a->setObjectName(p + name);
    // Every menu handler runs inside Guarded.
    connect(a, &QAction::triggered, this, [this, handler] { w_.Guarded(handler); });
    return a;
  };
  item(menu, "SelectAll", "全选(&A)", [this, side] { SelectAll(side); });
  menu->addSeparator();
  item(menu, "CheckAll", "勾选所有(&Q)", [this, side] { CheckedAll(side); });
  item(menu, "UncheckAll", "取消所有勾选", [this, side] { UnCheckedAll(side); });
  menu->addSeparator();
  item(menu, "CheckSelected", "选中-勾选", [this, side] { CheckedSelected(side); });
  item(menu, "UncheckSelected", "选中-取消勾选", [this, side] { unCheckedSelected(side); });
  menu->addSeparator();
  item(menu, "DeleteSelected", "删除选中项(&D)", [this, side] { DeleteSelected(side); });
  item(menu, "DeleteAll", "删除所有", [this, side] { DeleteAll(side); });
  if (sold)
    item(menu, "Virtual", "选中临时设为[虚拟物品](&W)", [this] { MarkSelectedVirtualClick(); });
  menu->addSeparator();

  QMenu* copy = menu->addMenu(QStringLiteral("复制文本"));
  copy->setObjectName(p + "Copy");
  for (const CopyItem& c : kCopyItems) {
    const int index = c.index;
    item(copy, "Copy" + QString::number(index), sold ? c.object : c.source,
         [this, side, index] { CopyText(side, index); });
    // Separators after items 5, 10 and 13 split the submenu into four groups.
    if (index == 5 || index == 10 || index == 13) copy->addSeparator();
  }
  // Import and export come with the CSV exchange, which connects and enables
  // these items.
  QMenu* exchange = menu->addMenu(QStringLiteral("导入/导出"));
  exchange->setObjectName(p + "Exchange");
  auto placed = [&](const QString& name, const char* caption) {
    QAction* a = exchange->addAction(QString::fromUtf8(caption));
    a->setObjectName(p + name);
    a->setEnabled(false);
    return a;
  };
  // Pointers are kept per side so that the exchange can connect and enable these items later.
  ExchangeItems& items = exchangeItems_[side];
  items.import = placed("Import", "导入(&I)...");
  items.importAppend = placed("ImportAppend", "导入(追加)...");
  items.downloadTemplate = placed("Template", "下载导入文件样式模版...");
  exchange->addSeparator();
  items.exportCsv = placed("Export", "导出(&O)...");
  menu->addSeparator();

  item(menu, "OpenOther",
       sold ? "打开所选项网页地址-订单号[买](&R)" : "打开所选项网页地址-订单号[卖](&R)",
       [this, side] { OpenLink(side, col::kOtherOrderId); });
  item(menu, "OpenOwn", "打开所选项网页地址-订单号(&T)",
       [this, side] { OpenLink(side, col::kOrderId); });

  popups_[side] = menu;
  QTableView* view = View(side);
  view->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(view, &QWidget::customContextMenuRequested, this,
          [menu, view](const QPoint& pos) { menu->popup(view->viewport()->mapToGlobal(pos)); });
}

void ListsController::Connect() {
  // Wraps a handler in Guarded. The header click and the currentIndexChanged hook below are
  // connected without it.
  auto on = [this](auto* sender, auto signal, auto handler) {
    connect(sender, signal, this, [this, handler] { w_.Guarded(handler); });
  };
  for (Side side : kBothSides) {
    QHeaderView* header = View(side)->horizontalHeader();
    header->setSectionsClickable(true);
    connect(header, &QHeaderView::sectionClicked, this,
            [this, side](int column) { ColumnClick(side, column); });
    on(w_.Panel(side).Keyword(), &QLineEdit::returnPressed, [this, side] { RefreshData(side); });
  }
  SidePanel& sold = w_.Panel(Side::Sold);
  on(sold.JoinBox(), &QCheckBox::clicked, [this] { RefreshData(Side::Sold); });
  on(sold.LinkModeBox(), &QComboBox::activated, [this] { UniqidChange(); });
  // The window also sets the box from the stored mode at start: the colours follow it.
  connect(sold.LinkModeBox(), &QComboBox::currentIndexChanged, this,
          [this] { Model(Side::Sold).setLinkMode(LinkMode()); });

  for (Side side : kBothSides) {
    SidePanel& panel = w_.Panel(side);
    const std::pair<SideAction, std::function<void()>> actions[] = {
        {SideAction::SelectAll, [this, side] { SelectAll(side); }},
        {SideAction::CheckAll, [this, side] { CheckedAll(side); }},
        {SideAction::UncheckAll, [this, side] { UnCheckedAll(side); }},
        {SideAction::CheckSelected, [this, side] { CheckedSelected(side); }},
        {SideAction::UncheckSelected, [this, side] { unCheckedSelected(side); }},
        {SideAction::MarkVirtual, [this] { MarkSelectedVirtualClick(); }},
        {SideAction::DeleteSelected, [this, side] { DeleteSelected(side); }},
        {SideAction::DeleteAll, [this, side] { DeleteAll(side); }},
    };
    for (const auto& [which, handler] : actions) {
      QAction* action = panel.Action(which);
      if (!action) continue;  // the bought side has no virtual-goods item
      on(action, &QAction::triggered, handler);
      action->setEnabled(true);
    }
    for (SideButton which : {SideButton::Refresh, SideButton::Search}) {
      // Refresh and Search both run the same reload of this side.
      on(panel.Button(which), &QToolButton::clicked, [this, side] { RefreshData(side); });
      panel.Button(which)->setEnabled(true);
    }
    // Select and Delete are enabled here but get no click connection in this method.
    panel.Button(SideButton::Select)->setEnabled(true);
    panel.Button(SideButton::Delete)->setEnabled(true);
  }
  QAction* remove86 = w_.Command(MenuCommand::Remove86Prefix);
  on(remove86, &QAction::triggered, [this] { Remove86PrefixClick(); });
  remove86->setEnabled(true);
}

ListsController* InstallLists(Workbench& workbench) {
  auto* lists = new ListsController(workbench);
  // The first load reads the bought list only when its side is shown, and then the sold list.
  workbench.AddSetupStep(SetupStep::LoadLists, [lists, &workbench] {
    if (workbench.IsBoughtSideShown()) lists->RefreshData(Side::Bought);
    lists->RefreshData(Side::Sold);
  });
  return lists;
}

}  // namespace dovecart
