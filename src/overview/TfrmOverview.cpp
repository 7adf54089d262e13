/*
 * Shows the overview dialog, with three tabs for shipping deadlines, suppliers and daily margin,
 * each a chart above a table. It also installs the menu command and the timer behind the status
 * line's deadline notice. TfrmOverview takes its range, promise hours and link mode from its own
 * controls and the sold panel, reads each tab through a Load function into data_, and draws it
 * with a Show method. FunctionTableModel asks a callback for every cell, and those callbacks read
 * data_, so data_ must stay valid while a model is shown. RefreshData marks every tab stale,
 * always reads the deadlines first and loads the other tabs when they become visible.
 */
#include "overview/TfrmOverview.h"

#include <QAction>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHorizontalBarSeries>
#include <QItemSelection>
#include <QLabel>
#include <QLineSeries>
#include <QPixmap>
#include <QPushButton>
#include <QSaveFile>
#include <QSpinBox>
#include <QSplitter>
#include <QStackedBarSeries>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "common/Csv.h"
#include "couriers/Couriers.h"
#include "lists/ListRow.h"
#include "lists/ListStatements.h"
#include "lists/OrderListModel.h"
#include "store/Config.h"
#include "store/Database.h"
#include "ui/Prompter.h"
#include "ui/SidePanel.h"
#include "ui/UiHelpers.h"
#include "ui/Workbench.h"

namespace dovecart {

namespace {

const QString kCaption = QStringLiteral("提示");
// Ten minutes between checks of the status line's deadline notice.
constexpr int kDeadlineCheckMs = 10 * 60 * 1000;
constexpr int kMaxChartSuppliers = 15;  // more bars than this are no longer readable
const QColor kLate(220, 50, 50);
const QColor kNearlyLate(230, 120, 0);
const QColor kBars(70, 130, 180);
const QColor kUnlinked(190, 190, 190);
const QColor kMarginLine(200, 60, 20);

const QStringList kDeadlineHeaders = {"订单号(卖)", "收货人",   "成交日期",  "剩余时间(小时)",
                                      "订单号(买)", "卖家昵称", "供应商发货"};
const QStringList kSupplierHeaders = {"卖家昵称",      "订单数",       "发货时间中位数(小时)",
                                      "90%分位(小时)", "超时发货比例", "未发货",
                                      "需催发"};
const QStringList kMarginHeaders = {"日期",   "已关联", "未关联", "金额不全",
                                    "销售额", "进货额", "毛利"};

// Uses an en dash rather than "<" in the middle caption, because the chart reads its labels as
// rich text.
QString BucketCaption(DeadlineBucket b) {
  switch (b) {
    // Chart labels are read as rich text: no "<" in them.
    case DeadlineBucket::Under6h:
      return QStringLiteral("6 小时内");
    case DeadlineBucket::Under24h:
      return QStringLiteral("6–24 小时");
    case DeadlineBucket::Later:
      return QStringLiteral("24 小时以上");
    case DeadlineBucket::Late:
      return QStringLiteral("已超时");
  }
  return {};
}

QDateEdit* DateEdit(const char* name) {
  auto* edit = Named(new QDateEdit, name);
  edit->setCalendarPopup(true);
  edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
  // Each change reads the whole range again: only a finished date counts.
  edit->setKeyboardTracking(false);
  return edit;
}

QPushButton* Button(const char* name, const QString& caption) {
  auto* button = Named(new QPushButton(caption), name);
  // Keeps the button from turning into the dialog's default button when it takes focus.
  button->setAutoDefault(false);
  return button;
}

// A new chart for the view; the view gives up the old one without deleting it.
QChart* FreshChart(QChartView* view, const QString& title) {
  // The old chart is deleted only after the new one is set, so the view never points at a deleted
  // chart.
  auto* chart = new QChart;
  chart->setTitle(title);
  chart->setAnimationOptions(QChart::NoAnimation);
  chart->setMargins(QMargins(4, 4, 4, 4));
  QChart* old = view->chart();
  view->setChart(chart);
  delete old;
  return chart;
}

// A value axis from 0 (or the lowest value) with room above the highest bar for its label.
QValueAxis* CountAxis(double highest, const QString& title) {
  // Leaves 15% headroom above the highest bar for its label, with a top of at least 1. For
  // example, a highest bar of 20 gives a top of 23 before applyNiceNumbers rounds the range; a
  // highest value of 0 gives 0 to 1.
  auto* axis = new QValueAxis;
  axis->setRange(0, std::max(1.0, highest * 1.15));
  axis->applyNiceNumbers();
  axis->setLabelFormat(QStringLiteral("%d"));
  axis->setTitleText(title);
  return axis;
}

// Only the alignment role gets a value; every other role gets an empty QVariant, so a cell
// function can hand any leftover role to this.
QVariant Aligned(int role, bool right) {
  if (role != Qt::TextAlignmentRole) return {};
  return QVariant(static_cast<int>(Qt::AlignVCenter | (right ? Qt::AlignRight : Qt::AlignLeft)));
}

}  // namespace

QString DeadlineNotice(int count) {
  return QStringLiteral("%1 单即将超过承诺发货时间").arg(count);
}

// --- FunctionTableModel ----------------------------------------------------------------------

FunctionTableModel::FunctionTableModel(QStringList headers, QObject* parent)
    : QAbstractTableModel(parent), headers_(std::move(headers)) {}

// The row count and the cell function are swapped between beginResetModel and endResetModel, so
// attached views drop their old indexes before the new callback is used.
void FunctionTableModel::Reset(int rows, CellFunction cell) {
  beginResetModel();
  rows_ = rows;
  cell_ = std::move(cell);
  endResetModel();
}

int FunctionTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : rows_;
}

int FunctionTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(headers_.size());
}

QVariant FunctionTableModel::data(const QModelIndex& index, int role) const {
  // Rows beyond the current count, or a model without a callback, give an empty value instead of
  // calling the function.
  if (!index.isValid() || !cell_ || index.row() >= rows_) return {};
  return cell_(index.row(), index.column(), role);
}

QVariant FunctionTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Only the horizontal display text comes from headers_; everything else falls back to the base
  // class.
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
      section < headers_.size()) {
    return headers_[section];
  }
  return QAbstractTableModel::headerData(section, orientation, role);
}

// --- TfrmOverview --------------------------------------------------------------------------

TfrmOverview::TfrmOverview(Workbench& workbench) : QDialog(workbench.Window()), w_(workbench) {
  setObjectName("TfrmOverview");
  setWindowTitle(QStringLiteral("经营概览"));
  setModal(false);
  resize(1024, 690);

  from_ = DateEdit("_OverviewFrom");
  to_ = DateEdit("_OverviewTo");
  promise_ = Named(new QSpinBox, "_PromiseHours");
  promise_->setRange(1, 720);
  promise_->setSuffix(QStringLiteral(" 小时"));
  promise_->setKeyboardTracking(false);
  QPushButton* refresh = Button("_OverviewRefresh", QStringLiteral("刷新"));
  scopeLabel_ = Named(PlainLabel(QString()), "_OverviewScope");
  scopeLabel_->setStyleSheet(QStringLiteral("color: rgb(0,0,128);"));

  auto* filters = new QHBoxLayout;
  filters->addWidget(new QLabel(QStringLiteral("成交时间:")));
  filters->addWidget(from_);
  filters->addWidget(new QLabel(QStringLiteral("至")));
  filters->addWidget(to_);
  filters->addSpacing(12);
  filters->addWidget(new QLabel(QStringLiteral("承诺发货时间:")));
  filters->addWidget(promise_);
  filters->addWidget(refresh);
  filters->addSpacing(12);
  filters->addWidget(scopeLabel_, 1);

  tabs_ = Named(new QTabWidget, "_OverviewTabs");
  // The models are indexed by the Tab values, the same as charts_, lists_ and totals_.
  models_[0] = new FunctionTableModel(kDeadlineHeaders, this);
  models_[1] = new FunctionTableModel(kSupplierHeaders, this);
  models_[2] = new FunctionTableModel(kMarginHeaders, this);
  tabs_->addTab(BuildTab(Tab::Deadlines, "_DeadlineChart", "_DeadlineList", "_DeadlineTotal",
                         "_DeadlineExportImage", "_DeadlineExportCsv", models_[0]),
                QStringLiteral("发货时效"));
  tabs_->addTab(BuildTab(Tab::Suppliers, "_SupplierChart", "_SupplierList", "_SupplierTotal",
                         "_SupplierExportImage", "_SupplierExportCsv", models_[1]),
                QStringLiteral("供应商"));
  tabs_->addTab(BuildTab(Tab::Margin, "_MarginChart", "_MarginList", "_MarginTotal",
                         "_MarginExportImage", "_MarginExportCsv", models_[2]),
                QStringLiteral("毛利"));

  auto* column = new QVBoxLayout(this);
  column->addLayout(filters);
  column->addWidget(tabs_, 1);
  // The tabs, not the first date, take the focus when the window opens.
  tabs_->setFocus();

  // Every slot runs its work through Guarded, so an exception such as the rethrown StatementError
  // from LoadTab is handled there.
  connect(refresh, &QPushButton::clicked, this, [this] { w_.Guarded([this] { RefreshData(); }); });
  for (QDateEdit* edit : {from_, to_}) {
    // Date changes reload only while the window is visible. ResetRange also blocks these signals
    // while it sets the dates.
    connect(edit, &QDateEdit::dateChanged, this, [this] {
      if (isVisible()) w_.Guarded([this] { RefreshData(); });
    });
  }
  connect(promise_, &QSpinBox::valueChanged, this,
          [this] { w_.Guarded([this] { PromiseEdited(); }); });
  connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
    // Switching to a tab reloads it only if it is stale and the window is visible; otherwise the
    // tab keeps its last figures.
    if (index >= 0 && index < 3 && stale_[index] && isVisible()) {
      w_.Guarded([this, index] { LoadTab(static_cast<Tab>(index)); });
    }
  });
  // Only the deadline list reacts to a double-click. lists_[0] is set by BuildTab above, so this
  // connection must come after it.
  connect(lists_[0], &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
    w_.Guarded([this, index] { SelectInSoldList(index.row()); });
  });
}

QWidget* TfrmOverview::BuildTab(Tab tab, const char* chartName, const char* listName,
                                const char* totalName, const char* imageName, const char* csvName,
                                FunctionTableModel* model) {
  // The tab's number serves as the index into charts_, lists_ and totals_.
  const int i = static_cast<int>(tab);
  charts_[i] = Named(new QChartView, chartName);
  charts_[i]->setRenderHint(QPainter::Antialiasing);
  charts_[i]->setMinimumHeight(200);
  lists_[i] = Named(new QTableView, listName);
  lists_[i]->setModel(model);
  lists_[i]->setSelectionBehavior(QAbstractItemView::SelectRows);
  lists_[i]->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lists_[i]->verticalHeader()->hide();
  lists_[i]->verticalHeader()->setDefaultSectionSize(22);
  // The deadline list's texts differ in length; the figures of the others share the width.
  if (tab == Tab::Deadlines) {
    lists_[i]->horizontalHeader()->setStretchLastSection(true);
    // Widths from the first rows: measuring thousands of late orders would hold up the window.
    lists_[i]->horizontalHeader()->setResizeContentsPrecision(200);
  } else {
    lists_[i]->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  }
  lists_[i]->setAlternatingRowColors(true);
  totals_[i] = Named(PlainLabel(QString()), totalName);
  QPushButton* image = Button(imageName, QStringLiteral("导出图片..."));
  QPushButton* csv = Button(csvName, QStringLiteral("导出CSV..."));
  connect(image, &QPushButton::clicked, this,
          [this, tab] { w_.Guarded([this, tab] { ExportImage(tab); }); });
  connect(csv, &QPushButton::clicked, this,
          [this, tab] { w_.Guarded([this, tab] { ExportCsv(tab); }); });

  auto* split = new QSplitter(Qt::Vertical);
  split->setChildrenCollapsible(false);
  split->addWidget(charts_[i]);
  split->addWidget(lists_[i]);
  split->setStretchFactor(0, 3);
  split->setStretchFactor(1, 2);
  split->setSizes({380, 220});
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(totals_[i], 1);
  buttons->addWidget(image);
  buttons->addWidget(csv);
  auto* page = new QWidget;
  auto* rows = new QVBoxLayout(page);
  rows->addWidget(split, 1);
  rows->addLayout(buttons);
  return page;
}

void TfrmOverview::ResetRange() {
  const SideFilter sold = w_.Panel(Side::Sold).Filter();
  const QDate today = QDate::currentDate();
  const QDate from = QDate::fromString(sold.dateFrom, QStringLiteral("yyyy-MM-dd"));
  const QDate to = QDate::fromString(sold.dateTo, QStringLiteral("yyyy-MM-dd"));
  // Blocking the signals keeps these settings from triggering a refresh, or from writing the
  // promise setting back through PromiseEdited.
  const QSignalBlocker blockFrom(from_);
  const QSignalBlocker blockTo(to_);
  const QSignalBlocker blockPromise(promise_);
  // Falls back to today for any end of the sold panel's filter that is not a valid yyyy-MM-dd
  // date.
  from_->setDate(from.isValid() ? from : today);
  to_->setDate(to.isValid() ? to : today);
  // The stored setting is clamped to the spin box range of 1 to 720 hours before it is shown.
  promiseHours_ =
      std::clamp(GetInt(w_.db(), Setting::PromiseHours), promise_->minimum(), promise_->maximum());
  promise_->setValue(promiseHours_);
}

OverviewScope TfrmOverview::Scope() const {
  OverviewScope scope;
  scope.sellerNick = w_.Login().Nick_OBJ;
  scope.buyerNick = w_.Login().Nick_SRC;
  scope.dateFrom = S(DateText(from_));
  scope.dateTo = S(DateText(to_));
  const QComboBox* mode = w_.Panel(Side::Sold).LinkModeBox();
  // With no item selected the link mode is 0; otherwise the item's data is clamped to 0 to 4.
  const int i = mode->currentIndex();
  scope.linkMode = i < 0 ? 0 : std::clamp(mode->itemData(i).toInt(), 0, 4);
  return scope;
}

void TfrmOverview::RefreshData() {
  scope_ = Scope();
  promiseHours_ = promise_->value();
  // A single time point, taken here and reused by every tab loaded later, keeps the remaining
  // hours consistent across tabs until the next refresh.
  nowEpoch_ = QDateTime::currentSecsSinceEpoch();
  const QComboBox* mode = w_.Panel(Side::Sold).LinkModeBox();
  scopeLabel_->setText(QStringLiteral("卖家账号: %1    买家账号: %2    关联值: %3")
                           .arg(Q(scope_.sellerNick), Q(scope_.buyerNick), mode->currentText()));
  // Every tab is marked stale first; LoadTab clears the flag only for a tab it reads successfully.
  for (bool& stale : stale_) stale = true;
  // The suppliers' orders to chase come from the deadlines: those are read whatever the tab.
  LoadTab(Tab::Deadlines);
  // The current index is cast straight to Tab, which relies on the tabs being added in the Tab
  // order.
  const auto shown = static_cast<Tab>(tabs_->currentIndex());
  if (shown != Tab::Deadlines) LoadTab(shown);
}

void TfrmOverview::LoadTab(Tab tab) {
  try {
    switch (tab) {
      case Tab::Deadlines:
        data_.deadlines = LoadDeadlines(w_.db(), scope_, promiseHours_, nowEpoch_, clock_);
        ShowDeadlines();
        break;
      case Tab::Suppliers:
        data_.suppliers = LoadSuppliers(w_.db(), scope_, promiseHours_, clock_, data_.deadlines);
        ShowSuppliers();
        break;
      case Tab::Margin:
        data_.margin = LoadMargin(w_.db(), scope_);
        ShowMargin();
        break;
    }
    stale_[static_cast<int>(tab)] = false;
  } catch (const StatementError& e) {
    // A range without dates: the views show nothing, the memo has the statement.
    w_.AddDebugLine("ERR:" + e.partial().Rendered(), true);
    // Every view is emptied, not just the failing one, so no tab shows figures from an earlier
    // range. The error is then rethrown for Guarded to handle, and the tab stays stale.
    data_ = OverviewData();
    ShowDeadlines();
    ShowSuppliers();
    ShowMargin();
    throw;
  }
}

void TfrmOverview::ShowDeadlines() {
  const DeadlineSummary& d = data_.deadlines;
  QChart* chart = FreshChart(
      charts_[0], QStringLiteral("待发货订单距承诺发货时间 (%1 小时)").arg(promiseHours_));
  auto* set = new QBarSet(QStringLiteral("订单数"));
  QStringList categories;
  int highest = 0;
  // Collects one bar and one caption per bucket, in the order of kDeadlineBuckets, and tracks the
  // tallest bar for the axis.
  for (DeadlineBucket b : kDeadlineBuckets) {
    *set << d.Count(b);
    categories << BucketCaption(b);
    highest = std::max(highest, d.Count(b));
  }
  set->setColor(kBars);
  set->setLabelColor(Qt::black);
  // The late orders' bar in red.
  set->setSelectedColor(kLate);
  // Selects the bar whose index is the Late bucket's enum value, so that bar is drawn in the
  // selected color.
  set->selectBar(static_cast<int>(DeadlineBucket::Late));
  auto* series = new QBarSeries;
  series->append(set);
  series->setLabelsVisible(true);
  series->setLabelsPosition(QAbstractBarSeries::LabelsOutsideEnd);
  chart->addSeries(series);
  auto* x = new QBarCategoryAxis;
  x->append(categories);
  chart->addAxis(x, Qt::AlignBottom);
  series->attachAxis(x);
  QValueAxis* y = CountAxis(highest, QString());
  chart->addAxis(y, Qt::AlignLeft);
  series->attachAxis(y);
  chart->legend()->hide();

  models_[0]->Reset(static_cast<int>(d.urgent.size()), [this](int row, int column, int role) {
    const DeadlineRow& r = data_.deadlines.urgent[static_cast<std::size_t>(row)];
    // The supplier column turns red when the supplier is still pending; otherwise the whole row is
    // red for a late order and orange for one that is nearly late.
    if (role == Qt::ForegroundRole) {
      if (column == 6 && r.SupplierPending()) return QVariant(QBrush(kLate));
      return QVariant(QBrush(r.bucket == DeadlineBucket::Late ? kLate : kNearlyLate));
    }
    // Only the hours column is aligned to the right.
    if (role != Qt::DisplayRole) return Aligned(role, column == 3);
    switch (column) {
      case 0:
        return QVariant(Q(r.order.orderId));
      case 1:
        return QVariant(Q(r.order.receiver));
      case 2:
        return QVariant(Q(r.order.dealtime));
      case 3:
        return QVariant(Q(HoursText(r.hoursLeft)));
      case 4:
        return QVariant(Q(LinkedOrdersText(r.order)));
      case 5:
        return QVariant(Q(LinkedSuppliersText(r.order)));
      case 6:
        return QVariant(Q(SupplierShippedText(r.order)));
      default:
        return QVariant();
    }
  });
  // Column widths are measured only after the model reset, so they reflect the new rows.
  lists_[0]->resizeColumnsToContents();
  int waiting = 0;
  // The headline total adds up every bucket's count, not only the urgent rows that the list shows.
  for (int c : d.counts) waiting += c;
  QString total =
      QStringLiteral(
          "待发货 %1 单: 已超时 %2 单, 6 小时内 %3 单, 6–24 小时 %4 单, 24 小时以上 %5 单")
          .arg(waiting)
          .arg(d.Count(DeadlineBucket::Late))
          .arg(d.Count(DeadlineBucket::Under6h))
          .arg(d.Count(DeadlineBucket::Under24h))
          .arg(d.Count(DeadlineBucket::Later));
  // Orders without a deal time appear in the text only when there are some.
  if (d.undated > 0) total += QStringLiteral(", 无成交时间 %1 单").arg(d.undated);
  totals_[0]->setText(total + QStringLiteral(" (双击一行在已卖出的宝贝中选中该订单)"));
}

void TfrmOverview::ShowSuppliers() {
  const std::vector<SupplierStats>& suppliers = data_.suppliers;
  QChart* chart = FreshChart(charts_[1], QStringLiteral("供应商发货时间中位数 (小时, 最慢的在上)"));
  // The slowest with a median; a horizontal chart draws its first category at the bottom.
  std::vector<const SupplierStats*> shown;
  for (const SupplierStats& s : suppliers) {
    // Takes at most the first 15 suppliers that have a median, in the order the summary gives
    // them. The order is then reversed so that the first of them is drawn at the top.
    if (s.medianHours && static_cast<int>(shown.size()) < kMaxChartSuppliers) shown.push_back(&s);
  }
  std::reverse(shown.begin(), shown.end());
  auto* set = new QBarSet(QStringLiteral("发货时间中位数(小时)"));
  QStringList categories;
  double highest = 0;
  for (const SupplierStats* s : shown) {
    // Rounds to one decimal so the bar label matches the table. For example, 5.46 hours becomes
    // 5.5.
    const double hours = std::round(*s->medianHours * 10) / 10;
    *set << hours;
    // Chart labels are read as rich text: a shop's nick is written in as the text it is.
    categories << Q(SupplierName(s->supplier)).toHtmlEscaped();
    highest = std::max(highest, hours);
  }
  set->setColor(kBars);
  set->setLabelColor(Qt::black);
  auto* series = new QHorizontalBarSeries;
  series->append(set);
  series->setLabelsVisible(true);
  series->setLabelsPosition(QAbstractBarSeries::LabelsOutsideEnd);
  chart->addSeries(series);
  auto* names = new QBarCategoryAxis;
  names->append(categories);
  chart->addAxis(names, Qt::AlignLeft);
  series->attachAxis(names);
  auto* hours = new QValueAxis;
  // The top of the axis also leaves room for the promise hours. For example, with a promise of 48
  // and a slowest median of 30, the top is max(1, 34.5, 50.4) = 50.4 before rounding.
  hours->setRange(0, std::max({1.0, highest * 1.15, static_cast<double>(promiseHours_) * 1.05}));
  hours->applyNiceNumbers();
  hours->setLabelFormat(QStringLiteral("%.0f"));
  hours->setTitleText(QStringLiteral("小时"));
  chart->addAxis(hours, Qt::AlignBottom);
  series->attachAxis(hours);
  chart->legend()->hide();

  models_[1]->Reset(static_cast<int>(suppliers.size()), [this](int row, int column, int role) {
    const SupplierStats& s = data_.suppliers[static_cast<std::size_t>(row)];
    if (role == Qt::ForegroundRole) {
      // A median above the promise hours turns the median cell red, and any order to chase turns
      // the chase cell red.
      const bool slow = s.medianHours && *s.medianHours > promiseHours_;
      if ((column == 2 && slow) || (column == 6 && s.toChase > 0)) return QVariant(QBrush(kLate));
      return QVariant();
    }
    if (role != Qt::DisplayRole) return Aligned(role, column > 0);
    switch (column) {
      case 0:
        return QVariant(Q(SupplierName(s.supplier)));
      case 1:
        return QVariant(s.orders);
      case 2:
        return QVariant(s.medianHours ? Q(HoursText(*s.medianHours)) : QString());
      case 3:
        return QVariant(s.p90Hours ? Q(HoursText(*s.p90Hours)) : QString());
      case 4:
        return QVariant(Q(ShareText(s.LateShare())));
      case 5:
        return QVariant(s.unshipped);
      case 6:
        return QVariant(s.toChase);
      default:
        return QVariant();
    }
  });
  int orders = 0;
  int chase = 0;
  for (const SupplierStats& s : suppliers) {
    orders += s.orders;
    chase += s.toChase;
  }
  totals_[1]->setText(
      QStringLiteral("供应商 %1 家, 订单 %2 单; 需催发 %3 单 (待发货订单即将超时而供应商未发货)")
          .arg(suppliers.size())
          .arg(orders)
          .arg(chase));
}

void TfrmOverview::ShowMargin() {
  const MarginSummary& m = data_.margin;
  QChart* chart = FreshChart(charts_[2], QStringLiteral("每日毛利与订单数"));
  auto* linked = new QBarSet(QStringLiteral("已关联订单"));
  auto* unlinked = new QBarSet(QStringLiteral("未关联订单"));
  auto* margin = new QLineSeries;
  margin->setName(QStringLiteral("毛利(元)"));
  QStringList categories;
  int most = 0;
  // Starting low and high at 0 keeps zero inside the money axis, whatever the margins are.
  double low = 0;
  double high = 0;
  for (std::size_t i = 0; i < m.days.size(); ++i) {
    const MarginDay& d = m.days[i];
    *linked << d.linked;
    *unlinked << d.unlinked;
    margin->append(static_cast<double>(i), d.Margin());
    // mid(5) drops the year from "yyyy-mm-dd" and leaves "mm-dd".
    categories << Q(d.day).mid(5);
    most = std::max(most, d.Orders());
    low = std::min(low, d.Margin());
    high = std::max(high, d.Margin());
  }
  linked->setColor(kBars);
  unlinked->setColor(kUnlinked);
  auto* bars = new QStackedBarSeries;
  bars->append(linked);
  bars->append(unlinked);
  chart->addSeries(bars);
  margin->setColor(kMarginLine);
  QPen pen = margin->pen();
  pen.setWidth(3);
  margin->setPen(pen);
  margin->setPointsVisible(true);
  chart->addSeries(margin);
  auto* days = new QBarCategoryAxis;
  days->append(categories);
  // The day labels are tilted once there are more than 14 of them.
  if (categories.size() > 14) days->setLabelsAngle(-60);
  chart->addAxis(days, Qt::AlignBottom);
  bars->attachAxis(days);
  margin->attachAxis(days);
  QValueAxis* counts = CountAxis(most, QStringLiteral("订单数"));
  chart->addAxis(counts, Qt::AlignLeft);
  bars->attachAxis(counts);
  auto* money = new QValueAxis;
  const double span = std::max(1.0, high - low);
  // Pads the money range by 10% of its span on each end that needs it. For example, margins from
  // -50 to 200 give a span of 250 and a range from -75 to 225; margins from 100 to 300 give 0 to
  // 330.
  money->setRange(low < 0 ? low - span * 0.1 : 0, high + span * 0.1);
  money->applyNiceNumbers();
  money->setLabelFormat(QStringLiteral("%.0f"));
  money->setTitleText(QStringLiteral("毛利(元)"));
  chart->addAxis(money, Qt::AlignRight);
  margin->attachAxis(money);
  chart->legend()->setAlignment(Qt::AlignBottom);

  const int rows = static_cast<int>(m.days.size());
  // The extra bold total row is added only when there is at least one day, so an empty range shows
  // an empty table.
  models_[2]->Reset(rows + (rows > 0 ? 1 : 0), [this](int row, int column, int role) {
    const MarginSummary& sum = data_.margin;
    // Any row past the last day is the total row, which is computed from sum.Total() on each call.
    const bool total = row >= static_cast<int>(sum.days.size());
    const MarginDay d = total ? sum.Total() : sum.days[static_cast<std::size_t>(row)];
    if (role == Qt::FontRole && total) {
      QFont bold;
      bold.setBold(true);
      return QVariant(bold);
    }
    if (role == Qt::ForegroundRole) {
      return column == 6 && d.Margin() < 0 ? QVariant(QBrush(kLate)) : QVariant();
    }
    if (role != Qt::DisplayRole) return Aligned(role, column > 0);
    switch (column) {
      case 0:
        return QVariant(total ? QStringLiteral("合计") : Q(d.day));
      case 1:
        return QVariant(d.linked);
      case 2:
        return QVariant(d.unlinked);
      case 3:
        return QVariant(d.incomplete);
      case 4:
        return QVariant(Q(MoneyText(d.revenue)));
      case 5:
        return QVariant(Q(MoneyText(d.cost)));
      case 6:
        return QVariant(Q(MoneyText(d.Margin())));
      default:
        return QVariant();
    }
  });
  const MarginDay t = m.Total();
  QString text;
  if (scope_.linkMode == 0) {
    text = QStringLiteral(
        "关联值为\"不使用关联\": 没有关联的订单, 毛利无从计算. 请在已卖出的宝贝中选择关联值.");
  } else {
    text = QStringLiteral("毛利合计 %1 元 (已关联 %2 单; 未关联 %3 单未计入)")
               .arg(Q(MoneyText(t.Margin())))
               .arg(t.linked - t.incomplete)
               .arg(t.unlinked);
    if (t.incomplete > 0) {
      text += QStringLiteral("; 金额不全 %1 单未计入").arg(t.incomplete);
    }
  }
  totals_[2]->setText(text);
}

void TfrmOverview::PromiseEdited() {
  // Saves the new promise hours, then lets OverviewCommand update the status notice, then reloads
  // the window.
  SetInt(w_.db(), Setting::PromiseHours, promise_->value());
  emit PromiseChanged();
  RefreshData();
}

void TfrmOverview::SelectInSoldList(int row) {
  if (row < 0 || row >= static_cast<int>(data_.deadlines.urgent.size())) return;
  const std::string& orderId = data_.deadlines.urgent[static_cast<std::size_t>(row)].order.orderId;
  SidePanel& sold = w_.Panel(Side::Sold);
  OrderListModel& model = sold.Model();
  QTableView* view = sold.List();
  QItemSelection selection;
  int first = -1;
  // Selects every row of the sold list with this order number, since one order can span several
  // rows. The first match becomes the current row and is scrolled into view.
  for (int r = 0; r < model.rowCount(); ++r) {
    if (model.row(r).text(col::kOrderId) != orderId) continue;
    if (first < 0) first = r;
    selection.select(model.index(r, 0), model.index(r, model.columnCount() - 1));
  }
  // The order may be hidden by the sold list's own filter; in that case the user is told instead.
  if (first < 0) {
    w_.prompter().info(
        this, kCaption,
        QStringLiteral("已卖出的宝贝中没有订单 %1, 请检查列表的筛选条件后刷新.").arg(Q(orderId)));
    return;
  }
  view->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
  // NoUpdate moves the current index without disturbing the selection made on the line above.
  view->selectionModel()->setCurrentIndex(model.index(first, 0), QItemSelectionModel::NoUpdate);
  view->scrollTo(model.index(first, 0), QAbstractItemView::PositionAtCenter);
}

void TfrmOverview::ExportImage(Tab tab) {
  static const char* const kNames[] = {"发货时效", "供应商", "毛利"};
  Prompter& prompter = w_.prompter();
  const QString proposed = QStringLiteral("经营概览_%1_%2.png")
                               .arg(QString::fromUtf8(kNames[static_cast<int>(tab)]),
                                    QDate::currentDate().toString(QStringLiteral("yyyyMMdd")));
  QString path = prompter.saveFile(this, FileKind::Export, QStringLiteral("导出图片"),
                                   QStringLiteral("png 图片(*.png)"), proposed);
  if (path.isEmpty()) return;
  // A path typed without an extension gets ".png".
  path = Q(WithDefaultExtension(S(path), "png"));
  // The picture is taken from the chart as it is currently shown.
  const QPixmap picture = Chart(tab)->grab();
  // Written whole or not at all: a failed write leaves an earlier file as it was.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || !picture.save(&file, "PNG") || !file.commit()) {
    throw std::runtime_error(file.errorString().toStdString());
  }
  prompter.info(this, kCaption, QStringLiteral("完成图片导出,请确认."));
}

void TfrmOverview::ExportCsv(Tab tab) {
  static const char* const kNames[] = {"发货时效", "供应商", "毛利"};
  Prompter& prompter = w_.prompter();
  const QString proposed = QStringLiteral("经营概览_%1_%2.csv")
                               .arg(QString::fromUtf8(kNames[static_cast<int>(tab)]),
                                    QDate::currentDate().toString(QStringLiteral("yyyyMMdd")));
  QString path = prompter.saveFile(this, FileKind::Export, QStringLiteral("导出数据"),
                                   QStringLiteral("csv 文件(*.csv)"), proposed);
  if (path.isEmpty()) return;
  // A path typed without an extension gets ".csv".
  path = Q(WithDefaultExtension(S(path), "csv"));
  std::string text;
  // Exports data_ as it was last read. A tab that is still stale exports its older figures, or
  // empty ones.
  switch (tab) {
    case Tab::Deadlines:
      text = DeadlinesCsv(data_.deadlines);
      break;
    case Tab::Suppliers:
      text = SuppliersCsv(data_.suppliers);
      break;
    case Tab::Margin:
      text = MarginCsv(data_.margin);
      break;
  }
  // The CSV text is encoded the way the order files are before it is written.
  const std::string bytes = EncodeOrderFile(text);
  QSaveFile file(path);
  // A short write counts as a failure, just like a failed open or commit. Either way the target
  // file is left untouched.
  if (!file.open(QIODevice::WriteOnly) ||
      file.write(bytes.data(), static_cast<qint64>(bytes.size())) !=
          static_cast<qint64>(bytes.size()) ||
      !file.commit()) {
    throw std::runtime_error(file.errorString().toStdString());
  }
  prompter.info(this, kCaption, QStringLiteral("完成数据导出,请确认."));
}

// --- OverviewCommand ---------------------------------------------------------------------

OverviewCommand::OverviewCommand(Workbench& workbench)
    : QObject(workbench.Window()), w_(workbench) {
  setObjectName("OverviewCommand");
  TimerDeadlines.setObjectName("_TimerDeadlines");
  TimerDeadlines.setInterval(kDeadlineCheckMs);
  connect(&TimerDeadlines, &QTimer::timeout, this, [this] { CheckDeadlines(); });
}

void OverviewCommand::Open() {
  // The dialog is created on first use and kept afterwards. Its PromiseChanged signal updates the
  // status notice right away instead of waiting for the timer.
  if (!window_) {
    window_ = new TfrmOverview(w_);
    connect(window_, &TfrmOverview::PromiseChanged, this, [this] { CheckDeadlines(); });
  }
  // The range and promise are reset from the sold panel only when the window was hidden, so an
  // open window keeps the user's choices.
  if (!window_->isVisible()) window_->ResetRange();
  window_->show();
  window_->raise();
  window_->activateWindow();
  window_->RefreshData();
}

void OverviewCommand::CheckDeadlines() {
  // It runs unattended: a range without dates or a failed read takes the warning away and
  // leaves a line in the memo instead of a box every ten minutes.
  int count = 0;
  try {
    // Uses the sold panel's filter dates and the stored promise, not the overview window's
    // controls. No buyer account or link mode is needed for this count.
    const SideFilter sold = w_.Panel(Side::Sold).Filter();
    OverviewScope scope;
    scope.sellerNick = w_.Login().Nick_OBJ;
    scope.dateFrom = S(sold.dateFrom);
    scope.dateTo = S(sold.dateTo);
    count = CountUrgentOrders(w_.db(), scope, GetInt(w_.db(), Setting::PromiseHours),
                              QDateTime::currentSecsSinceEpoch(), LocalClock());
  } catch (const StatementError&) {
    count = 0;
  } catch (const std::exception& e) {
    w_.AddDebugLine(QStringLiteral("ERR:") + QString::fromUtf8(e.what()), true);
    count = 0;
  }
  w_.SetStatusNotice(StatusNotice::Deadlines, count > 0 ? DeadlineNotice(count) : QString());
}

OverviewCommand* InstallOverview(Workbench& workbench) {
  auto* command = new OverviewCommand(workbench);
  QAction* item = workbench.Command(MenuCommand::Overview);
  QObject::connect(item, &QAction::triggered, command,
                   [&workbench, command] { workbench.Guarded([command] { command->Open(); }); });
  item->setEnabled(true);
  // The first check runs only after the first interval has passed.
  command->TimerDeadlines.start();
  return command;
}

}  // namespace dovecart
