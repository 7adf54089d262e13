#pragma once

#include <QAbstractTableModel>
#include <QDialog>
#include <QIcon>
#include <cstdint>
#include <string>
#include <vector>

#include "accounts/AccountStore.h"

class QAction;
class QGroupBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QTableView;
class QToolButton;

namespace dovecart {

class Database;
class Prompter;
struct KeyMaterial;

// What the account dialogs need from the program: the one connection, the key material of the
// password cipher and the prompter.
struct AccountDialogContext {
  Database& db;
  const KeyMaterial& keys;
  Prompter& prompter;
};

// The rows of the account list: member name as the caption, eight asterisks, purpose, description;
// the rest of the row is kept beside them for the editor.
class AccountListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  using QAbstractTableModel::QAbstractTableModel;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  void setRows(std::vector<AccountRow> rows);
  const std::vector<AccountRow>& rows() const { return rows_; }
  void setRowIcon(const QIcon& icon) { icon_ = icon; }

 private:
  std::vector<AccountRow> rows_;
  QIcon icon_;
};

// The account editor: a fixed dialog that the list fills before showing it modally.
class TfrmAccountModi : public QDialog {
  Q_OBJECT
 public:
  // Shown in the password field instead of an existing account's password; left in place it
  // means "keep the stored password".
  static const QString kPasswordPlaceholder;

  TfrmAccountModi(AccountDialogContext ctx, QWidget* parent = nullptr);

  // Passed by the list before showing: the row being changed (0 for a new account) and, for an
  // existing account, its stored password.
  std::int64_t RowUniqid = 0;
  std::string StoredPassword;

  void OKClick();
  void CancelClick();
  void AuthorizeClick();

  // The application key of the checked credential pair.
  std::string CheckedAppKey() const;

  QComboBox* nType;
  QLineEdit* UserName;
  QLineEdit* Password;
  QPlainTextEdit* Remark;
  QGroupBox* PanelAppkey;
  QLineEdit* session;
  QLineEdit* refresh_token;
  QRadioButton* A;
  QRadioButton* B;
  QPushButton* AuthorizeButton;
  QPushButton* OK;
  QPushButton* CancelButton;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void Save();

  AccountDialogContext ctx_;
};

// "淘宝帐号管理": the account list with add, change and delete. Created once, shown modally from
// the main menu; every showing reloads the list.
class TfrmAccountAdmin : public QDialog {
  Q_OBJECT
 public:
  TfrmAccountAdmin(AccountDialogContext ctx, QWidget* parent = nullptr);

  // The API way of working lists and edits seller accounts only; fixed for the run.
  bool ApiWay() const { return apiWay_; }
  void SetApiWay(bool on) { apiWay_ = on; }

  void RefreshData();
  void AddClick();
  void ModiClick();
  void DelClick();
  void N6Click();

  // The main window's account icon, shown on every row.
  void setRowIcon(const QIcon& icon) { model_->setRowIcon(icon); }
  AccountListModel* model() const { return model_; }

  QToolButton* Add;
  QToolButton* Modi;
  QToolButton* Del;
  QToolButton* Close;
  QTableView* RzListView;
  QStatusBar* StatusBar;
  QLabel* StatusText;
  QMenu* PopupMenu;
  TfrmAccountModi* frmAccountModi;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void FormShow();
  // The selected rows in list order.
  std::vector<int> SelectedRows() const;
  void PrepareEditor();

  AccountDialogContext ctx_;
  AccountListModel* model_;
  bool apiWay_ = false;
};

}  // namespace dovecart
