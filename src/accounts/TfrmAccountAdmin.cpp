/*
 * Holds the account list dialog, its table model and the add/change editor. TfrmAccountAdmin
 * builds one TfrmAccountModi at construction and reuses it. Before each exec the admin fills the
 * editor's public widgets and its RowUniqid and StoredPassword fields. The editor validates and
 * enciphers, saves through SaveAccount, and accepts. On Accepted the list reloads from the
 * database. Every database call from a button runs inside Guarded, so a thrown error becomes an
 * error box and the dialog stays as it was. The API-way flag is read from settings once, when the
 * dialog is constructed.
 */
#include "accounts/TfrmAccountAdmin.h"

#include <QAction>
#include <QColor>
#include <QComboBox>
#include <QDesktopServices>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QStatusBar>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <functional>

#include "common/Endpoints.h"
#include "common/Text.h"
#include "crypto/Keys.h"
#include "store/Config.h"
#include "store/Database.h"
#include "ui/Prompter.h"
#include "ui/UiHelpers.h"

namespace dovecart {
namespace {

const QString kCaption = QStringLiteral("提示");

// A handler's failure (a database error, a password the cipher cannot take) is shown in the
// default error box and the dialog stays as it was.
void Guarded(Prompter& prompter, QWidget* parent, const std::function<void()>& body) {
  try {
    body();
  } catch (const std::exception& e) {
    ShowErrorBox(prompter, parent, e);
  }
}

}  // namespace

// ---- AccountListModel ---------------------------------------------------------------------

int AccountListModel::rowCount(const QModelIndex& parent) const {
  // The model is a flat table: any valid parent has no children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int AccountListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : 4;
}

QVariant AccountListModel::data(const QModelIndex& index, int role) const {
  // An index past the end of rows_ gives an empty QVariant rather than reading out of range.
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
  const AccountRow& row = rows_[index.row()];
  switch (role) {
    case Qt::DisplayRole:
      switch (index.column()) {
        case 0:
          return Q(row.userName);
        case 1:
          return QStringLiteral("********");  // whatever the password's length
        case 2:
          return Q(AccountPurposeText(row.ntype));
        case 3:
          return Q(row.remark);
      }
      return {};
    case Qt::DecorationRole:
      // The icon goes only on the name column, and only once setRowIcon has supplied one.
      if (index.column() == 0 && !icon_.isNull()) return icon_;
      return {};
    case Qt::BackgroundRole: {
      static const QColor kRowColours[6] = {QColor(240, 255, 240), QColor(255, 255, 240),
                                            QColor(255, 240, 240), QColor(240, 255, 255),
                                            QColor(240, 240, 255), QColor(255, 240, 255)};
      // Row backgrounds cycle through six pale colours by position. For example, row 7 takes
      // colour 7 % 6 = 1.
      return kRowColours[index.row() % 6];
    }
    case Qt::ForegroundRole:
      // Buyer rows are drawn in navy; seller rows keep the view's default text colour.
      if (row.ntype == kBuyerAccount) return QColor(0, 0, 128);
      return {};
  }
  return {};
}

QVariant AccountListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Only horizontal display headers are given; the vertical header is hidden by the list anyway.
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case 0:
      return QStringLiteral("淘宝会员名");
    case 1:
      return QStringLiteral("密码");
    case 2:
      return QStringLiteral("帐号用途");
    case 3:
      return QStringLiteral("描述");
  }
  return {};
}

void AccountListModel::setRows(std::vector<AccountRow> rows) {
  // The reset brackets the swap so that attached views drop every index into the old rows before
  // rows_ changes.
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

// ---- TfrmAccountModi ----------------------------------------------------------------------

const QString TfrmAccountModi::kPasswordPlaceholder = QStringLiteral("****20100618****");

TfrmAccountModi::TfrmAccountModi(AccountDialogContext ctx, QWidget* parent)
    : QDialog(parent), ctx_(ctx) {
  setObjectName("frmAccountModi");
  setWindowTitle("添加淘宝帐号");

  nType = new QComboBox(this);
  nType->setObjectName("_nType");
  nType->setEditable(false);
  nType->addItem(Q(AccountPurposeText(kBuyerAccount)));
  nType->addItem(Q(AccountPurposeText(kSellerAccount)));
  // The combo's item order matches the ntype values (buyer 0, seller 1). Save reads currentIndex
  // as ntype, and ModiClick sets the index from ntype.
  nType->setCurrentIndex(kBuyerAccount);

  UserName = new QLineEdit(this);
  UserName->setObjectName("_UserName");

  Password = new QLineEdit(this);
  Password->setObjectName("_Password");
  Password->setEchoMode(QLineEdit::Password);
  Password->setStyleSheet("lineedit-password-character: 42");  // '*' for each character
  // The plain password does not outlive the dialog (saved or cancelled); setText also drops the
  // field's undo history, which would hold it too.
  connect(this, &QDialog::finished, this, [this] {
    Password->setText(QString());
    StoredPassword.clear();
  });

  Remark = new QPlainTextEdit(this);
  Remark->setObjectName("_Remark");
  Remark->setTabChangesFocus(true);
  Remark->setFixedHeight(60);

  PanelAppkey = new QGroupBox("淘宝店铺授权", this);
  PanelAppkey->setObjectName("_PanelAppkey");
  session = new QLineEdit(PanelAppkey);
  session->setObjectName("_session");
  refresh_token = new QLineEdit(PanelAppkey);
  refresh_token->setObjectName("_refresh_token");
  A = new QRadioButton("Appkey A", PanelAppkey);
  A->setObjectName("_A");
  B = new QRadioButton("Appkey B", PanelAppkey);
  B->setObjectName("_B");
  A->setChecked(true);
  AuthorizeButton = new QPushButton("淘宝店铺授权", PanelAppkey);
  AuthorizeButton->setObjectName("Button2");
  AuthorizeButton->setAutoDefault(false);
  AuthorizeButton->setStyleSheet("color: red");
  auto* groupGrid = new QGridLayout(PanelAppkey);
  groupGrid->addWidget(new QLabel("session:", PanelAppkey), 0, 0);
  groupGrid->addWidget(session, 0, 1, 1, 3);
  groupGrid->addWidget(new QLabel("refresh_token:", PanelAppkey), 1, 0);
  groupGrid->addWidget(refresh_token, 1, 1, 1, 3);
  groupGrid->addWidget(A, 2, 1);
  groupGrid->addWidget(B, 2, 2);
  groupGrid->addWidget(AuthorizeButton, 2, 3);
  // The authorization group stays hidden until PrepareEditor shows it for the API way. The
  // fixed-size layout then refits the dialog.
  PanelAppkey->hide();

  OK = new QPushButton("确认", this);
  OK->setObjectName("_OK");
  CancelButton = new QPushButton("取消", this);
  CancelButton->setObjectName("_Cancle");
  CancelButton->setAutoDefault(false);

  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel("帐号用途:", this), 0, 0);
  grid->addWidget(nType, 0, 1);
  grid->addWidget(new QLabel("淘宝会员名:", this), 1, 0);
  grid->addWidget(UserName, 1, 1);
  grid->addWidget(new QLabel("密码", this), 2, 0);
  grid->addWidget(Password, 2, 1);
  grid->addWidget(new QLabel("描述:", this), 3, 0, Qt::AlignTop);
  grid->addWidget(Remark, 3, 1);
  grid->setColumnMinimumWidth(1, 280);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(OK);
  buttons->addWidget(CancelButton);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addWidget(PanelAppkey);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);  // a fixed dialog, fitted to what shows

  // Enter moves on to the next field in every field, the memo included.
  for (QWidget* field : {static_cast<QWidget*>(nType), static_cast<QWidget*>(UserName),
                         static_cast<QWidget*>(Password), static_cast<QWidget*>(Remark),
                         static_cast<QWidget*>(session), static_cast<QWidget*>(refresh_token)}) {
    EnterAsTabFilter::Install(field);
  }
  setTabOrder(nType, UserName);
  setTabOrder(UserName, Password);
  setTabOrder(Password, Remark);
  setTabOrder(Remark, session);
  setTabOrder(session, refresh_token);

  connect(OK, &QPushButton::clicked, this, [this] { OKClick(); });
  connect(CancelButton, &QPushButton::clicked, this, [this] { CancelClick(); });
  connect(AuthorizeButton, &QPushButton::clicked, this, [this] { AuthorizeClick(); });
}

void TfrmAccountModi::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Only program-initiated shows move focus to the name field; a window-system show, such as a
  // restore, leaves the focus where it was.
  if (!event->spontaneous()) UserName->setFocus(Qt::OtherFocusReason);
}

std::string TfrmAccountModi::CheckedAppKey() const {
  // Looks up the stored key for whichever radio button is checked. B checked gives AppKeyB;
  // otherwise AppKeyA is used.
  return GetText(ctx_.db, B->isChecked() ? Setting::AppKeyB : Setting::AppKeyA);
}

void TfrmAccountModi::OKClick() {
  Guarded(ctx_.prompter, this, [this] { Save(); });
}

// Validation runs in this order: empty name, then empty password, then a duplicate name within the
// same purpose. Each failure warns, focuses the field and returns with the dialog still open.
// Enciphering and SaveAccount may throw; OKClick's Guarded shows the error, and accept() is not
// reached.
void TfrmAccountModi::Save() {
  AccountRow row;
  row.uniqid = RowUniqid;
  row.userName = Trim(S(UserName->text()));
  const QString typed = Password->text();  // as typed, not trimmed
  row.remark = S(Remark->toPlainText());
  row.ntype = nType->currentIndex();
  row.session = Trim(S(session->text()));
  row.refreshToken = Trim(S(refresh_token->text()));
  row.appkey = CheckedAppKey();

  if (row.userName.empty()) {
    ctx_.prompter.warn(this, kCaption, "请输入淘宝会员名.");
    UserName->setFocus();
    return;
  }
  if (typed.isEmpty()) {
    ctx_.prompter.warn(this, kCaption, "请输入密码.");
    Password->setFocus();
    return;
  }
  // RowUniqid is passed as the exclusion. Editing an account may therefore keep its own name,
  // while a new account (0) is checked against every row.
  if (CountAccountsNamed(ctx_.db, row.userName, row.ntype, RowUniqid) != 0) {
    ctx_.prompter.warn(this, kCaption, "淘宝会员名:\"" + Q(row.userName) + "\" 已存在,请重新输入.");
    UserName->setFocus();
    UserName->selectAll();
    return;
  }
  // The placeholder counts as "keep" only for an existing row. On a new account the same text is
  // taken as a typed password.
  if (RowUniqid != 0 && typed == kPasswordPlaceholder) {
    // The key does not depend on the name, so a renamed account keeps its password.
    std::string plain = DecipherAccountPassword(ctx_.keys, row.userName, StoredPassword);
    row.password = EncipherAccountPassword(ctx_.keys, row.userName, plain);
    // The deciphered plain text is overwritten before the string is destroyed.
    std::fill(plain.begin(), plain.end(), '\0');
  } else {
    row.password = EncipherAccountPassword(ctx_.keys, row.userName, S(typed));
  }
  SaveAccount(ctx_.db, row);
  // accept() ends exec with Accepted and emits finished, whose handler clears the password field
  // and StoredPassword.
  accept();
}

void TfrmAccountModi::CancelClick() {
  reject();
}

void TfrmAccountModi::AuthorizeClick() {
  Guarded(ctx_.prompter, this, [this] {
    const Endpoints endpoints = LoadEndpoints(ctx_.db);
    // Opens the default browser at the OAuth endpoint's authorize page, with the currently checked
    // app key as client_id. A failure to load the endpoints is shown by Guarded.
    QDesktopServices::openUrl(
        QUrl(Q(endpoints.oauth + "/authorize?response_type=token&client_id=" + CheckedAppKey())));
  });
}

// ---- TfrmAccountAdmin ---------------------------------------------------------------------

TfrmAccountAdmin::TfrmAccountAdmin(AccountDialogContext ctx, QWidget* parent)
    : QDialog(parent), ctx_(ctx), model_(new AccountListModel(this)) {
  setObjectName("frmAccountAdmin");
  setWindowTitle("淘宝帐号管理");
  resize(700, 420);
  // The API way is on only when the setting is exactly "1". It is read once here and also decides
  // how PrepareEditor sets up the editor.
  apiWay_ = GetText(ctx_.db, Setting::ApiWay) == "1";

  auto* toolbar = new QToolBar(this);
  toolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  auto makeButton = [&](const char* name, const char* caption) {
    auto* button = new QToolButton(toolbar);
    button->setObjectName(name);
    button->setText(caption);
    toolbar->addWidget(button);
    return button;
  };
  Add = makeButton("_Add", "添加淘宝帐号");
  Modi = makeButton("_Modi", "修改淘宝帐号");
  Del = makeButton("_Del", "删除淘宝帐号");
  toolbar->addSeparator();
  Close = makeButton("_Close", "关闭");

  RzListView = new QTableView(this);
  RzListView->setObjectName("_RzListView");
  RzListView->setModel(model_);
  RzListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  RzListView->setSelectionBehavior(QAbstractItemView::SelectRows);
  RzListView->setSelectionMode(QAbstractItemView::ExtendedSelection);
  RzListView->setShowGrid(false);
  RzListView->verticalHeader()->hide();
  RzListView->setColumnWidth(0, 200);
  RzListView->setColumnWidth(1, 100);
  RzListView->setColumnWidth(2, 230);
  RzListView->setColumnWidth(3, 115);
  RzListView->setContextMenuPolicy(Qt::CustomContextMenu);

  StatusBar = new QStatusBar(this);
  StatusBar->setObjectName("_StatusBar");
  StatusBar->setSizeGripEnabled(false);
  StatusText = new QLabel(StatusBar);
  StatusText->setTextFormat(Qt::PlainText);
  StatusBar->addWidget(StatusText, 1);

  PopupMenu = new QMenu(this);
  PopupMenu->setObjectName("_PopupMenu");
  QAction* selectAll = PopupMenu->addAction("全选(&A)");
  selectAll->setObjectName("N6");
  PopupMenu->addSeparator();
  QAction* addItem = PopupMenu->addAction("添加淘宝帐号");
  QAction* modiItem = PopupMenu->addAction("修改淘宝帐号");
  PopupMenu->addSeparator();
  QAction* delItem = PopupMenu->addAction("删除淘宝帐号");

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(toolbar);
  layout->addWidget(RzListView, 1);
  layout->addWidget(StatusBar);

  // The single editor instance, shared by Add and Modify. Because it is reused, each caller resets
  // its fields before exec.
  frmAccountModi = new TfrmAccountModi(ctx_, this);

  connect(Add, &QToolButton::clicked, this, [this] { AddClick(); });
  connect(Modi, &QToolButton::clicked, this, [this] { ModiClick(); });
  connect(Del, &QToolButton::clicked, this, [this] { DelClick(); });
  connect(Close, &QToolButton::clicked, this, &QDialog::close);
  connect(addItem, &QAction::triggered, this, [this] { AddClick(); });
  connect(modiItem, &QAction::triggered, this, [this] { ModiClick(); });
  connect(delItem, &QAction::triggered, this, [this] { DelClick(); });
  connect(selectAll, &QAction::triggered, this, [this] { N6Click(); });
  // ModiClick works from the selection, which the double-click has just set to the clicked row.
  connect(RzListView, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
    if (index.isValid()) ModiClick();
  });
  connect(RzListView, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { PopupMenu->popup(RzListView->viewport()->mapToGlobal(at)); });
}

void TfrmAccountAdmin::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Each program-initiated show reloads the list, so every exec starts from current data.
  if (!event->spontaneous()) FormShow();
}

void TfrmAccountAdmin::FormShow() {
  Guarded(ctx_.prompter, this, [this] { RefreshData(); });
}

void TfrmAccountAdmin::RefreshData() {
  // The model is emptied before loading. If LoadAccountList throws, the list is left empty rather
  // than showing stale rows.
  model_->setRows({});
  model_->setRows(LoadAccountList(ctx_.db, apiWay_));
  // The status text shows the row count, for example " 共 5 项" for five rows.
  StatusText->setText(QStringLiteral(" 共 %1 项").arg(model_->rowCount()));
}

std::vector<int> TfrmAccountAdmin::SelectedRows() const {
  std::vector<int> rows;
  // selectedRows() returns one index per fully selected row. With row selection, that is every
  // selected row.
  for (const QModelIndex& index : RzListView->selectionModel()->selectedRows()) {
    rows.push_back(index.row());
  }
  // Sorting puts the topmost selected row first, and ModiClick edits that one.
  std::sort(rows.begin(), rows.end());
  return rows;
}

void TfrmAccountAdmin::PrepareEditor() {
  TfrmAccountModi& ed = *frmAccountModi;
  if (apiWay_) {
    // In the API way the purpose is forced to seller (combo index 1) and locked, and the
    // authorization panel is shown.
    ed.nType->setCurrentIndex(kSellerAccount);
    ed.nType->setEnabled(false);
    ed.PanelAppkey->show();
  } else {
    // Otherwise the purpose stays editable and keeps whatever index was last set on the reused
    // editor.
    ed.nType->setEnabled(true);
    ed.PanelAppkey->hide();
  }
}

void TfrmAccountAdmin::AddClick() {
  TfrmAccountModi& ed = *frmAccountModi;
  PrepareEditor();
  ed.setWindowTitle("添加淘宝帐号");
  ed.UserName->clear();
  ed.Password->clear();
  ed.session->clear();
  ed.refresh_token->clear();
  ed.Remark->clear();
  ed.A->setChecked(true);
  // RowUniqid 0 marks a new row for the duplicate check, for the placeholder rule and for
  // SaveAccount's insert path.
  ed.RowUniqid = 0;
  ed.StoredPassword.clear();
  // Only an accepted save reloads the list; a cancel leaves it as it was.
  if (ed.exec() == QDialog::Accepted) FormShow();
}

void TfrmAccountAdmin::ModiClick() {
  const std::vector<int> selected = SelectedRows();
  if (selected.empty()) {
    ctx_.prompter.warn(this, kCaption, "请选择要修改的淘宝帐号.");
    return;
  }
  // The row is copied, because FormShow after the edit resets the model and would invalidate a
  // reference.
  const AccountRow row = model_->rows().at(selected.front());
  TfrmAccountModi& ed = *frmAccountModi;
  PrepareEditor();
  ed.setWindowTitle("修改淘宝帐号");
  ed.UserName->setText(Q(row.userName));
  // The password field shows the placeholder, and the enciphered password is handed over
  // separately. Save turns an unchanged placeholder back into the stored password.
  ed.Password->setText(TfrmAccountModi::kPasswordPlaceholder);
  ed.StoredPassword = row.password;
  ed.Remark->setPlainText(Q(row.remark));
  ed.nType->setCurrentIndex(row.ntype);
  ed.RowUniqid = row.uniqid;
  ed.session->setText(Q(row.session));
  ed.refresh_token->setText(Q(row.refreshToken));
  const std::string keyB = GetText(ctx_.db, Setting::AppKeyB);
  // The B radio button is checked only when the row's appkey equals the current AppKeyB setting.
  // Any other value selects A.
  if (row.appkey == keyB) {
    ed.B->setChecked(true);
  } else {
    ed.A->setChecked(true);
  }
  const int result = ed.exec();
  // The stored password is cleared as soon as the editor returns, whatever the result.
  ed.StoredPassword.clear();
  if (result == QDialog::Accepted) FormShow();
}

void TfrmAccountAdmin::DelClick() {
  const std::vector<int> selected = SelectedRows();
  if (selected.empty()) {
    ctx_.prompter.warn(this, kCaption, "请选择要删除的项");
    RzListView->setFocus();
    return;
  }
  std::vector<std::int64_t> ids;
  // Selected row positions are turned into uniqids while the model still holds the rows they
  // index.
  for (int r : selected) ids.push_back(model_->rows().at(r).uniqid);
  // One selected row is named in the question; several are counted, for example "是否要删除选中的 3 个项?".
  const QString question = ids.size() == 1
                               ? "是否要删除: " + Q(model_->rows().at(selected.front()).userName)
                               : QStringLiteral("是否要删除选中的 %1 个项?").arg(ids.size());
  if (!ctx_.prompter.ask(this, kCaption, question, Prompter::Icon::Question)) return;
  // The deletion is a single statement. If it throws, RefreshData is skipped and the list keeps
  // its rows.
  Guarded(ctx_.prompter, this, [&] {
    DeleteAccounts(ctx_.db, ids);
    RefreshData();
  });
}

void TfrmAccountAdmin::N6Click() {
  // With row selection and extended mode, this selects every row, so Delete then applies to all of
  // them.
  RzListView->selectAll();
}

}  // namespace dovecart
