#pragma once

// The shipment journal (TB_Ship_Journal): one row per attempt to ship a sold order, either way,
// written "attempting" before the order goes out and completed with its outcome afterwards. And
// the guard a run's start applies with it: rows of one order that would ship with different
// shipping data, repeated rows and orders the journal already holds as shipped.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/Database.h"
#include "store/Statement.h"

namespace dovecart {

enum class ShipWay { Web, Api };
enum class ShipOutcome { Attempting, Shipped, Refused, Failed, Skipped, Cancelled };

// The words stored in the table ("web", "api"; "attempting", "shipped", ...).
std::string_view WayKey(ShipWay way);
std::string_view OutcomeKey(ShipOutcome outcome);
std::optional<ShipOutcome> OutcomeFromKey(std::string_view key);
// What the journal window shows for them.
QString WayLabel(std::string_view key);
QString OutcomeLabel(ShipOutcome outcome);
QString OutcomeLabel(std::string_view key);

// One order about to go out, as its row shows it.
struct ShipAttempt {
  ShipWay way = ShipWay::Web;
  std::string sellerNick = {};
  std::string orderId = {};
  std::string logisticsType = {};
  std::string company = {};
  std::string companyCode = {};  // the marketplace's courier code, where the courier table knows it
  std::string trackingId = {};
  std::string identCode = {};
};

// ---- secrets ------------------------------------------------------------------------------

// The text with every known secret masked (MaskSecrets), and every value of a credential-like
// field ("session=...", "access_token":"...", <sign>...</sign>, ...) masked too.
std::string MaskJournalText(std::string_view text, const std::vector<std::string>& secrets);

// The readable text of a page's markup for a message: scripts, styles and tags dropped, the
// common entities read, blanks run together, at most `limit` characters.
QString PageTextSummary(const QString& markup, int limit = 200);

// ---- statements ---------------------------------------------------------------------------

Statement JournalBeginStatement(const ShipAttempt& attempt);
Statement JournalFinishStatement(std::int64_t id, ShipOutcome outcome, std::string_view message);
// A message for a row that stays "attempting".
Statement JournalNoteStatement(std::int64_t id, std::string_view message);

struct JournalFilter {
  std::string from = {};  // yyyy-mm-dd, inclusive; empty: no lower bound
  std::string to = {};    // yyyy-mm-dd, inclusive; empty: no upper bound
  std::optional<ShipOutcome> outcome = {};
  std::string keyword = {};  // part of the order number or the tracking number, taken literally
};
// Newest first.
Statement JournalQueryStatement(const JournalFilter& filter);

struct JournalEntry {
  std::int64_t id = 0;
  std::string time;
  std::string finishTime;
  std::string way;
  std::string sellerNick;
  std::string orderId;
  std::string logisticsType;
  std::string company;
  std::string companyCode;
  std::string trackingId;
  std::string identCode;
  std::string outcome;
  std::string message;
  std::string settledBy;  // how an interrupted attempt was settled: "manual", "web", "api"; ""
};

// What the marketplace shows of an order.
struct MarketOrderView {
  bool read = false;  // false: it could not be asked or read; `problem` says why
  std::string problem = {};
  int tradeStatus = -1;  // trade status code
  std::string company = {};
  std::string trackingId = {};
};

// What an "attempting" row becomes.
struct Settlement {
  std::optional<ShipOutcome> outcome = {};  // Shipped, Failed (not shipped) or none (stays)
  int tradeStatus = -1;                     // Shipped: the status the marketplace shows
  std::string message = {};
  std::string company = {};     // Shipped: as the marketplace shows it (ours when it shows none)
  std::string trackingId = {};  // Shipped: as the marketplace shows it (ours when it shows none)
  bool mismatch = false;        // the marketplace's number is not the one the journal holds
};

// How an order went out, according to the journal.
struct JournalShipment {
  std::string company = {};
  std::string trackingId = {};
  std::string logisticsType = {};
};

// The journal on the one connection. Begin and Finish write at once (each its own statement), so
// a program stopped between them leaves the "attempting" row behind.
class ShipJournal {
 public:
  explicit ShipJournal(Database& db) : db_(db) {}

  // Secrets the messages of this run may hold (session keys, tokens); they are masked.
  void SetSecrets(std::vector<std::string> secrets) { secrets_ = std::move(secrets); }

  // Writes the "attempting" row and gives its id.
  std::int64_t Begin(const ShipAttempt& attempt);
  // Completes the row with the outcome and the marketplace's message (secrets masked, long
  // messages cut).
  void Finish(std::int64_t id, ShipOutcome outcome, std::string_view message);
  // Leaves the row "attempting" with a message: the outcome is not known yet.
  void Note(std::int64_t id, std::string_view message);
  // The row of an id.
  std::optional<JournalEntry> Entry(std::int64_t id);

  // An "attempting" row the user has looked into at the marketplace: it takes the outcome found
  // there (rows with another outcome stay as they are). True when the row changed.
  bool Resolve(std::int64_t id, ShipOutcome outcome);
  // An "attempting" row checked at the marketplace the given way: it takes the settlement's
  // outcome, message and (shipped) the courier and number the marketplace shows, or, without an
  // outcome, stays attempting with the message. True when the row changed.
  bool Settle(std::int64_t id, const Settlement& settlement, ShipWay way);

  std::vector<JournalEntry> Find(const JournalFilter& filter);
  int CountAttempting();
  // The earliest day of an "attempting" row (yyyy-mm-dd), or empty.
  std::string FirstAttemptingDay();
  // Of the given order numbers, those the journal holds as shipped, with the latest shipment.
  std::map<std::string, JournalShipment> ShippedOrders(const std::vector<std::string>& orderIds);
  // Of the given order numbers, those with an "attempting" row: a run stopped while they went
  // out, so the marketplace may have them shipped. The latest such attempt of each.
  std::map<std::string, JournalShipment> InterruptedOrders(
      const std::vector<std::string>& orderIds);

 private:
  std::map<std::string, JournalShipment> OrdersWithOutcome(const std::vector<std::string>& orderIds,
                                                           ShipOutcome outcome);

  Database& db_;
  std::vector<std::string> secrets_;
};

// ---- settling interrupted attempts at the marketplace -------------------------------------

// Shipped, finished, or closed after it shipped (a number shown) at the marketplace: settled
// shipped with its number, a different number reported; paid and waiting: settled not shipped;
// anything else, or no answer: stays attempting with the reason.
Settlement DecideSettlement(const JournalEntry& entry, const MarketOrderView& view, ShipWay way);

struct SettledRow {
  JournalEntry entry;
  Settlement settlement;
};
// "已发货 N 单，未发货 M 单" and, when `withUnknown`, "，结果未知 K 单": the counts of a run and of
// settling read alike.
QString ShipCountsText(int shipped, int notShipped, int unknown, bool withUnknown);
// The box after settling: the counts, the numbers that differ and the rows still open.
QString SettleReportText(const std::vector<SettledRow>& rows);
// Lines naming orders ("订单号:…"), at most `limit` of them and then "…另有 N 单".
QStringList OrderLines(const std::vector<QString>& lines, int limit = 20);

// ---- showing and exporting ---------------------------------------------------------------

// The journal window's column captions and a row's texts in those columns.
const std::vector<std::string>& JournalCaptions();
std::vector<std::string> JournalRowTexts(const JournalEntry& entry);
// What the list shows of a stored message, on one line: an open-platform answer as the
// platform's msg and sub_msg (an error) or its fields (a success), with any words written before
// it; other messages with their line breaks run together; at most `limit` characters. The
// stored message itself stays whole.
QString JournalMessageSummary(const QString& message, int limit = 120);
// The export: the caption line and one line per entry, CR LF, fields quoted where they hold a
// comma, quote or line break (UTF-8; the file is written as the order exports are).
std::string JournalCsv(const std::vector<JournalEntry>& entries);

// ---- the guard ----------------------------------------------------------------------------

// A row a run would ship, after its filter.
struct GuardRow {
  int row = -1;
  std::string orderId = {};
  std::string logisticsType = {};
  std::string company = {};
  std::string trackingId = {};
};

struct GuardConflict {
  std::string orderId = {};
  std::vector<std::string> candidates = {};  // "中通快递 ZT123", in list order, each once
};

struct GuardDecision {
  std::vector<int> uncheck;  // rows to uncheck, ascending
  std::vector<GuardConflict> conflicts;
  std::vector<std::pair<std::string, JournalShipment>> shipped;      // order, earlier shipment
  std::vector<std::pair<std::string, JournalShipment>> interrupted;  // order, interrupted attempt
  bool HasWarning() const { return !conflicts.empty() || !shipped.empty() || !interrupted.empty(); }
};

// Rows of one order with different delivery method, courier or tracking number ship none; rows of
// one order with the same ones ship once (the first stays); an order the journal holds as shipped
// ships not again, and neither does one whose last attempt was interrupted, until the user has
// settled it in the journal.
GuardDecision GuardShipment(const std::vector<GuardRow>& rows,
                            const std::map<std::string, JournalShipment>& shippedBefore,
                            const std::map<std::string, JournalShipment>& interruptedBefore = {});

// The warning that lists what the guard held back (CR LF between lines).
QString GuardWarningText(const GuardDecision& decision);

}  // namespace dovecart
