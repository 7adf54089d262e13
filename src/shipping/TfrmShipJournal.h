#pragma once

#include <QDialog>
#include <QObject>
#include <memory>
#include <vector>

#include "shipping/ShipJournal.h"

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace dovecart {

class MarketOrderSource;
class Workbench;

// "发货记录": the shipment journal newest first, filtered by the day range, the outcome and a
// keyword (order or tracking number), with copy, CSV export and, for rows an interrupted run
// left "attempting", the outcome the user found at the marketplace. Not modal.
class TfrmShipJournal : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmShipJournal(Workbench& workbench);

  // Reloads the list under the filters.
  void RefreshData();
  // The filters set to every "attempting" row, and the list reloaded.
  void ShowAttempting();
  // The last 30 days, every outcome, no keyword.
  void ResetFilters();
  // The selected rows' texts, tab-separated, one line each, to the clipboard.
  void CopySelected();
  void ExportCSV();
  // The selected "attempting" rows take the outcome; the list reloads.
  void ResolveSelected(ShipOutcome outcome);
  // "向淘宝核对": every "attempting" row is looked up at the marketplace and settled by what it
  // shows; a box tells the outcome, the numbers that differ and the rows still open.
  void CheckAtMarketplace();
  void SetMarketSource(MarketOrderSource* source) { market_ = source; }

  const std::vector<JournalEntry>& Entries() const { return entries_; }

 private:
  std::vector<int> SelectedRows() const;
  void ShowMessageOf(int row);

  Workbench& w_;
  MarketOrderSource* market_ = nullptr;
  std::vector<JournalEntry> entries_;
  QDateEdit* from_ = nullptr;
  QDateEdit* to_ = nullptr;
  QComboBox* outcome_ = nullptr;
  QLineEdit* keyword_ = nullptr;
  QTableWidget* list_ = nullptr;
  QLabel* total_ = nullptr;
  QPlainTextEdit* detail_ = nullptr;
};

// The journal's command on the tools menu, its window (made on first use) and the start-up
// notice of attempts an interrupted run left open. objectName "ShipJournalCommand".
class ShipJournalCommand : public QObject {
  Q_OBJECT
 public:
  explicit ShipJournalCommand(Workbench& workbench);
  ~ShipJournalCommand() override;

  void Open();
  // Start-up: counts the "attempting" rows; when there are any, the status line says how many
  // and the window opens on them.
  void NoticeInterruptedAttempts();
  // A run ended: an open window shows the new rows.
  void RunEnded();
  // Where "向淘宝核对" asks: the detail pages or the open platform, by the way of working.
  void SetMarketSource(std::unique_ptr<MarketOrderSource> source);

  TfrmShipJournal* Window() { return window_; }

 private:
  TfrmShipJournal* EnsureWindow();

  Workbench& w_;
  TfrmShipJournal* window_ = nullptr;
  std::unique_ptr<MarketOrderSource> market_;
};

ShipJournalCommand* InstallShipJournal(Workbench& workbench);

// The status line's text for n attempts left open.
QString InterruptedAttemptsNotice(int count);

}  // namespace dovecart
