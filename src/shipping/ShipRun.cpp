/*
 * Ships a batch of orders one per timer tick. Each order gets a journal row before the shipper
 * submits it. Its report then either finishes that row, also updating the order row in the same
 * transaction when shipped, or leaves the row open as uncertain. Tick restarts the single-shot
 * timer only when the run goes on, so Add and Remove can change the deque between ticks. End
 * either finishes at once or, when uncertain rows remain, waits SettleDelayMs and asks the
 * marketplace in Settle. Finish clears shipper_, which is what Running() tests, then reports the
 * tally and emits Ended.
 */
#include "shipping/ShipRun.h"

#include <QTimer>
#include <algorithm>
#include <utility>

#include "common/Text.h"
#include "common/TradeStatus.h"
#include "shipping/ShippingCore.h"
#include "store/Database.h"

namespace dovecart {

namespace {

std::string S(const QString& text) {
  return text.toStdString();
}

}  // namespace

// The journal update and the order-row update share one transaction, so a throw from either leaves
// both untouched. The order row is written only when Settle reports the row changed and the
// outcome is Shipped, so an entry that is already settled does not rewrite its order.
bool ApplySettlement(Database& db, ShipJournal& journal, const JournalEntry& entry,
                     const Settlement& settlement, ShipWay way) {
  bool changed = false;
  InTransaction(db, [&] {
    changed = journal.Settle(entry.id, settlement, way);
    if (!changed || settlement.outcome != ShipOutcome::Shipped) return;
    // The order went out when it was submitted: that is its ship time.
    const int status = settlement.tradeStatus > 0 ? settlement.tradeStatus : kStatusSent;
    // A tradeStatus of zero or less means the settlement carries none, so the order is recorded as
    // sent.
    const Statement record =
        RecordShipmentStatement(entry.orderId, status, entry.logisticsType, settlement.company,
                                settlement.trackingId, entry.time);
    db.Execute(record.sql, record.params);
  });
  return changed;
}

ShipRun::ShipRun(Database& db, ShipRunHost& host, QObject* parent)
    : QObject(parent), db_(db), host_(host) {
  setObjectName("ShipRun");
}

// Each call builds a fresh journal on the same database and hands it the host's current secrets,
// so a secret the window changed mid-run applies to the next write.
ShipJournal ShipRun::Journal() {
  ShipJournal journal(db_);
  journal.SetSecrets(host_.Secrets());
  return journal;
}

void ShipRun::Start(std::vector<OrderToShip> queue, OrderShipper& shipper, QTimer& timer) {
  shipper_ = &shipper;
  timer_ = &timer;
  // Drops any connection an earlier Start made on this timer; without it each restart would add
  // another handler and one timeout would tick several times.
  timer_->disconnect(this);
  connect(timer_, &QTimer::timeout, this, [this] {
    // A failure nobody expected ends the run with its message rather than the program.
    try {
      Tick();
    } catch (const std::exception& e) {
      host_.ShowDbError({}, e.what());
      if (Running()) End(RunEnd::Failed);
    }
  });
  // Every per-run field is reset here, so the same ShipRun can be started again after Ended.
  queue_.clear();
  seen_.clear();
  inHand_.reset();
  done_ = 0;
  tally_ = RunTally{};
  uncertain_.clear();
  // Duplicates in the snapshot are dropped. For a queue A, B, A, only the first A is kept and
  // seen_ ends as {A, B}.
  for (OrderToShip& order : queue) {
    if (seen_.insert(order.orderId).second) queue_.push_back(std::move(order));
  }
  timer_->start();
}

void ShipRun::Add(const OrderToShip& order) {
  // Once the run is over this does nothing. An order queued, in hand or already done this run is
  // in seen_, so the insert fails and it is never queued twice.
  if (!Running() || !seen_.insert(order.orderId).second) return;
  queue_.push_back(order);
}

void ShipRun::Remove(const QString& orderId) {
  // The order in hand cannot be withdrawn, since its journal row exists and it may be submitting.
  // A done order is no longer in queue_, so find_if misses it and it stays in seen_.
  if (!Running() || (inHand_ && *inHand_ == orderId)) return;
  const auto it = std::find_if(queue_.begin(), queue_.end(),
                               [&](const OrderToShip& o) { return o.orderId == orderId; });
  if (it == queue_.end()) return;
  queue_.erase(it);
  // Checked again later, it may join again.
  seen_.erase(orderId);
}

std::optional<std::int64_t> ShipRun::Begin(const OrderToShip& order) {
  ShipAttempt attempt;
  attempt.way = shipper_->Way();
  attempt.sellerNick = host_.SellerAccount();
  attempt.orderId = S(order.orderId);
  attempt.logisticsType = S(order.logisticsType);
  attempt.company = S(order.company);
  attempt.trackingId = S(order.trackingId);
  attempt.identCode = S(order.identCode);
  try {
    if (!order.company.isEmpty()) {
      const Statement codes = CourierCodesStatement(attempt.company);
      const auto found = db_.Query(codes.sql, codes.params);
      // Reads the column at index 1, ButtonID in CourierCodesStatement's select, of the first
      // match. With no match companyCode keeps its default.
      if (!found.empty()) attempt.companyCode = Trim(found[0].text(std::size_t{1}));
    }
    return Journal().Begin(attempt);
  } catch (const std::exception& e) {
    // The insert statement is rendered even when the courier look-up threw. The nullopt makes Tick
    // end the run as Failed.
    host_.ShowDbError(JournalBeginStatement(attempt).Rendered(), e.what());
    return std::nullopt;
  }
}

void ShipRun::Record(std::int64_t journalId, const OrderToShip& order, const ShipReport& report,
                     const std::string& shipTime) {
  ShipJournal journal = Journal();
  std::string message = S(report.message);
  // Holds the statement about to run, so the catch can show its text.
  Statement failed;
  try {
    switch (report.verdict) {
      case ShipVerdict::Shipped: {
        const Statement record =
            RecordShipmentStatement(S(order.orderId), kStatusSent, S(order.logisticsType),
                                    S(order.company), S(order.trackingId), shipTime);
        failed = record;
        InTransaction(db_, [&] {
          journal.Finish(journalId, ShipOutcome::Shipped, message);
          db_.Execute(record.sql, record.params);
        });
        return;
      }
      case ShipVerdict::Uncertain:
        // Neither shipped nor not: the row stays "attempting", which holds the order back until
        // the marketplace is asked.
        message = "结果未知: " + message;
        failed = JournalNoteStatement(journalId, message);
        journal.Note(journalId, message);
        return;
      case ShipVerdict::Refused: {
        // Answered gives Refused and unanswered gives Failed. A cancel overrides both, and
        // otherwise ignore-errors turns either into Skipped. For example, answered, not cancelled
        // and ignoring errors gives Skipped with the refused prefix.
        ShipOutcome outcome = report.answered ? ShipOutcome::Refused : ShipOutcome::Failed;
        if (report.cancelled) {
          outcome = ShipOutcome::Cancelled;
        } else if (host_.IgnoreErrors()) {
          outcome = ShipOutcome::Skipped;
        }
        if (outcome == ShipOutcome::Skipped || outcome == ShipOutcome::Cancelled) {
          // Why the order did not go out is still worth keeping.
          message = (report.answered ? "被拒绝: " : "失败: ") + message;
        }
        failed = JournalFinishStatement(journalId, outcome, message);
        journal.Finish(journalId, outcome, message);
        return;
      }
    }
  } catch (const std::exception& e) {
    // The row stays "attempting" (the transaction left nothing half-written), which asks the
    // user to look at it; a shipment still counts as one.
    host_.ShowDbError(failed.Rendered(), e.what());
  }
}

void ShipRun::Tick() {
  // Stopped first so it cannot fire again while Ship keeps the window live; it is restarted only
  // at the end, when the run goes on.
  timer_->stop();
  // Cancel is honoured between orders only, before the next one is taken.
  if (host_.CancelRequested()) return End(RunEnd::Cancelled);
  if (queue_.empty()) return End(RunEnd::Finished);
  OrderToShip order = queue_.front();
  queue_.pop_front();
  // Marks the order so Remove refuses it while it ships.
  inHand_ = order.orderId;

  ShipStepClock journalling(shipper_->Timing, ShipStep::Store);
  const std::optional<std::int64_t> journalId = Begin(order);
  journalling.Stop();
  // No order goes out without its journal row.
  if (!journalId) return End(RunEnd::Failed);

  shipper_->Prepare(order);
  ShipStepClock showing(shipper_->Timing, ShipStep::List);
  // The total is done plus this order plus what is still queued: 2 done with 3 queued shows 2 of
  // 6.
  host_.ShowOrder(order, done_, done_ + 1 + static_cast<int>(queue_.size()));
  showing.Stop();

  const ShipReport report = shipper_->Ship(order);
  // Read right after the submission returns, and only for a shipped order; the others pass an
  // empty time.
  const std::string shipTime = report.verdict == ShipVerdict::Shipped ? NowText() : std::string();
  ShipStepClock storing(shipper_->Timing, ShipStep::Store);
  Record(*journalId, order, report, shipTime);
  storing.Stop();
  ++done_;
  inHand_.reset();

  // Without ignore-errors, an uncertain order stops the run just as a refused one does. Uncertain
  // orders are not counted here: settling counts them.
  const bool goOn = report.verdict == ShipVerdict::Shipped || host_.IgnoreErrors();
  switch (report.verdict) {
    case ShipVerdict::Shipped:
      ++tally_.shipped;
      break;
    case ShipVerdict::Refused:
      ++tally_.notShipped;
      break;
    case ShipVerdict::Uncertain:
      uncertain_.push_back(*journalId);
      break;
  }
  ShipStepClock listing(shipper_->Timing, ShipStep::List);
  host_.OrderDone(order, report.verdict, goOn, shipTime);
  listing.Stop();
  if (!goOn) {
    host_.ShowStop(order, report);
    return End(RunEnd::Stopped);
  }
  timer_->start();
}

void ShipRun::End(RunEnd end) {
  end_ = end;
  // Whatever is still queued is dropped. Running() stays true until Finish, through settling too.
  queue_.clear();
  if (uncertain_.empty()) return Finish();
  // A cancel stopped the run, not the settling it needs.
  host_.ClearCancel();
  host_.ShowSettling(0, static_cast<int>(uncertain_.size()), {});
  // With this as context, the call is dropped if the ShipRun is destroyed before the delay ends.
  QTimer::singleShot(SettleDelayMs, this, [this] {
    try {
      Settle();
    } catch (const std::exception& e) {
      host_.ShowDbError({}, e.what());
      // A settling failure still ends the run, with no settled rows.
      Finish();
    }
  });
}

void ShipRun::Settle() {
  ShipJournal journal = Journal();
  std::vector<JournalEntry> entries;
  for (std::int64_t id : uncertain_) {
    // Ids whose journal entry can no longer be read are left out of settling and of the tally.
    if (std::optional<JournalEntry> e = journal.Entry(id)) entries.push_back(std::move(*e));
  }
  const ShipWay way = shipper_->Way();
  MarketOrderSource* market = host_.Market();
  const bool canAsk = market != nullptr && market->Prepare();
  std::vector<SettledRow> settled;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const JournalEntry& entry = entries[i];
    // Once cancel is requested, this entry and each after it get a view carrying only a problem
    // and are decided without asking.
    if (!canAsk || host_.CancelRequested()) {
      // Not asked: the row stays as the run left it, for the journal window.
      MarketOrderView view;
      view.problem = canAsk ? "核对已取消" : "无法向淘宝核对";
      settled.push_back(SettledRow{entry, DecideSettlement(entry, view, way)});
      continue;
    }
    host_.ShowSettling(static_cast<int>(i) + 1, static_cast<int>(entries.size()), entry.orderId);
    const MarketOrderView view = market->Look(entry);
    Settlement s = DecideSettlement(entry, view, way);
    try {
      ApplySettlement(db_, journal, entry, s, way);
    } catch (const std::exception& e) {
      host_.ShowDbError({}, e.what());
      // A failed write turns the result into no outcome with status -1, keeping the message. The
      // order then counts as uncertain and the host is not told it shipped.
      s = Settlement{std::nullopt, -1, s.message};
    }
    if (s.outcome == ShipOutcome::Shipped) host_.OrderSettled(entry.orderId, s, entry.time);
    settled.push_back(SettledRow{entry, std::move(s)});
  }
  for (const SettledRow& row : settled) {
    if (!row.settlement.outcome) {
      tally_.uncertain.push_back(row.entry.orderId);
    } else if (*row.settlement.outcome == ShipOutcome::Shipped) {
      ++tally_.shipped;
    } else {
      ++tally_.notShipped;
    }
  }
  // Clears a cancel made during settling so it cannot reach the next run.
  host_.ClearCancel();
  Finish(std::move(settled));
}

void ShipRun::Finish(std::vector<SettledRow> settled) {
  // Clearing shipper_ makes Running() false before RunOver, so the host's handlers already see the
  // run as over.
  shipper_ = nullptr;
  timer_ = nullptr;
  host_.RunOver(end_, tally_, settled);
  emit Ended();
}

}  // namespace dovecart
