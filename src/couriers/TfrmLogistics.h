#pragma once

#include <QAbstractTableModel>
#include <QDialog>
#include <QIcon>
#include <vector>

#include "couriers/Couriers.h"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QTableView;
class QToolButton;

namespace dovecart {

class Database;
class Prompter;

// The rows of the courier list: the code as the row's caption, then the company name.
class CourierListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  using QAbstractTableModel::QAbstractTableModel;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  void clear();
  void append(CourierListRow row);
  const std::vector<CourierListRow>& rows() const { return rows_; }
  void setRowIcon(const QIcon& icon) { icon_ = icon; }

 private:
  std::vector<CourierListRow> rows_;
  QIcon icon_;
};

// "快递公司列表": the courier table with search, copy and export. Created once and shown
// modally from the main menu; every showing reloads the list.
class TfrmLogistics : public QDialog {
  Q_OBJECT
 public:
  // Which text of the selected rows CopyText_Source takes.
  enum CopyColumn { kCaption = 0, kCompanyName = 1 };

  TfrmLogistics(Database& db, Prompter& prompter, QWidget* parent = nullptr);

  void RefreshData();
  void CopyText_Source(int column);
  void ExportCSV(const QString& prefix);
  // "修改单号规则...": the tracking-number forms of the current row's courier code, edited in a
  // small text dialog (objectName "TrackingFormInput") and stored when they read.
  void EditTrackingForm();

  // The main window's first list icon, shown on every row.
  void setRowIcon(const QIcon& icon) { model_->setRowIcon(icon); }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void FormShow();
  void CloseClick();
  void ExportClick();
  void SearchClick();

  Database& db_;
  Prompter& prompter_;
  CourierListModel* model_;

  QToolButton* CloseButton;
  QToolButton* ExportButton;
  QLineEdit* SourceKeyword;
  QToolButton* SearchButton;
  QTableView* RzListView;
  QLabel* PanelSource_Total;
  QMenu* PopupMenu;
};

}  // namespace dovecart
