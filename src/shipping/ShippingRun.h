#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shipping/ShipJournal.h"

namespace dovecart {

class Browser;
class OpenPlatform;
class Workbench;

// The steps of a shipping run that a timing sink is told about.
enum class ShipStep {
  PageLoad,   // web way: a page from its request (or the submit) until its document is complete
  Script,     // web way: calls into the page (links, look-ups, values, clicks, the result's markup)
  LinkPause,  // web way: the pause after a link's click
  ResultPause,  // web way: the pause before the result page is read
  Store,        // the journal rows, the courier look-up, the shipment recorded in the orders
  List,         // the sold list and the process panel: the row read, found again, its check, status
  Call,         // API way: the shipping call, from its post until its answer
};

// Where the time of a shipping run goes (the shipping benchmark installs one). Without a sink the
// run reads no clock.
class ShippingTiming {
 public:
  virtual ~ShippingTiming() = default;
  virtual void Spent(ShipStep step, std::chrono::steady_clock::duration time) = 0;
};

// Times one step for the timing sink, when there is one.
class ShipStepClock {
 public:
  ShipStepClock(ShippingTiming* sink, ShipStep step) : sink_(sink), step_(step) {
    if (sink_) start_ = std::chrono::steady_clock::now();
  }
  ~ShipStepClock() { Stop(); }
  ShipStepClock(const ShipStepClock&) = delete;
  ShipStepClock& operator=(const ShipStepClock&) = delete;
  void Stop() {
    if (!sink_) return;
    sink_->Spent(step_, std::chrono::steady_clock::now() - start_);
    sink_ = nullptr;
  }

 private:
  ShippingTiming* sink_;
  ShipStep step_;
  std::chrono::steady_clock::time_point start_;
};

// One sold order as the run reads it from its row.
struct OrderToShip {
  QString orderId;
  QString company;
  QString trackingId;
  QString logisticsType;
  QString identCode;  // trimmed
  QString uniqid;     // the stored row (API way)
};

// What the last order's work ended with, for the shipment journal: whether the marketplace
// answered and did not take the order (rather than the work failing before an answer), and its
// message or the summary of the error.
struct ShipNote {
  bool refused = false;
  QString message;
};

// Ships one order of a run and says whether the marketplace took it. The web way drives the
// consign page; another way of shipping plugs in here.
class OrderShipper {
 public:
  virtual ~OrderShipper() = default;
  // Returns once the order's work is over; keeps the window live meanwhile. A cancel request
  // raised while it works makes the order fail.
  virtual bool ShipOrder(const OrderToShip& order) = 0;
  // The note of the last ShipOrder.
  virtual ShipNote LastNote() const { return {}; }

  // Told the time of each step while set; not owned.
  ShippingTiming* Timing = nullptr;
};

// The batch shipping run over the checked rows of the sold list: the start with its filter and
// confirmation, one order per tick of a 100 ms single-shot timer, the ignore-errors policy and the
// end of the run. One object per window (objectName "ShippingRun").
class ShippingRun : public QObject {
  Q_OBJECT
 public:
  ShippingRun(Workbench& workbench, OrderShipper& shipper);

  // Connects "开始批量发货" and the timer.
  void Attach();

  // The API way: each order ships with one open-platform call through `platform`.
  void SetApiWay(OpenPlatform* platform) { platform_ = platform; }
  // The browser the web way ships in (the consign pages), signed in as the seller.
  Browser* ConsignBrowser() const { return consignBrowser_; }
  void SetConsignBrowser(Browser* browser) { consignBrowser_ = browser; }

  void SendClick();
  void TimerBizOrderSendTimer();
  void TimerUploadTimer();
  void taobao_logistics_offline_send(const OrderToShip& order, const std::string& courierCode);

  // The journal of a run, for either way: JournalBegin writes the order's "attempting" row before
  // it goes out (nothing: the row could not be written, the error was shown and the order must
  // not go out); JournalFinish completes it. OutcomeOf says what a finished order counts as.
  std::optional<std::int64_t> JournalBegin(const OrderToShip& order, ShipWay way);
  void JournalFinish(std::int64_t id, ShipOutcome outcome, const QString& message);
  ShipOutcome OutcomeOf(bool shipped, bool refused);

  QTimer TimerBizOrderSend;
  QTimer TimerUpload;  // _TimerUpload: API way, one order per tick

  // Told the time of each step of a run, the shipper's included, while set; not owned.
  void SetTiming(ShippingTiming* timing) {
    timing_ = timing;
    shipper_.Timing = timing;
  }

 signals:
  // A run has ended (finished, failed or cancelled); the lists are not reloaded.
  void RunEnded();

 private:
  // The start's guard over the rows that passed the filter: unchecks rows of one order that
  // disagree on how it ships, repeated rows of one order, and orders the journal holds as
  // shipped, and names the held-back orders in a warning.
  void GuardCheckedRows();
  // After the guard: rows whose tracking number does not fit its courier's form or is used by
  // another order of the run are listed in one question; No unchecks them, Yes ships them too.
  void CheckTrackingNumbers();
  // What the journal's messages must not show in full.
  std::vector<std::string> JournalSecrets();
  // Posts one order's shipping call and gives the answer: the one place where an API-way
  // order is sent and its outcome (IsApiErrorAnswer) known.
  std::string PostApiShipment(const OrderToShip& order, const std::string& courierCode);
  // The row of the order in hand, found again by its number (the first checked row otherwise).
  int RowOf(const OrderToShip& order);
  // The start of a tick of either way: stops its timer, ends the run on a cancel or when no row
  // is checked (the completion message, and the quota in the API way), else reads the first
  // checked row.
  std::optional<OrderToShip> NextOrder(QTimer& timer);

  // The end-of-run box, with the run's counts when orders did not go out.
  void ReportRunDone();

  Workbench& w_;
  OrderShipper& shipper_;
  OpenPlatform* platform_ = nullptr;
  Browser* consignBrowser_ = nullptr;
  ShippingTiming* timing_ = nullptr;
  // Orders of the current run that went out and that were skipped after an error.
  int runShipped_ = 0;
  int runNotShipped_ = 0;
};

ShippingRun* InstallShipping(Workbench& workbench);

}  // namespace dovecart
