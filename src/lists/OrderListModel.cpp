/*
 * Presents one side's order rows to a QTableView. All rows live in rows_, but only the first
 * shown_ exist for the view, so rows appended while a list loads stay hidden until ShowPending
 * announces them in one insert. The side's static column table drives the column count, header
 * captions, widths, hidden columns and alignment. Cell text and colours come from ColumnText,
 * SetFillColor and CellTextColor; the check mark in column 0 is the only state the view may edit.
 * Sorting reorders the shown rows in place and moves persistent indexes with them, so the
 * selection follows its rows.
 */
#include "lists/OrderListModel.h"

#include <QColor>
#include <QHeaderView>
#include <QTableView>
#include <QTextDocument>
#include <span>

#include "lists/ListColors.h"
#include "lists/ListSort.h"
#include "lists/ListStatements.h"

namespace dovecart {
namespace {

// One model column: its header caption, its width (0 makes SetUpView hide it) and whether its
// cells align right.
struct ColumnSpec {
  const char* caption;
  int width;  // 0: hidden
  bool right;
};

// The bought list's columns, one entry per model column index, so its 17 entries are that model's
// columnCount.
constexpr ColumnSpec kSourceColumns[] = {
    {"", 36, false},
    {"交易状态", 90, false},
    {"成交日期", 135, false},
    {"订单号(买)", 110, false},
    {"订单号(卖)", 110, false},
    {"金额-含运费", 80, true},
    {"运费", 48, true},
    {"发货时间", 135, false},
    {"发货方式", 60, false},
    {"物流公司", 80, false},
    {"运单号码", 90, false},
    {"收货地址", 200, false},
    {"收货人", 90, false},
    {"手机", 90, false},
    {"电话", 120, false},
    {"卖家昵称", 120, false},
    {"下单旺旺", 120, false},
};

// The sold list has 19 columns: its two order number captions are swapped against the bought list,
// and 发货时间 and the unnamed second-to-last column are hidden.
constexpr ColumnSpec kObjectColumns[] = {
    {"", 36, false},
    {"交易状态", 90, false},
    {"成交日期", 135, false},
    {"订单号(卖)", 110, false},
    {"订单号(买)", 110, false},
    {"金额-含运费", 80, true},
    {"运费", 48, true},
    {"发货时间", 0, false},
    {"发货方式", 60, false},
    {"物流公司", 80, false},
    {"运单号码", 90, false},
    {"收货地址", 200, false},
    {"收货人", 90, false},
    {"手机", 90, false},
    {"电话", 120, false},
    {"卖家昵称", 120, false},
    {"下单旺旺", 120, false},
    {"", 0, false},
    {"识别码", 80, false},
};

// Any side but Sold gets the bought table.
std::span<const ColumnSpec> ColumnsOf(Side side) {
  if (side == Side::Sold) return kObjectColumns;
  return kSourceColumns;
}

QColor ToQColor(Rgb c) {
  return QColor(c.r, c.g, c.b);
}

QString ToQString(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace

OrderListModel::OrderListModel(Side side, QObject* parent)
    : QAbstractTableModel(parent), side_(side) {}

// Only the sold list's text colour depends on the link mode, so only it repaints; an unchanged
// mode or an empty list sends nothing.
void OrderListModel::setLinkMode(int mode) {
  if (mode == linkMode_) return;
  linkMode_ = mode;
  if (side_ == Side::Sold && shown_ > 0) {
    emit dataChanged(index(0, 0), index(shown_ - 1, columnCount() - 1), {Qt::ForegroundRole});
  }
}

void OrderListModel::SetUpView(QTableView* view) {
  view->setModel(this);
  // With the view's own sorting off, rows change order only through SortByColumn.
  view->setSortingEnabled(false);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->setWordWrap(false);
  // Order numbers run to 19 digits: a narrow column keeps their end, which tells them apart.
  view->setTextElideMode(Qt::ElideMiddle);
  const auto columns = ColumnsOf(side_);
  // Columns are matched to the table by index; a width of 0 hides the column instead of sizing it.
  for (int c = 0; c < static_cast<int>(columns.size()); ++c) {
    if (columns[c].width == 0) {
      view->setColumnHidden(c, true);
    } else {
      view->setColumnWidth(c, columns[c].width);
    }
  }
}

int OrderListModel::rowCount(const QModelIndex& parent) const {
  // The count is shown_, not rows_.size(): rows queued by AddPending do not exist for the view
  // yet.
  return parent.isValid() ? 0 : shown_;
}

int OrderListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(ColumnsOf(side_).size());
}

QVariant OrderListModel::data(const QModelIndex& index, int role) const {
  // Rows past shown_ answer nothing, even though they are already stored.
  if (!index.isValid() || index.row() >= shown_) return {};
  const ListRow& r = rows_[static_cast<size_t>(index.row())];
  const int column = index.column();
  switch (role) {
    case Qt::DisplayRole:
      return ToQString(ColumnText(r, column));
    case Qt::ToolTipRole: {
      // Cell texts come from outside (pages, files): never let the tooltip guess rich text.
      const QString text = ToQString(ColumnText(r, column));
      if (text.isEmpty()) return {};
      // The escaped text shows as typed, markup included; an empty cell gets no tooltip at all.
      return Qt::convertFromPlainText(text, Qt::WhiteSpaceNoWrap);
    }
    case Qt::CheckStateRole:
      if (column == 0) return r.checked ? Qt::Checked : Qt::Unchecked;
      return {};
    case Qt::BackgroundRole:
      // The background depends on the row's position only, so after a sort the fill stays with
      // positions, not with orders.
      return ToQColor(SetFillColor(index.row()));
    case Qt::ForegroundRole:
      return ToQColor(CellTextColor(side_, linkMode_, r, column));
    case Qt::TextAlignmentRole:
      // With the column tables, this right-aligns the 金额-含运费 and 运费 columns on both sides.
      if (ColumnsOf(side_)[static_cast<size_t>(column)].right) {
        return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
      }
      return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    default:
      return {};
  }
}

bool OrderListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  // Only column 0's check state can be set; everything else is refused, so the view keeps its old
  // value.
  if (!index.isValid() || index.column() != 0 || role != Qt::CheckStateRole) return false;
  // Anything but Qt::Checked, a partial check included, clears the mark.
  setChecked(index.row(), value.toInt() == Qt::Checked);
  return true;
}

Qt::ItemFlags OrderListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (index.column() == 0) f |= Qt::ItemIsUserCheckable;
  return f;
}

QVariant OrderListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  const auto columns = ColumnsOf(side_);
  if (section < 0 || section >= static_cast<int>(columns.size())) return {};
  return QString::fromUtf8(columns[static_cast<size_t>(section)].caption);
}

QString OrderListModel::caption(int r) const {
  return ToQString(row(r).caption());
}

QString OrderListModel::text(int r, int index) const {
  return ToQString(row(r).text(index));
}

void OrderListModel::setText(int r, int index, const QString& value) {
  // The text is written even for a queued row; RowChanged tells the view only when the row is
  // shown.
  rows_[static_cast<size_t>(r)].setText(index, value.toStdString());
  RowChanged(r);
}

void OrderListModel::setChecked(int r, bool checked) {
  ListRow& row = rows_[static_cast<size_t>(r)];
  // An unchanged mark sends no signal.
  if (row.checked == checked) return;
  row.checked = checked;
  if (r < shown_) emit dataChanged(index(r, 0), index(r, 0), {Qt::CheckStateRole});
}

void OrderListModel::setAllChecked(bool checked) {
  // Only shown rows change; queued rows keep their mark.
  for (int r = 0; r < shown_; ++r) rows_[static_cast<size_t>(r)].checked = checked;
  if (shown_ > 0) emit dataChanged(index(0, 0), index(shown_ - 1, 0), {Qt::CheckStateRole});
}

int OrderListModel::GetItemIndex() const {
  for (int r = 0; r < shown_; ++r) {
    if (rows_[static_cast<size_t>(r)].checked) return r;
  }
  return -1;
}

int OrderListModel::GetItemCount() const {
  int n = 0;
  for (int r = 0; r < shown_; ++r) n += rows_[static_cast<size_t>(r)].checked ? 1 : 0;
  return n;
}

void OrderListModel::Clear() {
  beginResetModel();
  rows_.clear();
  rows_.shrink_to_fit();
  shown_ = 0;
  endResetModel();
}

void OrderListModel::ShowPending() {
  const int total = static_cast<int>(rows_.size());
  // Without queued rows there is nothing to insert; this also avoids an insert whose last row is
  // before its first. Example: shown_ 100 and 150 stored rows announce rows 100..149.
  if (total == shown_) return;
  beginInsertRows({}, shown_, total - 1);
  shown_ = total;
  endInsertRows();
}

void OrderListModel::SortByColumn(int column, bool ascending) {
  // With fewer than two rows nothing can move, and the view gets no layout signals.
  if (shown_ < 2) return;
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  std::vector<ListRow> visible(std::make_move_iterator(rows_.begin()),
                               std::make_move_iterator(rows_.begin() + shown_));
  // order[i] is the old row that lands at position i; newRowOf is its inverse. Example: order
  // {2,0,1} puts old row 2 first, so newRowOf is {1,2,0}. Queued rows past shown_ stay where they
  // are.
  const std::vector<int> order = SortOrder(visible, column, ascending);
  std::vector<int> newRowOf(order.size());
  for (size_t i = 0; i < order.size(); ++i) {
    newRowOf[static_cast<size_t>(order[i])] = static_cast<int>(i);
    rows_[i] = std::move(visible[static_cast<size_t>(order[i])]);
  }
  // Persistent indexes (the selection and the current cell) are moved to their rows' new positions
  // between the two layout signals.
  const QModelIndexList from = persistentIndexList();
  QModelIndexList to;
  to.reserve(from.size());
  for (const QModelIndex& idx : from) {
    to.append(index(newRowOf[static_cast<size_t>(idx.row())], idx.column()));
  }
  changePersistentIndexList(from, to);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void OrderListModel::RowChanged(int r) {
  // A shown row repaints across all its columns; changes to queued rows are announced by
  // ShowPending.
  if (r < shown_) emit dataChanged(index(r, 0), index(r, columnCount() - 1));
}

}  // namespace dovecart
