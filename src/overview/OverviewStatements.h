#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "overview/Overview.h"
#include "store/Statement.h"

// What the shop overview reads from the database, and the overview as a whole. Values are bound;
// the link between the two sides is the sold list's own join for the chosen link mode.

namespace dovecart {

class Database;

// The orders an overview covers: the two lists' accounts, one range of deal days, and the sold
// list's link mode.
struct OverviewScope {
  std::string sellerNick;  // the sold list's account (Nick_OBJ)
  std::string buyerNick;   // the bought list's account (Nick_SRC)
  std::string dateFrom;    // "yyyy-mm-dd"
  std::string dateTo;      // "yyyy-mm-dd"
  int linkMode = 0;        // 0..4; 0 links nothing
};

// The seller's sold orders of the range that are paid and wait for shipment (买家已付款), with
// every bought order linked to them, one row per link (an order without a link once): sold
// uniqid, order number, receiver, deal time, then the bought order's uniqid, order number,
// seller nick, ship time and status (NULL without a link). Each sold order's rows come together,
// the oldest deal first. Throws StatementError (lists/ListStatements.h) when a date of the range is
// empty.
Statement WaitingOrdersStatement(const OverviewScope& scope);
// The sold orders of the range that are sales (orders waiting for payment or closed are not)
// with their linked bought orders: sold uniqid, deal time, amount, bought uniqid and amount.
// FetchMarginRows keeps the deal day ("yyyy-mm-dd") of each.
Statement MarginRowsStatement(const OverviewScope& scope);
// The bought orders of the buyer account in the range: seller nick, deal time, ship time, status.
Statement BoughtOrdersStatement(const OverviewScope& scope);
// The deal times of the seller's orders that are paid and wait for shipment, in the range.
Statement WaitingDealTimesStatement(const OverviewScope& scope);

std::vector<WaitingOrder> FetchWaitingOrders(Database& db, const OverviewScope& scope);
std::vector<MarginRow> FetchMarginRows(Database& db, const OverviewScope& scope);
std::vector<BoughtOrder> FetchBoughtOrders(Database& db, const OverviewScope& scope);

// Each view's figures at the moment `nowEpoch` (seconds since the epoch), read on their own so
// that a window computes only the view it shows; the suppliers' take the deadlines' urgent orders
// for their orders to chase.
DeadlineSummary LoadDeadlines(Database& db, const OverviewScope& scope, int promiseHours,
                              std::int64_t nowEpoch, const LocalClock& clock);
std::vector<SupplierStats> LoadSuppliers(Database& db, const OverviewScope& scope, int promiseHours,
                                         const LocalClock& clock, const DeadlineSummary& deadlines);
MarginSummary LoadMargin(Database& db, const OverviewScope& scope);

// Every figure of the overview at once.
struct OverviewData {
  DeadlineSummary deadlines;
  std::vector<SupplierStats> suppliers;
  MarginSummary margin;
};
OverviewData LoadOverview(Database& db, const OverviewScope& scope, int promiseHours,
                          std::int64_t nowEpoch, const LocalClock& clock);

// The seller's waiting orders within 6 hours of the promise or past it (the status line's
// warning); the link mode plays no part.
int CountUrgentOrders(Database& db, const OverviewScope& scope, int promiseHours,
                      std::int64_t nowEpoch, const LocalClock& clock);

// The CSV file of each view: a header line, then its rows (common/Csv.h's lines, UTF-8; the
// caller encodes the file as the order files are).
std::string DeadlinesCsv(const DeadlineSummary& deadlines);
std::string SuppliersCsv(const std::vector<SupplierStats>& suppliers);
std::string MarginCsv(const MarginSummary& margin);

// Texts the window and the files share.
std::string HoursText(double hours);                 // one decimal: "5.5", "-12.0"
std::string MoneyText(double amount);                // two decimals: "1234.50", "-3.00"
std::string ShareText(std::optional<double> share);  // "12.5%", "" for nothing
std::string SupplierName(const std::string& nick);   // the nick, "未知" for an empty one
// "已发货", "未发货", "部分发货", or "" for an order without a link.
std::string SupplierShippedText(const WaitingOrder& order);
// The linked supplier orders' numbers and shops, joined by "、".
std::string LinkedOrdersText(const WaitingOrder& order);
std::string LinkedSuppliersText(const WaitingOrder& order);

}  // namespace dovecart
