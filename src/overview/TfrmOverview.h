#pragma once

#include <QAbstractTableModel>
#include <QDialog>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <functional>

#include "overview/OverviewStatements.h"

class QChartView;
class QDateEdit;
class QLabel;
class QSpinBox;
class QTabWidget;
class QTableView;

namespace dovecart {

class Workbench;

// A read-only table whose cells are asked for when shown: a view of many thousand rows holds no
// item per cell.
class FunctionTableModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  using CellFunction = std::function<QVariant(int row, int column, int role)>;
  explicit FunctionTableModel(QStringList headers, QObject* parent = nullptr);
  void Reset(int rows, CellFunction cell);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  QStringList headers_;
  int rows_ = 0;
  CellFunction cell_;
};

// "经营概览": the orders of the lists' accounts over one range of deal days, in three tabs of a
// chart over a table each: the time the waiting sold orders have left until the promised ship
// time ("发货时效"), how fast each supplier ships ("供应商"), and the margin of the linked orders
// per day ("毛利"). Each tab exports its chart as a picture and its table as a CSV file. Not
// modal; a view of the overview's core, which computes every figure.
class TfrmOverview : public QDialog {
  Q_OBJECT
 public:
  enum class Tab { Deadlines, Suppliers, Margin };

  explicit TfrmOverview(Workbench& workbench);

  // The range set to the sold list's and the promise to the stored setting.
  void ResetRange();
  // Reads the overview under the range, the lists' accounts and their link mode now: the
  // deadlines and the tab shown; another tab is read when it is first shown.
  void RefreshData();
  void ExportImage(Tab tab);
  void ExportCsv(Tab tab);
  // Selects the sold order of a row of the deadline list in the sold list.
  void SelectInSoldList(int row);

  const OverviewData& Data() const { return data_; }
  QChartView* Chart(Tab tab) const { return charts_[static_cast<int>(tab)]; }

 signals:
  // "承诺发货时间" was changed and stored.
  void PromiseChanged();

 private:
  QWidget* BuildTab(Tab tab, const char* chartName, const char* listName, const char* totalName,
                    const char* imageName, const char* csvName, FunctionTableModel* model);
  OverviewScope Scope() const;
  void LoadTab(Tab tab);
  void ShowDeadlines();
  void ShowSuppliers();
  void ShowMargin();
  void PromiseEdited();

  Workbench& w_;
  OverviewData data_;
  OverviewScope scope_;
  int promiseHours_ = 48;
  std::int64_t nowEpoch_ = 0;  // the moment the figures were read for
  LocalClock clock_;
  bool stale_[3] = {true, true, true};  // by Tab: to read again when shown
  QDateEdit* from_ = nullptr;
  QDateEdit* to_ = nullptr;
  QSpinBox* promise_ = nullptr;
  QLabel* scopeLabel_ = nullptr;
  QTabWidget* tabs_ = nullptr;
  QChartView* charts_[3] = {};
  QTableView* lists_[3] = {};
  QLabel* totals_[3] = {};
  FunctionTableModel* models_[3] = {};
};

// The overview's command on the tools menu, its window (made on first use), and the status
// line's warning of waiting sold orders within 6 hours of the promise or past it, checked
// whenever the sold list reloads, after every shipping run and every 10 minutes
// (TimerDeadlines). objectName "OverviewCommand".
class OverviewCommand : public QObject {
  Q_OBJECT
 public:
  explicit OverviewCommand(Workbench& workbench);

  void Open();
  // Counts the sold list's waiting orders near or past the promise (its account and range) and
  // sets the status line's warning, or takes it away.
  void CheckDeadlines();

  TfrmOverview* Window() { return window_; }
  QTimer TimerDeadlines;  // _TimerDeadlines: 10 minutes, again and again

 private:
  Workbench& w_;
  TfrmOverview* window_ = nullptr;
};

OverviewCommand* InstallOverview(Workbench& workbench);

// The status line's text for n orders near or past the promise.
QString DeadlineNotice(int count);

}  // namespace dovecart
