/*
 * Builds one side of the order work area: a one-tab page holding a wrapping toolbar, a wrapping
 * filter row, the order table with its OrderListModel, and a total line. kNames supplies each
 * side's object names and captions, so the same code builds both the bought and the sold panel.
 * The build functions store the widgets they create in the member pointers and in the buttons_ and
 * actions_ arrays, indexed by the SideButton and SideAction enums. Widgets a side does not have
 * stay nullptr. Filter later reads the chosen statuses, dates, keyword and join box back from
 * these widgets as one SideFilter.
 */
#include "ui/SidePanel.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include "common/Side.h"
#include "common/Text.h"
#include "common/TradeStatus.h"
#include "lists/OrderListModel.h"
#include "ui/FlowLayout.h"
#include "ui/StatusWidgets.h"
#include "ui/UiHelpers.h"

namespace dovecart {
namespace {

// The fixed width of the sold side's quota label in the total line.
constexpr int kFlowPanelWidth = 221;
// Used both as the placeholder and as the tooltip of the keyword box.
const char* const kKeywordHint = "输入订单号、运单号码、收货人信息进行搜索";
// Indexed by link mode 0..4. The index is also stored as each item's data, and mode 0 keeps the
// join box hidden.
const char* const kLinkModes[] = {"不使用关联", "收货地址", "买卖订单号", "收货人+手机号",
                                  "收货人+手机号+电话"};

// The component names and captions that differ between the two sides.
struct SideNames {
  const char* panel;
  const char* pages;
  const char* sheet;
  const char* caption;
  const char* toolbar;
  const char* login;
  // The object name of the download button; downloadCaption below is its visible text.
  const char* download;
  const char* downloadCaption;
  const char* refresh;
  const char* select;
  const char* del;
  const char* import;
  const char* exportButton;
  const char* accounts;
  const char* accountsLabel;
  const char* menuPrefix;  // the drop-down items: _Src... / _Obj...
  const char* filter;
  // Joined with the codes 1..5 to name the status boxes, e.g. "_op" and 3 give "_op3".
  const char* statusPrefix;
  int checkedStatus;  // the status box checked at start
  const char* dealStart;
  const char* dealEnd;
  const char* keyword;
  const char* search;
  const char* listArea;
  const char* list;
  const char* total;
};

// The first entry carries the bought side's names and captions, the second the sold side's. They
// differ in checkedStatus as well: 1 on the bought side, 2 on the sold side.
constexpr PerSide<SideNames> kNames{{{
    {"_PanelSource",
     "RzPageControl1",
     "RzTabSheet1",
     "已买到的宝贝",
     "_SourceToolbar",
     "_LoginSource",
     "_GetOrders_Source",
     "下载订单(买)",
     "_RefreshSource",
     "_SelectSource",
     "_DeleteSource",
     "_ImportSource",
     "_export",
     "_Users_SRC",
     "淘宝账号(买):",
     "_Src",
     "PanelSourceFilter",
     "_op",
     1,
     "_dealtime_s",
     "_dealtime_e",
     "_SourceKeyword",
     "_SearchSource",
     "PanelSourceList",
     "_RzListViewSource",
     "_PanelSource_Total"},
    {"_PanelObject",
     "RzPageControl2",
     "RzTabSheet2",
     "已卖出的宝贝",
     "_ObjectToolbar",
     "_LoginObject",
     "_GetOrders_Object",
     "下载订单(卖)",
     "_RefeshObject",
     "_SelectObject",
     "_DeleteObject",
     "_ImportObject",
     "RzToolButton5",
     "_Users_OBJ",
     "淘宝账号(卖):",
     "_Obj",
     "PanelObjectFilter",
     "_obj_op",
     2,
     "_obj_dealtime_s",
     "_obj_dealtime_e",
     "_ObjectKeyword",
     "_SearchObject",
     "PanelObjectList",
     "_RzListViewObject",
     "_PanelObject_Total"},
}}};

// The item's object name is the full prefixed name, e.g. "_SrcSelectAll".
QAction* AddItem(QMenu* menu, const QString& name, const char* caption) {
  QAction* action = menu->addAction(QString::fromUtf8(caption));
  action->setObjectName(name);
  action->setEnabled(false);  // the feature that owns the command enables it
  return action;
}

// Disabled unless asked otherwise, like the menu items. It is flat until hovered and shows only
// its text.
QToolButton* ToolButton(const char* name, const char* caption, bool enabled = false) {
  auto* button = Named(new QToolButton, name);
  button->setText(QString::fromUtf8(caption));
  button->setAutoRaise(true);
  button->setToolButtonStyle(Qt::ToolButtonTextOnly);
  button->setEnabled(enabled);
  return button;
}

QDateEdit* DateEdit(const char* name) {
  // Starts on the day the panel is built and shows its date as yyyy-MM-dd with a calendar popup.
  auto* edit = Named(new QDateEdit(QDate::currentDate()), name);
  edit->setDisplayFormat("yyyy-MM-dd");
  edit->setCalendarPopup(true);
  return edit;
}

// Turns an enum value into its array slot. Both enums have 11 members, the same as the sizes of
// buttons_ and actions_, so each value has its own slot.
size_t At(SideButton b) {
  return static_cast<size_t>(b);
}
size_t At(SideAction a) {
  return static_cast<size_t>(a);
}

// A box of controls that a wrapping row keeps on one line. `spacing` -1: the style's.
QHBoxLayout* Group(FlowLayout* row, int spacing = 1) {
  // The group is a widget of its own, so the flow layout moves it as one item; its zero margins
  // keep a group's line as tight as the row.
  auto* group = new QWidget;
  auto* box = new QHBoxLayout(group);
  box->setContentsMargins(0, 0, 0, 0);
  if (spacing >= 0) box->setSpacing(spacing);
  row->addWidget(group);
  return box;
}

}  // namespace

// Builds from top to bottom: the tab, then the toolbar, the filter row, the list area and the
// total line.
SidePanel::SidePanel(Side side, QWidget* parent) : QWidget(parent), side_(side) {
  const SideNames& n = kNames[side_];
  setObjectName(n.panel);
  // Opaque: the browser panels behind it must not show through.
  setAutoFillBackground(true);
  auto* panelLayout = new QVBoxLayout(this);
  // Only the sold panel gets a 2-pixel top margin.
  panelLayout->setContentsMargins(0, IsSold() ? 2 : 0, 0, 0);

  auto* pages = Named(new QTabWidget, n.pages);
  auto* sheet = Named(new QWidget, n.sheet);
  pages->addTab(sheet, QString::fromUtf8(n.caption));
  pages->setDocumentMode(true);
  panelLayout->addWidget(pages);
  pages_ = pages;

  auto* rows = new QVBoxLayout(sheet);
  rows->setContentsMargins(2, 2, 2, 0);
  rows->setSpacing(2);
  rows->addWidget(BuildToolbar());
  rows->addWidget(BuildFilterRow());

  listArea_ = Named(new QWidget, n.listArea);
  auto* areaLayout = new QVBoxLayout(listArea_);
  areaLayout->setContentsMargins(0, 0, 0, 0);
  list_ = Named(new QTableView, n.list);
  // Clicks select whole rows, several at once with Shift or Ctrl, and the cells are never edited
  // in place.
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->verticalHeader()->hide();
  list_->verticalHeader()->setDefaultSectionSize(20);
  list_->horizontalHeader()->setHighlightSections(false);
  // The model is parented to the panel, so it lives as long as the panel does.
  model_ = new OrderListModel(side_, this);
  model_->SetUpView(list_);
  areaLayout->addWidget(list_);
  // Stretch 1: the list area takes all the height the toolbar, the filter row and the total line
  // leave.
  rows->addWidget(listArea_, 1);
  BuildTotalLine(rows);
}

bool SidePanel::IsSold() const {
  return side_ == Side::Sold;
}

QToolButton* SidePanel::Button(SideButton which) const {
  // Gives nullptr for a button this side never built, e.g. Send on the bought side, because the
  // array starts out all null.
  return buttons_[At(which)];
}

QAction* SidePanel::Action(SideAction which) const {
  // MarkVirtual gives nullptr on the bought side, whose menu lacks it.
  return actions_[At(which)];
}

QCheckBox* SidePanel::StatusBox(int code) const {
  // Codes index status_ directly, so slot 0 stays null; 0, 6 or a negative code gives nullptr.
  return code >= 1 && code <= 5 ? status_[static_cast<size_t>(code)] : nullptr;
}

SideFilter SidePanel::Filter() const {
  SideFilter f;
  for (int code = 1; code <= 5; ++code) {
    // Shifts codes 1..5 onto slots 0..4, e.g. code 3 goes to f.status[2].
    f.status[static_cast<size_t>(code - 1)] = StatusBox(code)->isChecked();
  }
  f.dateFrom = DateText(dealStart_);
  f.dateTo = DateText(dealEnd_);
  f.keyword = keyword_->text();
  // The bought side has no join box, so it always reads false there.
  f.joinOnly = join_ && join_->isChecked();
  return f;
}

QFrame* SidePanel::BuildToolbar() {
  const SideNames& n = kNames[side_];
  // "_Src" or "_Obj", put in front of every menu and item name built below.
  const QString prefix = QString::fromUtf8(n.menuPrefix);
  toolbar_ = Named(new QFrame, n.toolbar);
  toolbar_->setProperty("toolbar", true);
  // The toolbar wraps onto a second line where the window is too narrow for it (a small screen,
  // the link box and the API way's button shown): no control is ever off-screen.
  auto* row = new FlowLayout(toolbar_, 1, 1);
  row->setContentsMargins(2, 1, 2, 1);

  auto menu = [&](const char* name) {
    // Menus are parented to the panel, which owns them even though the tool buttons only point to
    // them.
    return Named(new QMenu(this), (prefix + name).toUtf8().constData());
  };
  auto item = [&](QMenu* m, SideAction which, const char* suffix, const char* caption) {
    // Stores the item in its SideAction slot so Action() can hand it out.
    actions_[At(which)] = AddItem(m, prefix + suffix, caption);
  };
  QMenu* selectMenu = menu("SelectMenu");
  item(selectMenu, SideAction::SelectAll, "SelectAll", "全选(&A)");
  selectMenu->addSeparator();
  item(selectMenu, SideAction::CheckAll, "CheckAll", "勾选所有(&Q)");
  item(selectMenu, SideAction::UncheckAll, "UncheckAll", "取消勾选所有");
  selectMenu->addSeparator();
  item(selectMenu, SideAction::CheckSelected, "CheckSelected", "选中勾选");
  item(selectMenu, SideAction::UncheckSelected, "UncheckSelected", "选中取消勾选");
  // Only the sold side gets this item; on the bought side its slot stays null.
  if (IsSold()) {
    selectMenu->addSeparator();
    item(selectMenu, SideAction::MarkVirtual, "Virtual", "选中临时设为[虚拟物品](&W)");
  }
  QMenu* deleteMenu = menu("DeleteMenu");
  item(deleteMenu, SideAction::DeleteSelected, "DeleteSelected", "删除选中项(&D)");
  deleteMenu->addSeparator();
  item(deleteMenu, SideAction::DeleteAll, "DeleteAll", "删除所有");
  QMenu* importMenu = menu("ImportMenu");
  item(importMenu, SideAction::Import, "Import", "导入(&I)...");
  importMenu->addSeparator();
  item(importMenu, SideAction::ImportAppend, "ImportAppend", "导入(追加)...");
  importMenu->addSeparator();
  item(importMenu, SideAction::Template, "Template", "下载导入文件样式模版...");

  // Stores the button in its SideButton slot, so Button() can hand it out.
  auto button = [&](SideButton which, const char* name, const char* caption, bool enabled = false) {
    QToolButton* b = ToolButton(name, caption, enabled);
    buttons_[At(which)] = b;
    return b;
  };
  auto dropDown = [&](SideButton which, const char* name, const char* caption, QMenu* m) {
    QToolButton* b = button(which, name, caption);
    b->setMenu(m);
    // InstantPopup: a click opens the menu at once; the button has no action of its own.
    b->setPopupMode(QToolButton::InstantPopup);
    return b;
  };
  auto separator = [&] {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    row->addWidget(line);
  };
  accounts_ = Named(new QComboBox, n.accounts);
  accounts_->setMinimumWidth(120);
  // As wide as the names need, up to a limit: a longer name is cut in the box (its list shows it
  // whole) rather than pushing the toolbar wider.
  accounts_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  accounts_->setMaximumWidth(240);

  // Controls that belong together wrap together.
  QHBoxLayout* commands = Group(row);
  // Login, Download and Send stay together when the toolbar wraps.
  commands->addWidget(button(SideButton::Login, n.login, "登录"));
  commands->addWidget(button(SideButton::Download, n.download, n.downloadCaption));
  // The sold side alone gets the batch shipping button.
  if (IsSold()) commands->addWidget(button(SideButton::Send, "_Send", "开始批量发货"));
  separator();
  QHBoxLayout* listCommands = Group(row);
  listCommands->addWidget(button(SideButton::Refresh, n.refresh, "刷新"));
  listCommands->addWidget(dropDown(SideButton::Select, n.select, "选择", selectMenu));
  listCommands->addWidget(dropDown(SideButton::Delete, n.del, "删除", deleteMenu));
  listCommands->addWidget(dropDown(SideButton::Import, n.import, "导入", importMenu));
  listCommands->addWidget(button(SideButton::Export, n.exportButton, "导出"));
  separator();
  if (IsSold()) {
    QHBoxLayout* link = Group(row);
    link->addWidget(PlainLabel(" 关联值: "));
    linkMode_ = Named(new QComboBox, "_Uniqid");
    for (int mode = 0; mode < 5; ++mode) {
      // The mode's number is kept as the item's data, the same as its index.
      linkMode_->addItem(QString::fromUtf8(kLinkModes[mode]), mode);
    }
    link->addWidget(linkMode_);
    join_ = Named(new QCheckBox("仅显关联"), "_Join");
    // Hidden until a mode other than the first is chosen (see the connection below).
    join_->hide();
    link->addWidget(join_);
    QToolButton* paid = button(SideButton::DownloadPaid, "_downtrades", "下载买家已付款订单");
    // Hidden here, and added to the row directly, outside the link group.
    paid->hide();
    row->addWidget(paid);
    // "仅显关联" shows for every mode but the first.
    connect(linkMode_, &QComboBox::currentIndexChanged, join_,
            [this](int index) { join_->setVisible(index != 0); });
  } else {
    // The one toolbar button that starts enabled.
    row->addWidget(button(SideButton::HideSide, "_HideSource", "隐藏当前面板", true));
  }
  separator();
  QHBoxLayout* account = Group(row);
  account->addWidget(PlainLabel(QString::fromUtf8(n.accountsLabel)));
  account->addWidget(accounts_);
  if (IsSold()) {
    // Sold side only; it sits in the same group as the account box.
    ignoreError_ = Named(new QCheckBox("忽略发货错误"), "_IgnoreError");
    account->addSpacing(4);
    account->addWidget(ignoreError_);
  }
  return toolbar_;
}

QWidget* SidePanel::BuildFilterRow() {
  const SideNames& n = kNames[side_];
  auto* filter = Named(new QWidget, n.filter);
  // Wraps like the toolbar: the search box and its button go to a line of their own rather than
  // off the window's edge.
  auto* row = new FlowLayout(filter, 16, 2);
  row->setContentsMargins(4, 0, 4, 0);
  // -1 keeps the style's own spacing in these groups.
  QHBoxLayout* statuses = Group(row, -1);
  statuses->addWidget(PlainLabel("交易状态:"));
  for (int code = 1; code <= 5; ++code) {
    // The object name, e.g. "_obj_op2" for code 2 on the sold side.
    const std::string name = n.statusPrefix + std::to_string(code);
    auto* box =
        Named(new QCheckBox(QString::fromStdString(TradeStatus_To_Str(code))), name.c_str());
    status_[static_cast<size_t>(code)] = box;
    statuses->addWidget(box);
  }
  // Exactly one status box starts checked: code 1 on the bought side, code 2 on the sold side.
  StatusBox(n.checkedStatus)->setChecked(true);
  QHBoxLayout* dates = Group(row, -1);
  dates->addWidget(PlainLabel("成交时间:"));
  dealStart_ = DateEdit(n.dealStart);
  dealEnd_ = DateEdit(n.dealEnd);
  dates->addWidget(dealStart_);
  dates->addWidget(PlainLabel("至"));
  dates->addWidget(dealEnd_);
  QHBoxLayout* search = Group(row, -1);
  // The search box takes what its line leaves over.
  search->parentWidget()->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  keyword_ = Named(new QLineEdit, n.keyword);
  keyword_->setPlaceholderText(kKeywordHint);
  keyword_->setToolTip(kKeywordHint);
  keyword_->setMinimumWidth(120);
  // Stretch 1 inside the group hands the extra width to the box, not to the button.
  search->addWidget(keyword_, 1);
  QToolButton* searchButton = ToolButton(n.search, "搜索");
  // Stored by hand: the button lambda belongs to BuildToolbar, so it is not available here.
  buttons_[At(SideButton::Search)] = searchButton;
  search->addWidget(searchButton);
  return filter;
}

void SidePanel::BuildTotalLine(QVBoxLayout* rows) {
  // Starts with the text TotalLineText gives for 0.
  total_ = Named(PlainLabel(QString::fromStdString(TotalLineText(0))), kNames[side_].total);
  total_->setFrameShape(QFrame::StyledPanel);
  total_->setMinimumHeight(22);
  total_->setIndent(4);
  rows->addWidget(total_);
  if (!IsSold()) return;
  // The sold total line also carries the page-source box and the quota panel, at its right.
  auto* line = new QHBoxLayout(total_);
  line->setContentsMargins(0, 0, 0, 0);
  line->addStretch(1);
  pageSource_ = Named(new QCheckBox("调试时,显示源代码"), "_DebugDetail");
  // Both widgets are added hidden.
  pageSource_->hide();
  line->addWidget(pageSource_);
  // Shows "Loading..." until some other text is set.
  quota_ = Named(new ClickLabel("Loading..."), "_PanelFlow");
  quota_->setFixedWidth(kFlowPanelWidth);
  quota_->setAlignment(Qt::AlignCenter);
  quota_->setStyleSheet(
      "QLabel { background: rgb(255,251,240); color: rgb(255,0,0);"
      " border: 1px solid rgb(255,0,0); }");
  quota_->hide();
  line->addWidget(quota_);
}

void SidePanel::SetTabCaption(const QString& caption) {
  // The page has one tab only, so index 0 is always it.
  pages_->setTabText(0, caption);
}

}  // namespace dovecart
