/*
 * The courier list dialog and the table model behind it. CourierListModel holds the rows read from
 * TB_Logistics and shows them as two read-only columns: the code with an icon, and the company
 * name. TfrmLogistics builds the toolbar, list, context menu and status line, and fills the model
 * through RefreshData when the program shows the dialog or the search button is pressed. The copy,
 * export and tracking-form commands all work on what the model holds or on the selected rows, so a
 * search narrows what they see.
 */
#include "couriers/TfrmLogistics.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDate>
#include <QFile>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QShowEvent>
#include <QStatusBar>
#include <QStyle>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <stdexcept>

#include "common/Text.h"
#include "couriers/TrackingForms.h"
#include "store/Database.h"
#include "ui/ImageList.h"
#include "ui/Prompter.h"
#include "ui/UiHelpers.h"

namespace dovecart {

// ---- CourierListModel ---------------------------------------------------------------------

int CourierListModel::rowCount(const QModelIndex& parent) const {
  // A flat list: only the invisible root has children, so any valid parent has none.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int CourierListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : 2;
}

QVariant CourierListModel::data(const QModelIndex& index, int role) const {
  // Rows past the end of the vector give an empty value instead of being read.
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
  const CourierListRow& row = rows_[index.row()];
  if (role == Qt::DisplayRole) return Q(index.column() == 0 ? row.buttonId : row.companyName);
  // The icon is set once by the dialog's constructor. With no icon set, the code column shows text
  // only.
  if (role == Qt::DecorationRole && index.column() == 0 && !icon_.isNull()) return icon_;
  return {};
}

QVariant CourierListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  return section == 0 ? QStringLiteral("编码") : QStringLiteral("快递公司名称");
}

void CourierListModel::clear() {
  beginResetModel();
  rows_.clear();
  endResetModel();
}

void CourierListModel::append(CourierListRow row) {
  const int at = static_cast<int>(rows_.size());
  // Each appended row is announced to the view, so the list grows visibly while RefreshData is
  // still reading.
  beginInsertRows({}, at, at);
  rows_.push_back(std::move(row));
  endInsertRows();
}

// ---- TfrmLogistics ------------------------------------------------------------------------

TfrmLogistics::TfrmLogistics(Database& db, Prompter& prompter, QWidget* parent)
    : QDialog(parent), db_(db), prompter_(prompter), model_(new CourierListModel(this)) {
  setObjectName("frmLogistics");
  setWindowTitle("快递公司列表");
  resize(420, 480);

  auto* toolbar = new QToolBar(this);
  toolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  auto addButton = [&](const char* name, const char* caption) {
    auto* button = new QToolButton(toolbar);
    button->setObjectName(name);
    button->setText(caption);
    toolbar->addWidget(button);
    return button;
  };
  CloseButton = addButton("_LoginSource", "退出");
  ExportButton = addButton("RzToolButton1", "导出");
  toolbar->addSeparator();
  auto* keywordLabel = new QLabel("关键字: ", toolbar);
  keywordLabel->setTextFormat(Qt::PlainText);
  toolbar->addWidget(keywordLabel);
  SourceKeyword = new QLineEdit(toolbar);
  SourceKeyword->setObjectName("_SourceKeyword");
  keywordLabel->setBuddy(SourceKeyword);
  toolbar->addWidget(SourceKeyword);
  SearchButton = addButton("RzToolButton2", "搜索");

  RzListView = new QTableView(this);
  RzListView->setObjectName("RzListView");
  model_->setRowIcon(MainImage(ImageIndex::Courier));
  RzListView->setModel(model_);
  RzListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  RzListView->setSelectionBehavior(QAbstractItemView::SelectRows);
  // Several rows can be selected at once, which lets the copy commands copy many codes or names in
  // one go.
  RzListView->setSelectionMode(QAbstractItemView::ExtendedSelection);
  RzListView->setShowGrid(false);
  RzListView->setWordWrap(false);
  RzListView->verticalHeader()->hide();
  RzListView->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  RzListView->setColumnWidth(0, 90);
  RzListView->setColumnWidth(1, 200);
  // Right clicks raise customContextMenuRequested. The last connection in the constructor handles
  // it and pops the menu up at the cursor, mapped to global coordinates.
  RzListView->setContextMenuPolicy(Qt::CustomContextMenu);

  PopupMenu = new QMenu(this);
  PopupMenu->setObjectName("_PopupMenu");
  QMenu* copyMenu = PopupMenu->addMenu("复制文本 ");
  QAction* copyCode = copyMenu->addAction("复制 编码");
  copyCode->setObjectName("NCopyButtonID");
  QAction* copyName = copyMenu->addAction("复制 快递公司名称");
  copyName->setObjectName("NCopyCompanyName");
  PopupMenu->addSeparator();
  QAction* exportAction = PopupMenu->addAction("导出(&E)...");
  exportAction->setObjectName("NExport");
  PopupMenu->addSeparator();
  QAction* editForm = PopupMenu->addAction("修改单号规则...");
  editForm->setObjectName("NEditTrackingForm");

  auto* statusBar = new QStatusBar(this);
  statusBar->setSizeGripEnabled(false);
  PanelSource_Total = new QLabel(statusBar);
  PanelSource_Total->setObjectName("_PanelSource_Total");
  PanelSource_Total->setTextFormat(Qt::PlainText);
  statusBar->addWidget(PanelSource_Total, 1);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(toolbar);
  layout->addWidget(RzListView, 1);
  layout->addWidget(statusBar);

  connect(CloseButton, &QToolButton::clicked, this, &TfrmLogistics::CloseClick);
  connect(ExportButton, &QToolButton::clicked, this, &TfrmLogistics::ExportClick);
  connect(SearchButton, &QToolButton::clicked, this, &TfrmLogistics::SearchClick);
  connect(exportAction, &QAction::triggered, this, &TfrmLogistics::ExportClick);
  connect(editForm, &QAction::triggered, this, &TfrmLogistics::EditTrackingForm);
  // kCaption picks the code column for copying; any other value copies company names.
  connect(copyCode, &QAction::triggered, this, [this] { CopyText_Source(kCaption); });
  connect(copyName, &QAction::triggered, this, [this] { CopyText_Source(kCompanyName); });
  connect(RzListView, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    PopupMenu->popup(RzListView->viewport()->mapToGlobal(pos));
  });
}

void TfrmLogistics::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Spontaneous show events come from the window system, such as restoring a minimised window.
  // Only a show started by the program, such as exec(), reloads the list.
  if (!event->spontaneous()) FormShow();
}

void TfrmLogistics::FormShow() {
  RefreshData();
}

void TfrmLogistics::EditTrackingForm() {
  const QModelIndex current = RzListView->currentIndex();
  if (!current.isValid()) return;
  // The current row, not the selection, decides the courier. Its Company_ID is fetched again by
  // company name, so with duplicate names the first stored row's code is used.
  const CourierListRow& row = model_->rows()[static_cast<std::size_t>(current.row())];
  const std::string id = LookupCourier(db_, row.companyName).companyId;
  if (id.empty()) {
    prompter_.warn(this, "提示", "该快递公司没有编码(Company_ID),不能设置单号规则.");
    return;
  }
  QInputDialog input(this);
  input.setObjectName("TrackingFormInput");
  input.setWindowTitle("单号规则");
  input.setLabelText(Q("快递公司: " + row.companyName + " (编码 " + id + ")\n\n") +
                     "按这家公司运单号码的样子写规则,有几种样子就用 | 隔开.\n"
                     "#12 是12位数字,@2 是2位字母,* 是国际邮件(S10)的校验位,"
                     "其他字母和数字照原样写.\n"
                     "例如顺丰的单号是 SF 加13位数字,或者12位数字,规则就写成 SF#13|#12\n"
                     "留空则不检查这家公司的单号.");
  input.setTextValue(Q(StoredTrackingForm(db_, id)));
  if (input.exec() != QDialog::Accepted) return;
  // The rule is trimmed and checked by ParseTrackingForm before storing. A rejected rule is
  // reported with the parser's message and nothing is stored.
  const std::string text = S(input.textValue().trimmed());
  std::string error;
  if (!ParseTrackingForm(text, &error)) {
    prompter_.warn(this, "提示", Q("单号规则有误: " + error));
    return;
  }
  try {
    StoreTrackingForm(db_, id, text);
  } catch (const std::exception& e) {
    prompter_.error(this, "提示", QString::fromUtf8(e.what()));
  }
}

void TfrmLogistics::CloseClick() {
  close();
}

void TfrmLogistics::ExportClick() {
  ExportCSV("快递_");
}

void TfrmLogistics::SearchClick() {
  RefreshData();
}

void TfrmLogistics::RefreshData() {
  // The keyword is passed as typed. The model is emptied before the query, so a failing query
  // leaves the list empty or holding the rows read so far, and the total line counts exactly those
  // rows.
  const Statement statement = CourierSearchStatement(SourceKeyword->text().toStdString());
  model_->clear();
  try {
    DbCursor cursor = db_.Cursor(statement.sql, statement.params);
    while (auto row = cursor.next()) {
      model_->append(CourierListRowFrom(*row));
      // Keeps the window painted while a long list loads; clicks wait for the end.
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
  } catch (const std::exception& e) {
    ShowErrorBox(prompter_, this, e);
  }
  PanelSource_Total->setText(Q(TotalLineText(model_->rowCount())));
}

void TfrmLogistics::CopyText_Source(int column) {
  QModelIndexList selected = RzListView->selectionModel()->selectedRows();
  // selectedRows need not be in list order, so sorting by row makes the copied lines follow the
  // list from top to bottom.
  std::sort(selected.begin(), selected.end(),
            [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  std::vector<std::string> texts;
  for (const QModelIndex& index : selected) {
    const CourierListRow& row = model_->rows()[index.row()];
    texts.push_back(column == kCaption ? row.buttonId : row.companyName);
  }
  const std::string text = JoinCopyText(texts);
  // With no selection the joined text is empty, and the clipboard keeps its old content.
  if (!text.empty()) QApplication::clipboard()->setText(Q(text));
}

void TfrmLogistics::ExportCSV(const QString& prefix) {
  const QDate today = QDate::currentDate();
  const QString proposed =
      Q(ExportFileName(prefix.toStdString(), today.year(), today.month(), today.day()));
  QString path =
      prompter_.saveFile(this, FileKind::CourierFile, "导出数据", "csv 文件(*.csv)", proposed);
  if (path.isEmpty()) return;
  // A name typed without an extension gets ".csv". One with any extension, even ".txt", is kept.
  path = Q(WithDefaultExtension(path.toStdString(), "csv"));
  // Export has no failure message of its own: a failure goes to the default error box.
  try {
    // Only the rows now in the model are written, so an export after a keyword search holds just
    // the matching couriers. A GbkError from the conversion reaches the same error box.
    const std::string bytes = CourierExportBytes(model_->rows());
    QFile file(path);
    // A short write or a failed flush counts as failure just like a failed open. The thrown text
    // carries the path and the file's error string.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes.data(), static_cast<qint64>(bytes.size())) !=
            static_cast<qint64>(bytes.size()) ||
        !file.flush()) {
      throw std::runtime_error(CannotWriteFileText(path, file.errorString()).toStdString());
    }
  } catch (const std::exception& e) {
    ShowErrorBox(prompter_, this, e);
    return;
  }
  prompter_.info(this, "提示", "完成数据导出,请确认.");
}

}  // namespace dovecart
