#pragma once

// The shipping run as one pipeline for both ways: the queue of the orders it ships, one order per
// tick of a 100 ms single-shot timer, the journal row before each submission, the outcome of each
// submission (shipped, refused or uncertain), the shipment recorded in the journal and the order
// row together, the ignore-errors policy, and at the end the settling of what stayed uncertain by
// asking the marketplace. Way and window plug in through OrderShipper and ShipRunHost.

#include <QObject>
#include <QString>
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "shipping/ShipJournal.h"

class QTimer;

namespace dovecart {

class Database;

// ---- timing ------------------------------------------------------------------------------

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

// ---- one order ---------------------------------------------------------------------------

// One sold order as the run ships it, read from its row when the run takes it up.
struct OrderToShip {
  QString orderId;
  QString company;
  QString trackingId;
  QString logisticsType;
  QString identCode;  // trimmed
  QString uniqid;     // the stored row
};

// What a submission came to. Only what the marketplace said counts either way: an order is
// shipped when it said so, refused when it said no or the order provably never reached it, and
// uncertain in every other case once the order may have reached it.
enum class ShipVerdict { Shipped, Refused, Uncertain };

struct ShipReport {
  ShipVerdict verdict = ShipVerdict::Refused;
  // Refused: the marketplace itself answered no (rather than the order never going out).
  bool answered = false;
  // The cancel request ended the order's work (web way).
  bool cancelled = false;
  // The marketplace's words, or why there are none; kept in the journal.
  QString message;
  // The API way's answer as it came, for its error box.
  std::string answer;
};

// Ships one order one way. Ship returns once the order's work is over and keeps the window live
// meanwhile.
class OrderShipper {
 public:
  virtual ~OrderShipper() = default;
  virtual ShipWay Way() const = 0;
  // Before the order is shown in hand (the API way looks up the courier code and notes it).
  virtual void Prepare(const OrderToShip&) {}
  virtual ShipReport Ship(const OrderToShip& order) = 0;

  // Told the time of each step while set; not owned.
  ShippingTiming* Timing = nullptr;
};

// ---- asking the marketplace --------------------------------------------------------------

// Where settling asks the marketplace what became of an order: the order's detail page in the
// web way, the sold-trades query in the API way.
class MarketOrderSource {
 public:
  virtual ~MarketOrderSource() = default;
  virtual ShipWay Way() const = 0;
  // Before a batch of orders; false when the marketplace cannot be asked (the reason was shown).
  virtual bool Prepare() { return true; }
  // What the marketplace shows of the entry's order. Keeps the window live while it waits.
  virtual MarketOrderView Look(const JournalEntry& entry) = 0;
};

// Records what settling found: the journal row, and for an order found shipped the order's rows
// as a shipment records them, in one transaction. Throws DbError; nothing is changed then.
// True when the journal row changed.
bool ApplySettlement(Database& db, ShipJournal& journal, const JournalEntry& entry,
                     const Settlement& settlement, ShipWay way);

// ---- the run -----------------------------------------------------------------------------

// The counts of a run: what went out, what did not, and the orders whose outcome is still unknown
// after settling.
struct RunTally {
  int shipped = 0;
  int notShipped = 0;
  std::vector<std::string> uncertain;
};

enum class RunEnd {
  Finished,   // no order left
  Stopped,    // an order did not ship and errors are not ignored
  Cancelled,  // the cancel request
  Failed,     // the journal could not be written: no order goes out without its row
};

// What the run needs of the window.
class ShipRunHost {
 public:
  virtual ~ShipRunHost() = default;
  virtual bool CancelRequested() = 0;
  virtual void ClearCancel() = 0;
  virtual bool IgnoreErrors() = 0;
  // The account the orders ship as; the journal keeps it.
  virtual std::string SellerAccount() = 0;
  // What no journal message may hold in full.
  virtual std::vector<std::string> Secrets() = 0;
  // The order in hand: `done` orders are finished, `total` is that plus what is still queued.
  virtual void ShowOrder(const OrderToShip& order, int done, int total) = 0;
  // An order's outcome on the list: unchecked unless the run stops on it; a shipped one shows its
  // status and ship time.
  virtual void OrderDone(const OrderToShip& order, ShipVerdict verdict, bool uncheck,
                         const std::string& shipTime) = 0;
  // The run stops at this order (errors not ignored): its box; the process panel goes.
  virtual void ShowStop(const OrderToShip& order, const ShipReport& report) = 0;
  // Settling the uncertain orders: the caption while each is asked.
  virtual void ShowSettling(int index, int count, const std::string& orderId) = 0;
  // Settling found the order shipped: its rows show it.
  virtual void OrderSettled(const std::string& orderId, const Settlement& settlement,
                            const std::string& shipTime) = 0;
  // A statement that failed: its text and the error.
  virtual void ShowDbError(const std::string& rendered, const std::string& error) = 0;
  // The run is over; `settled` holds what settling found (empty when nothing was uncertain).
  virtual void RunOver(RunEnd end, const RunTally& tally,
                       const std::vector<SettledRow>& settled) = 0;
  // Where settling asks; none: the uncertain orders stay for the journal window.
  virtual MarketOrderSource* Market() = 0;
};

// One shipping run. Start takes the queue, snapshotted from the list when the run was confirmed;
// rows checked or unchecked by hand while it runs join or leave it (Add, Remove). Each tick of
// `timer` ships one order.
class ShipRun : public QObject {
  Q_OBJECT
 public:
  ShipRun(Database& db, ShipRunHost& host, QObject* parent = nullptr);

  // Starts the run on `timer` (single-shot; its interval is the pause between two orders).
  void Start(std::vector<OrderToShip> queue, OrderShipper& shipper, QTimer& timer);
  bool Running() const { return shipper_ != nullptr; }

  // A row checked while the run goes joins the queue, unless its order is done or queued.
  void Add(const OrderToShip& order);
  // A row unchecked while the run goes leaves the queue.
  void Remove(const QString& orderId);

  // How long settling waits after the last order before it asks the marketplace: an order just
  // taken may need a moment to show as shipped.
  int SettleDelayMs = 3000;

 signals:
  // The run is over (after settling and the host's RunOver).
  void Ended();

 private:
  void Tick();
  // Writes the journal row before the order goes out; nothing when it could not be written.
  std::optional<std::int64_t> Begin(const OrderToShip& order);
  // Records the report in the journal (and the order rows when shipped).
  void Record(std::int64_t journalId, const OrderToShip& order, const ShipReport& report,
              const std::string& shipTime);
  void End(RunEnd end);
  void Settle();
  void Finish(std::vector<SettledRow> settled = {});
  ShipJournal Journal();

  Database& db_;
  ShipRunHost& host_;
  OrderShipper* shipper_ = nullptr;
  QTimer* timer_ = nullptr;
  std::deque<OrderToShip> queue_;
  std::set<QString> seen_;  // orders queued or done in this run
  std::optional<QString> inHand_;
  int done_ = 0;
  RunTally tally_;
  std::vector<std::int64_t> uncertain_;  // journal rows of this run still attempting
  RunEnd end_ = RunEnd::Finished;
};

}  // namespace dovecart
