/*
 * Builds the SQL statements behind the shop overview, reads their rows into plain structs, and
 * turns summaries into texts and CSV files. Each ...Statement function appends SQL lines to a
 * Statement and pushes its bound values in the same order as the "?" marks. Each Fetch... function
 * runs one of those statements and reads the columns by position, so a select list and its reader
 * must change together. The Load... functions pass the fetched rows to the Summarize... functions.
 * LoadOverview reads the deadlines before the suppliers, because the supplier figures take the
 * deadlines' urgent orders.
 */
#include "overview/OverviewStatements.h"

#include <cstdio>
#include <set>
#include <variant>

#include "common/Csv.h"
#include "lists/ListStatements.h"
#include "store/Database.h"

namespace dovecart {
namespace {

// The status is written into the SQL as a literal, not bound as a parameter.
constexpr int kPaid = 2;  // 买家已付款: paid, waiting for shipment

// Joins the lines of the statement with newlines. The first line gets no leading newline, because
// the SQL is still empty at that point.
void Line(Statement& st, std::string_view text) {
  if (!st.sql.empty()) st.sql += '\n';
  st.sql += text;
}

// Limits the column to whole days: a range from D1 to D2 binds "D1 00:00:00" and "D2 23:59:59", so
// both end days are covered completely. An empty end throws before anything is appended, and the
// error carries the statement built so far.
void RangeLine(Statement& st, const OverviewScope& scope, std::string_view column) {
  if (scope.dateFrom.empty() || scope.dateTo.empty()) {
    throw StatementError("'' is not a valid date", st);
  }
  Line(st, "and " + std::string(column) + " between ? and ?");
  st.params.push_back(scope.dateFrom + " 00:00:00");
  st.params.push_back(scope.dateTo + " 23:59:59");
}

// Any value that is not text, including NULL and numbers, reads as an empty text.
std::string_view TextAt(const DbCursor& c, int column) {
  const DbValueView v = c.ValueAt(column);
  if (const auto* text = std::get_if<std::string_view>(&v)) return *text;
  return {};
}

bool IsNullAt(const DbCursor& c, int column) {
  return std::holds_alternative<std::monostate>(c.ValueAt(column));
}

// A double is cut toward zero, so 3.9 reads as 3. NULL and text give the fallback, which lets
// callers pass -1 to tell a missing status apart from a real one.
std::int64_t IntAt(const DbCursor& c, int column, std::int64_t fallback = 0) {
  const DbValueView v = c.ValueAt(column);
  if (const auto* i = std::get_if<std::int64_t>(&v)) return *i;
  if (const auto* d = std::get_if<double>(&v)) return static_cast<std::int64_t>(*d);
  return fallback;
}

// An amount as stored; nothing for NULL. A text the engine could not take as a number is no
// amount either.
std::optional<double> AmountAt(const DbCursor& c, int column) {
  const DbValueView v = c.ValueAt(column);
  if (const auto* d = std::get_if<double>(&v)) return *d;
  if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
  return std::nullopt;
}

// Strips the sign only from the exact texts "-0.0" and "-0.00". For example, -0.04 printed with
// "%.1f" becomes "0.0" rather than "-0.0", while -0.04 printed with "%.2f" keeps its sign.
std::string Printed(const char* format, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  std::string text = buffer;
  if (text == "-0.0" || text == "-0.00") text.erase(0, 1);
  return text;
}

}  // namespace

// When the link mode has no join condition, five NULL columns take the place of the bought side.
// This keeps the column count the same, so FetchWaitingOrders still reads positions 4 to 8 and
// finds no links. Sorting by deal time and then uniqid keeps all of a sold order's joined rows
// next to each other, which the grouping in FetchWaitingOrders depends on.
Statement WaitingOrdersStatement(const OverviewScope& scope) {
  Statement st;
  Line(st, "select a.uniqid,a.bizOrderId,a.receiver_name,a.dealtime");
  const std::string_view condition = LinkCondition(scope.linkMode);
  if (!condition.empty()) {
    Line(st, ",b.uniqid,b.bizOrderId,b.seller_nick,b.consign_time,b.trade_status");
    Line(st, "from TB_Order_Object a");
    Line(st, "left join TB_Order_Source b");
    Line(st, "on " + std::string(condition));
  } else {
    Line(st, ",null,null,null,null,null");
    Line(st, "from TB_Order_Object a");
  }
  Line(st, "where a.seller_nick=?");
  st.params.push_back(scope.sellerNick);
  Line(st, "and a.trade_status=" + std::to_string(kPaid));
  RangeLine(st, scope, "a.dealtime");
  Line(st, "order by a.dealtime,a.uniqid");
  return st;
}

// As in WaitingOrdersStatement, two NULL columns stand in for the bought side when the link mode
// joins nothing. No order is requested, because the rows are grouped by day later.
Statement MarginRowsStatement(const OverviewScope& scope) {
  Statement st;
  Line(st, "select a.uniqid,a.dealtime,a.real_price");
  const std::string_view condition = LinkCondition(scope.linkMode);
  if (!condition.empty()) {
    Line(st, ",b.uniqid,b.real_price");
    Line(st, "from TB_Order_Object a");
    Line(st, "left join TB_Order_Source b");
    Line(st, "on " + std::string(condition));
  } else {
    Line(st, ",null,null");
    Line(st, "from TB_Order_Object a");
  }
  Line(st, "where a.seller_nick=?");
  st.params.push_back(scope.sellerNick);
  Line(st, "and a.trade_status not in (3,4)");
  RangeLine(st, scope, "a.dealtime");
  return st;
}

// Reads the buyer account's bought list directly; the link mode plays no part here.
Statement BoughtOrdersStatement(const OverviewScope& scope) {
  Statement st;
  Line(st, "select seller_nick,dealtime,consign_time,trade_status from TB_Order_Source");
  Line(st, "where nick=?");
  st.params.push_back(scope.buyerNick);
  RangeLine(st, scope, "dealtime");
  return st;
}

// Has no join, so each waiting sold order yields exactly one row.
Statement WaitingDealTimesStatement(const OverviewScope& scope) {
  Statement st;
  Line(st, "select dealtime from TB_Order_Object");
  Line(st, "where seller_nick=?");
  st.params.push_back(scope.sellerNick);
  Line(st, "and trade_status=" + std::to_string(kPaid));
  RangeLine(st, scope, "dealtime");
  return st;
}

// Merges consecutive rows that share a sold uniqid into one WaitingOrder. For example, the rows
// (7, b1), (7, b2), (9, NULL) become two orders: the first has two links and the second has none.
// The grouping only works because the statement sorts each order's rows together.
std::vector<WaitingOrder> FetchWaitingOrders(Database& db, const OverviewScope& scope) {
  const Statement st = WaitingOrdersStatement(scope);
  DbCursor c = db.Cursor(st.sql, st.params);
  std::vector<WaitingOrder> out;
  while (c.step()) {
    const std::int64_t sold = IntAt(c, 0);
    if (out.empty() || out.back().uniqid != sold) {
      WaitingOrder order;
      order.uniqid = sold;
      order.orderId = TextAt(c, 1);
      order.receiver = TextAt(c, 2);
      order.dealtime = TextAt(c, 3);
      out.push_back(std::move(order));
    }
    if (IsNullAt(c, 4)) continue;  // no link
    // A NULL or empty ship time both count as no ship time. A status that is not an integer is
    // passed on as -1.
    const bool hasConsignTime = !TextAt(c, 7).empty();
    out.back().links.push_back(
        SupplierLink{std::string(TextAt(c, 5)), std::string(TextAt(c, 6)),
                     SupplierShipped(static_cast<int>(IntAt(c, 8, -1)), hasConsignTime)});
  }
  return out;
}

// Produces one row for each joined row, so a sold order linked to two bought orders appears twice
// with the same soldId. A row without a link leaves the bought fields unset.
std::vector<MarginRow> FetchMarginRows(Database& db, const OverviewScope& scope) {
  const Statement st = MarginRowsStatement(scope);
  DbCursor c = db.Cursor(st.sql, st.params);
  std::vector<MarginRow> out;
  while (c.step()) {
    MarginRow row;
    row.soldId = IntAt(c, 0);
    // The day is all the margin reads of the deal time (and ten bytes need no allocation).
    row.dealtime = TextAt(c, 1).substr(0, 10);
    row.soldAmount = AmountAt(c, 2);
    if (!IsNullAt(c, 3)) {
      row.boughtId = IntAt(c, 3);
      row.boughtAmount = AmountAt(c, 4);
    }
    out.push_back(std::move(row));
  }
  return out;
}

// A NULL or non-integer status is stored as -1.
std::vector<BoughtOrder> FetchBoughtOrders(Database& db, const OverviewScope& scope) {
  const Statement st = BoughtOrdersStatement(scope);
  DbCursor c = db.Cursor(st.sql, st.params);
  std::vector<BoughtOrder> out;
  while (c.step()) {
    out.push_back(BoughtOrder{std::string(TextAt(c, 0)), std::string(TextAt(c, 1)),
                              std::string(TextAt(c, 2)), static_cast<int>(IntAt(c, 3, -1))});
  }
  return out;
}

DeadlineSummary LoadDeadlines(Database& db, const OverviewScope& scope, int promiseHours,
                              std::int64_t nowEpoch, const LocalClock& clock) {
  // The deadlines and the suppliers must be read with the same scope and promise hours, because
  // the suppliers' orders to chase are taken from these urgent orders.
  return SummarizeDeadlines(FetchWaitingOrders(db, scope), nowEpoch, promiseHours, clock);
}

std::vector<SupplierStats> LoadSuppliers(Database& db, const OverviewScope& scope, int promiseHours,
                                         const LocalClock& clock,
                                         const DeadlineSummary& deadlines) {
  return SummarizeSuppliers(FetchBoughtOrders(db, scope), promiseHours, clock, deadlines.urgent);
}

MarginSummary LoadMargin(Database& db, const OverviewScope& scope) {
  return SummarizeMargin(FetchMarginRows(db, scope), scope.dateFrom, scope.dateTo);
}

// Reads the deadlines first, because LoadSuppliers takes their urgent list.
OverviewData LoadOverview(Database& db, const OverviewScope& scope, int promiseHours,
                          std::int64_t nowEpoch, const LocalClock& clock) {
  OverviewData data;
  data.deadlines = LoadDeadlines(db, scope, promiseHours, nowEpoch, clock);
  data.suppliers = LoadSuppliers(db, scope, promiseHours, clock, data.deadlines);
  data.margin = LoadMargin(db, scope);
  return data;
}

// Each order carries only its deal time, with no number, receiver or links. The count comes from
// the same SummarizeDeadlines call that the deadline view uses.
int CountUrgentOrders(Database& db, const OverviewScope& scope, int promiseHours,
                      std::int64_t nowEpoch, const LocalClock& clock) {
  const Statement st = WaitingDealTimesStatement(scope);
  DbCursor c = db.Cursor(st.sql, st.params);
  std::vector<WaitingOrder> waiting;
  while (c.step()) {
    WaitingOrder order;
    order.dealtime = TextAt(c, 0);
    waiting.push_back(std::move(order));
  }
  return SummarizeDeadlines(waiting, nowEpoch, promiseHours, clock).UrgentCount();
}

// --- texts ---------------------------------------------------------------------------------

std::string HoursText(double hours) {
  return Printed("%.1f", hours);
}

std::string MoneyText(double amount) {
  return Printed("%.2f", amount);
}

// A share of 0.125 gives "12.5%"; no share gives an empty text.
std::string ShareText(std::optional<double> share) {
  return share ? Printed("%.1f", *share * 100) + "%" : std::string();
}

std::string SupplierName(const std::string& nick) {
  return nick.empty() ? std::string("未知") : nick;
}

// Counts the shipped links: all of them shipped gives "已发货", none gives "未发货", and anything in
// between gives "部分发货".
std::string SupplierShippedText(const WaitingOrder& order) {
  if (order.links.empty()) return {};
  std::size_t shipped = 0;
  for (const SupplierLink& l : order.links) shipped += l.shipped ? 1 : 0;
  if (shipped == order.links.size()) return "已发货";
  return shipped == 0 ? "未发货" : "部分发货";
}

namespace {

// Skips texts it has already seen and keeps the rest in their first-seen order, separated by "、".
// For example, links to orders A, B and A give "A、B".
template <typename Field>
std::string JoinLinks(const WaitingOrder& order, Field field) {
  std::string out;
  std::set<std::string> seen;
  for (const SupplierLink& l : order.links) {
    const std::string text = field(l);
    if (!seen.insert(text).second) continue;
    if (!out.empty()) out += "、";
    out += text;
  }
  return out;
}

// The string_views point into the rows, which outlive every call to AppendCsvLine.
std::string LinesOf(const std::vector<std::vector<std::string>>& rows) {
  std::string out;
  for (const auto& row : rows) {
    std::vector<std::string_view> fields(row.begin(), row.end());
    AppendCsvLine(out, fields);
  }
  return out;
}

}  // namespace

std::string LinkedOrdersText(const WaitingOrder& order) {
  return JoinLinks(order, [](const SupplierLink& l) { return l.orderId; });
}

std::string LinkedSuppliersText(const WaitingOrder& order) {
  return JoinLinks(order, [](const SupplierLink& l) { return SupplierName(l.supplier); });
}

// The columns are the same as the deadline table in the window; only the urgent orders are
// written.
std::string DeadlinesCsv(const DeadlineSummary& deadlines) {
  std::vector<std::vector<std::string>> rows = {{"订单号(卖)", "收货人", "成交日期",
                                                 "剩余时间(小时)", "订单号(买)", "卖家昵称",
                                                 "供应商发货"}};
  for (const DeadlineRow& r : deadlines.urgent) {
    rows.push_back({r.order.orderId, r.order.receiver, r.order.dealtime, HoursText(r.hoursLeft),
                    LinkedOrdersText(r.order), LinkedSuppliersText(r.order),
                    SupplierShippedText(r.order)});
  }
  return LinesOf(rows);
}

// A supplier without a median or 90th percentile gets empty cells in those columns.
std::string SuppliersCsv(const std::vector<SupplierStats>& suppliers) {
  std::vector<std::vector<std::string>> rows = {{"卖家昵称", "订单数", "发货时间中位数(小时)",
                                                 "发货时间90%分位(小时)", "超时发货比例", "未发货",
                                                 "需催发"}};
  for (const SupplierStats& s : suppliers) {
    rows.push_back({SupplierName(s.supplier), std::to_string(s.orders),
                    s.medianHours ? HoursText(*s.medianHours) : "",
                    s.p90Hours ? HoursText(*s.p90Hours) : "", ShareText(s.LateShare()),
                    std::to_string(s.unshipped), std::to_string(s.toChase)});
  }
  return LinesOf(rows);
}

// The total row "合计" is appended after the days even when there are no days at all.
std::string MarginCsv(const MarginSummary& margin) {
  std::vector<std::vector<std::string>> rows = {
      {"日期", "已关联订单", "未关联订单", "金额不全", "销售额", "进货额", "毛利"}};
  auto add = [&rows](const std::string& day, const MarginDay& d) {
    rows.push_back({day, std::to_string(d.linked), std::to_string(d.unlinked),
                    std::to_string(d.incomplete), MoneyText(d.revenue), MoneyText(d.cost),
                    MoneyText(d.Margin())});
  };
  for (const MarginDay& d : margin.days) add(d.day, d);
  add("合计", margin.Total());
  return LinesOf(rows);
}

}  // namespace dovecart
