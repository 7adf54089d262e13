#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <vector>

#include "common/Side.h"
#include "lists/ListRow.h"

class QTableView;

namespace dovecart {

// The rows of one order list for a QTableView: column 0 shows the caption with
// the row's check box, column k+1 text k. Rows keep every text by index, also
// those without a visible column. Rows are added in batches while a list loads
// (AddPending, then ShowPending) so that the view hears of them once per batch.
class OrderListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit OrderListModel(Side side, QObject* parent = nullptr);

  Side side() const { return side_; }
  // The sold list paints linked values navy while a link mode is chosen.
  void setLinkMode(int mode);

  // Column captions, widths, alignment and hidden columns of the side; the view
  // gets this model, whole-row multi-selection and no in-place editing.
  void SetUpView(QTableView* view);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // Rows by list index; texts by text index.
  const ListRow& row(int r) const { return rows_[static_cast<size_t>(r)]; }
  QString caption(int r) const;
  QString text(int r, int index) const;
  void setText(int r, int index, const QString& value);
  bool isChecked(int r) const { return rows_[static_cast<size_t>(r)].checked; }
  void setChecked(int r, bool checked);
  void setAllChecked(bool checked);

  // The first checked row, or -1; the number of checked rows.
  int GetItemIndex() const;
  int GetItemCount() const;

  // Loading: Clear empties the list; AddPending queues rows; ShowPending lets
  // the view see them.
  void Clear();
  void Reserve(int rows) { rows_.reserve(static_cast<size_t>(rows)); }
  void AddPending(ListRow&& row) { rows_.push_back(std::move(row)); }
  void ShowPending();

  // Reorders the rows by a column (selection and check marks follow their
  // rows).
  void SortByColumn(int column, bool ascending);

 private:
  void RowChanged(int r);

  Side side_;
  int linkMode_ = 0;
  std::vector<ListRow> rows_;
  int shown_ = 0;  // rows the view knows of; the rest are queued
};

}  // namespace dovecart
