/*
 * Shows the shipping journal in a non-modal window. The date range, outcome and keyword filters
 * feed ShipJournal::Find, and the entries found back the table, the message box, copying, export
 * and marking. entries_ is replaced on every refresh, and table row indices index into it, so
 * every action works on the last refresh. Checking at the marketplace settles each open entry
 * through the market source, updating the journal, the sold list and the status notice.
 * ShipJournalCommand creates the window on first use, hands it the market source, and opens it
 * from the menu or at setup when open entries remain.
 */
#include "shipping/TfrmShipJournal.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <set>
#include <stdexcept>

#include "common/Csv.h"
#include "common/Side.h"
#include "common/TradeStatus.h"
#include "couriers/Couriers.h"
#include "shipping/MarketCheck.h"
#include "shipping/ShippingRun.h"
#include "ui/BusyPanel.h"
#include "ui/Prompter.h"
#include "ui/UiHelpers.h"
#include "ui/Workbench.h"

namespace dovecart {

namespace {

const QString kCaption = QStringLiteral("提示");
constexpr int kDefaultDays = 30;
// Must match the message column of JournalRowTexts; if that column moves, a different column gets
// shortened and tooltipped.
constexpr int kMessageColumn = 10;  // JournalRowTexts: the outcome's message
// The combo lists the outcomes in this order, after 全部. 全部's data is empty and means no outcome
// filter.
constexpr ShipOutcome kAllOutcomes[] = {ShipOutcome::Attempting, ShipOutcome::Shipped,
                                        ShipOutcome::Refused,    ShipOutcome::Failed,
                                        ShipOutcome::Skipped,    ShipOutcome::Cancelled};

QDateEdit* DateEdit(const char* name) {
  auto* edit = Named(new QDateEdit, name);
  edit->setCalendarPopup(true);
  edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
  return edit;
}

QPushButton* Button(const char* name, const QString& caption) {
  auto* button = Named(new QPushButton(caption), name);
  // Not auto-default, so pressing Enter in the keyword field runs only its own search, not a
  // button of the dialog.
  button->setAutoDefault(false);
  return button;
}

}  // namespace

// Shared by the run's end, the marking and checking here, and the setup notice, so the status line
// reads the same everywhere.
QString InterruptedAttemptsNotice(int count) {
  return QStringLiteral("发货记录中有 %1 个订单的发货结果未知,请在发货记录中向淘宝核对这些订单.")
      .arg(count);
}

TfrmShipJournal::TfrmShipJournal(Workbench& workbench)
    : QDialog(workbench.Window()), w_(workbench) {
  setObjectName("TfrmShipJournal");
  setWindowTitle(QStringLiteral("发货记录"));
  // Non-modal, so the sold list stays usable while the journal is open.
  setModal(false);
  resize(1000, 560);

  from_ = DateEdit("_JournalFrom");
  to_ = DateEdit("_JournalTo");
  outcome_ = Named(new QComboBox, "_JournalOutcome");
  outcome_->addItem(QStringLiteral("全部"), QString());
  for (ShipOutcome o : kAllOutcomes) {
    const std::string_view key = OutcomeKey(o);
    outcome_->addItem(OutcomeLabel(o), QString::fromLatin1(key.data(), qsizetype(key.size())));
  }
  keyword_ = Named(new QLineEdit, "_JournalKeyword");
  keyword_->setPlaceholderText(QStringLiteral("输入订单号、运单号码进行搜索"));
  QPushButton* search = Button("_JournalSearch", QStringLiteral("搜索"));

  auto* filters = new QHBoxLayout;
  filters->addWidget(new QLabel(QStringLiteral("发货时间:")));
  filters->addWidget(from_);
  filters->addWidget(new QLabel(QStringLiteral("至")));
  filters->addWidget(to_);
  filters->addWidget(new QLabel(QStringLiteral("结果:")));
  filters->addWidget(outcome_);
  filters->addWidget(keyword_, 1);
  filters->addWidget(search);

  const auto& captions = JournalCaptions();
  // The column count follows JournalCaptions, so each row's texts must have the same length as the
  // captions.
  list_ = Named(new QTableWidget(0, static_cast<int>(captions.size())), "_JournalList");
  QStringList headers;
  for (const std::string& c : captions) headers << Q(c);
  list_->setHorizontalHeaderLabels(headers);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->verticalHeader()->hide();
  list_->horizontalHeader()->setStretchLastSection(true);

  total_ = Named(PlainLabel(QString()), "_JournalTotal");
  QPushButton* copy = Button("_JournalCopy", QStringLiteral("复制"));
  QPushButton* exportCsv = Button("_JournalExport", QStringLiteral("导出..."));
  QPushButton* markShipped = Button("_JournalMarkShipped", QStringLiteral("核对为已发货"));
  QPushButton* markFailed = Button("_JournalMarkFailed", QStringLiteral("核对为未发货"));
  QPushButton* checkMarket = Button("_JournalCheckMarket", QStringLiteral("向淘宝核对"));
  checkMarket->setToolTip(QStringLiteral("向淘宝查询所有未完成记录的订单是否已发货"));
  markShipped->setToolTip(QStringLiteral("选中的未完成记录在淘宝已发货"));
  markFailed->setToolTip(QStringLiteral("选中的未完成记录在淘宝未发货"));
  QPushButton* close = Button("_JournalClose", QStringLiteral("关闭"));
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(total_, 1);
  buttons->addWidget(checkMarket);
  buttons->addWidget(markShipped);
  buttons->addWidget(markFailed);
  buttons->addWidget(copy);
  buttons->addWidget(exportCsv);
  buttons->addWidget(close);

  // The whole stored message of the current row, which the list shows on one line.
  detail_ = Named(new QPlainTextEdit, "_JournalMessageDetail");
  detail_->setReadOnly(true);
  detail_->setFixedHeight(72);
  detail_->setPlaceholderText(QStringLiteral("选中一行查看完整的结果信息"));
  // Only the new row, the signal's first argument, is used.
  connect(list_, &QTableWidget::currentCellChanged, this, [this](int row) { ShowMessageOf(row); });

  auto* column = new QVBoxLayout(this);
  column->addLayout(filters);
  column->addWidget(list_, 1);
  column->addWidget(detail_);
  column->addLayout(buttons);

  // Wraps each handler in the workbench's guard. The body is captured by value, so each connection
  // keeps its own copy.
  auto guarded = [this](auto body) { return [this, body] { w_.Guarded(body); }; };
  connect(search, &QPushButton::clicked, this, guarded([this] { RefreshData(); }));
  connect(keyword_, &QLineEdit::returnPressed, this, guarded([this] { RefreshData(); }));
  connect(outcome_, &QComboBox::activated, this, guarded([this] { RefreshData(); }));
  connect(copy, &QPushButton::clicked, this, guarded([this] { CopySelected(); }));
  connect(exportCsv, &QPushButton::clicked, this, guarded([this] { ExportCSV(); }));
  connect(checkMarket, &QPushButton::clicked, this, guarded([this] { CheckAtMarketplace(); }));
  connect(markShipped, &QPushButton::clicked, this,
          guarded([this] { ResolveSelected(ShipOutcome::Shipped); }));
  connect(markFailed, &QPushButton::clicked, this,
          guarded([this] { ResolveSelected(ShipOutcome::Failed); }));
  connect(close, &QPushButton::clicked, this, &QDialog::close);
  auto* copyKey = new QAction(list_);
  copyKey->setShortcut(QKeySequence::Copy);
  // Widget context: the copy key acts only while the table has focus, so the keyword field keeps
  // its own copy.
  copyKey->setShortcutContext(Qt::WidgetShortcut);
  list_->addAction(copyKey);
  connect(copyKey, &QAction::triggered, this, guarded([this] { CopySelected(); }));

  // Filters are set at construction; RefreshData is not called until the window is opened.
  ResetFilters();
}

// Defaults to the last 30 days up to today, with every outcome and no keyword.
void TfrmShipJournal::ResetFilters() {
  const QDate today = QDate::currentDate();
  from_->setDate(today.addDays(-kDefaultDays));
  to_->setDate(today);
  outcome_->setCurrentIndex(0);
  keyword_->clear();
}

// The range starts at the first day with an open entry. An invalid date, or one not before today,
// falls back to today. For example, an open entry from 45 days ago widens the range beyond the
// 30-day default.
void TfrmShipJournal::ShowAttempting() {
  ShipJournal journal(w_.db());
  const QDate first = QDate::fromString(Q(journal.FirstAttemptingDay()), "yyyy-MM-dd");
  const QDate today = QDate::currentDate();
  from_->setDate(first.isValid() && first < today ? first : today);
  to_->setDate(today);
  outcome_->setCurrentIndex(outcome_->findData(QStringLiteral("attempting")));
  keyword_->clear();
  RefreshData();
}

void TfrmShipJournal::RefreshData() {
  JournalFilter filter;
  filter.from = S(DateText(from_));
  filter.to = S(DateText(to_));
  const QString outcome = outcome_->currentData().toString();
  if (!outcome.isEmpty()) filter.outcome = OutcomeFromKey(S(outcome));
  filter.keyword = S(keyword_->text().trimmed());
  entries_ = ShipJournal(w_.db()).Find(filter);

  // Updates are off while the table is rebuilt cell by cell, and back on before the detail and
  // total are set.
  list_->setUpdatesEnabled(false);
  list_->clearContents();
  list_->setRowCount(static_cast<int>(entries_.size()));
  for (int r = 0; r < list_->rowCount(); ++r) {
    const std::vector<std::string> texts = JournalRowTexts(entries_[static_cast<size_t>(r)]);
    for (int c = 0; c < static_cast<int>(texts.size()); ++c) {
      const QString text = Q(texts[static_cast<size_t>(c)]);
      auto* item = new QTableWidgetItem(text);
      if (c == kMessageColumn) {
        // A whole answer would push the finish time off the screen; the tooltip keeps it.
        item->setText(JournalMessageSummary(text));
        // Escaped, so that an answer's markup shows as the text it is.
        item->setToolTip(QStringLiteral("<qt>") + text.toHtmlEscaped() + QStringLiteral("</qt>"));
      }
      // Every cell of an entry still attempting is shown in red.
      if (entries_[static_cast<size_t>(r)].outcome == OutcomeKey(ShipOutcome::Attempting)) {
        item->setForeground(QColor(192, 0, 0));
      }
      list_->setItem(r, c, item);
    }
  }
  list_->resizeColumnsToContents();
  list_->setUpdatesEnabled(true);
  // The current row may now point at a different entry, or at none, so the detail box is set
  // again.
  ShowMessageOf(list_->currentRow());
  total_->setText(QStringLiteral("当前显示: 共 %1 项").arg(entries_.size()));
}

void TfrmShipJournal::ShowMessageOf(int row) {
  // Any row out of range, including -1 for no current row, clears the box.
  if (row < 0 || row >= static_cast<int>(entries_.size())) {
    detail_->clear();
    return;
  }
  detail_->setPlainText(Q(entries_[static_cast<size_t>(row)].message));
}

// The set removes duplicates and sorts, so copied lines and resolved entries follow table order.
std::vector<int> TfrmShipJournal::SelectedRows() const {
  std::set<int> rows;
  for (const QModelIndex& index : list_->selectionModel()->selectedRows()) rows.insert(index.row());
  return {rows.begin(), rows.end()};
}

// Cells are tab-separated, one line per selected row. Nothing is put on the clipboard when the
// joined text is empty.
void TfrmShipJournal::CopySelected() {
  std::vector<std::string> lines;
  for (int r : SelectedRows()) {
    std::string line;
    const std::vector<std::string> texts = JournalRowTexts(entries_[static_cast<size_t>(r)]);
    for (std::size_t c = 0; c < texts.size(); ++c) line += (c == 0 ? "" : "\t") + texts[c];
    lines.push_back(line);
  }
  const std::string text = JoinCopyText(lines);
  if (!text.empty()) QApplication::clipboard()->setText(Q(text));
}

// Exports every entry of the last refresh, not just the selection. QSaveFile replaces the target
// only on commit, so a failed write leaves any existing file intact. Every failure becomes one
// exception, shown in the error box.
void TfrmShipJournal::ExportCSV() {
  Prompter& prompter = w_.prompter();
  const QDate today = QDate::currentDate();
  QString path = prompter.saveFile(
      this, FileKind::Export, QStringLiteral("导出数据"), QStringLiteral("csv 文件(*.csv)"),
      Q(ExportFileName("发货记录_", today.year(), today.month(), today.day())));
  if (path.isEmpty()) return;
  path = Q(WithDefaultExtension(S(path), "csv"));
  try {
    const std::string bytes = EncodeOrderFile(JournalCsv(entries_));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(bytes.data(), static_cast<qint64>(bytes.size())) !=
            static_cast<qint64>(bytes.size()) ||
        !file.commit()) {
      throw std::runtime_error(file.errorString().toStdString());
    }
  } catch (const std::exception& e) {
    ShowErrorBox(prompter, this, e);
    return;
  }
  prompter.info(this, kCaption, QStringLiteral("完成数据导出,请确认."));
}

// Resolves each selected entry by its id, then refreshes, so the table shows the stored outcomes
// before the open entries are counted.
void TfrmShipJournal::ResolveSelected(ShipOutcome outcome) {
  ShipJournal journal(w_.db());
  for (int r : SelectedRows()) journal.Resolve(entries_[static_cast<size_t>(r)].id, outcome);
  RefreshData();
  const int left = journal.CountAttempting();
  w_.SetStatusNotice(left > 0 ? InterruptedAttemptsNotice(left) : QString());
}

// Takes every attempting entry in the journal, regardless of the window's filters. Returns
// silently when the workbench is busy, when no source is set, or when the source fails to prepare.
void TfrmShipJournal::CheckAtMarketplace() {
  if (w_.IsBusy() || market_ == nullptr) return;
  Prompter& prompter = w_.prompter();
  ShipJournal journal(w_.db());
  JournalFilter filter;
  filter.outcome = ShipOutcome::Attempting;
  std::vector<JournalEntry> open = journal.Find(filter);
  if (open.empty()) {
    prompter.info(this, kCaption, QStringLiteral("发货记录中没有未完成的发货."));
    return;
  }
  if (!market_->Prepare()) return;
  std::reverse(open.begin(), open.end());  // oldest first
  const std::string seller = w_.Login().User_OBJ;
  const ShipWay way = market_->Way();
  std::vector<SettledRow> settled;
  {
    BusyScope busy(w_.Busy(), Side::Sold, QStringLiteral("正在向淘宝核对..."));
    for (std::size_t i = 0; i < open.size(); ++i) {
      // Cancel is checked both before and after each lookup, so a cancel during a lookup drops
      // that view without applying it.
      if (busy.Cancelled()) break;
      const JournalEntry& entry = open[i];
      busy.SetCaption(
          QStringLiteral("正在向淘宝核对...(%1/%2)\r\n订单号:").arg(i + 1).arg(open.size()) +
          Q(entry.orderId));
      MarketOrderView view;
      // Each account sees only its own orders; another account's rows wait for it.
      if (!entry.sellerNick.empty() && entry.sellerNick != seller) {
        view.problem = "该订单属于卖家账号 " + entry.sellerNick + ",请选择该账号后再核对";
      } else {
        view = market_->Look(entry);
      }
      if (busy.Cancelled()) break;
      // Each entry is decided and applied as it is looked up, so a cancel partway through keeps
      // the entries already settled.
      Settlement s = DecideSettlement(entry, view, way);
      // The order's rows take the shipment with the journal row, and the sold list shows it.
      ApplySettlement(w_.db(), journal, entry, s, way);
      // Only a shipped outcome updates the sold list, using the entry's own time as the ship time.
      if (s.outcome == ShipOutcome::Shipped) {
        ShowOrderShipped(w_, entry.orderId, s.tradeStatus > 0 ? s.tradeStatus : kStatusSent,
                         entry.time);
      }
      settled.push_back(SettledRow{entry, std::move(s)});
    }
  }
  // Runs after the busy scope closes, so the refresh and any report box appear without the busy
  // panel.
  RefreshData();
  const int left = journal.CountAttempting();
  w_.SetStatusNotice(left > 0 ? InterruptedAttemptsNotice(left) : QString());
  // No report is shown when cancel came before the first entry was settled.
  if (settled.empty()) return;
  // The report carries a warning icon when any entry mismatched or ended with no outcome.
  const bool attention = std::any_of(settled.begin(), settled.end(), [](const SettledRow& r) {
    return r.settlement.mismatch || !r.settlement.outcome;
  });
  prompter.inform(this, kCaption, SettleReportText(settled),
                  attention ? Prompter::Icon::Warning : Prompter::Icon::Information);
}

ShipJournalCommand::ShipJournalCommand(Workbench& workbench)
    : QObject(workbench.Window()), w_(workbench) {
  setObjectName("ShipJournalCommand");
}

ShipJournalCommand::~ShipJournalCommand() = default;

// Created once, parented to the workbench window, and kept for later openings.
TfrmShipJournal* ShipJournalCommand::EnsureWindow() {
  if (!window_) {
    window_ = new TfrmShipJournal(w_);
    window_->SetMarketSource(market_.get());
  }
  return window_;
}

// The command owns the source, and the window gets a raw pointer that is replaced at the same
// time, so the window never points to a source the command has released.
void ShipJournalCommand::SetMarketSource(std::unique_ptr<MarketOrderSource> source) {
  market_ = std::move(source);
  if (window_) window_->SetMarketSource(market_.get());
}

// Filters are reset only when the window is hidden, so reopening a visible window keeps its
// current search.
void ShipJournalCommand::Open() {
  TfrmShipJournal* window = EnsureWindow();
  if (!window->isVisible()) window->ResetFilters();
  window->RefreshData();
  window->show();
  window->raise();
  window->activateWindow();
}

// Does nothing when no entries are open. Otherwise it sets the notice and shows the window on the
// open entries, without activating it.
void ShipJournalCommand::NoticeInterruptedAttempts() {
  const int count = ShipJournal(w_.db()).CountAttempting();
  if (count == 0) return;
  w_.SetStatusNotice(InterruptedAttemptsNotice(count));
  TfrmShipJournal* window = EnsureWindow();
  window->ShowAttempting();
  window->show();
  window->raise();
}

// Only a visible window is refreshed; a hidden one refreshes when it is next opened.
void ShipJournalCommand::RunEnded() {
  if (window_ && window_->isVisible()) window_->RefreshData();
}

// Enables the menu item and registers the setup step that checks for open entries.
ShipJournalCommand* InstallShipJournal(Workbench& workbench) {
  auto* command = new ShipJournalCommand(workbench);
  QAction* item = workbench.Command(MenuCommand::ShipJournal);
  QObject::connect(item, &QAction::triggered, command,
                   [&workbench, command] { workbench.Guarded([command] { command->Open(); }); });
  item->setEnabled(true);
  workbench.AddSetupStep(SetupStep::ShipJournal,
                         [command] { command->NoticeInterruptedAttempts(); });
  return command;
}

}  // namespace dovecart
