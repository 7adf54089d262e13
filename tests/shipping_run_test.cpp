// The shipping run's pipeline without a window: a scripted shipper answers each order, a scripted
// host stands in for the window, a scripted marketplace is asked at the end. What the run records
// (journal and order rows), counts and tells the window is checked against what each order came
// to.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "shipping/ShipRun.h"
#include "support/OrderDb.h"
#include "support/TestPaths.h"

namespace dovecart {
namespace {

// Runs the event loop until `done` holds or the time is up.
bool WaitFor(const std::function<bool()>& done, int ms) {
  const QDeadlineTimer deadline(ms);
  while (!done() && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
  }
  return done();
}

QCoreApplication& App() {
  static int argc = 1;
  static char name[] = "core_tests";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = QCoreApplication::instance() ? QCoreApplication::instance()
                                                              : new QCoreApplication(argc, argv);
  return *app;
}

// Answers each order as its script says; orders without a script ship.
class ScriptedShipper : public OrderShipper {
 public:
  ShipWay Way() const override { return ShipWay::Api; }
  ShipReport Ship(const OrderToShip& order) override {
    shipped.push_back(order.orderId.toStdString());
    if (onShip) onShip(order);
    const auto it = script.find(order.orderId.toStdString());
    if (it != script.end()) return it->second;
    return ShipReport{ShipVerdict::Shipped, false, false, QStringLiteral("is_success=true"), {}};
  }
  std::map<std::string, ShipReport> script;
  std::vector<std::string> shipped;  // in the order they went out
  std::function<void(const OrderToShip&)> onShip;
};

// What the marketplace shows of each order when settling asks.
class ScriptedMarket : public MarketOrderSource {
 public:
  ShipWay Way() const override { return ShipWay::Api; }
  MarketOrderView Look(const JournalEntry& entry) override {
    asked.push_back(entry.orderId);
    const auto it = views.find(entry.orderId);
    if (it != views.end()) return it->second;
    return MarketOrderView{false, "淘宝未查到该订单", -1, {}, {}};
  }
  std::map<std::string, MarketOrderView> views;
  std::vector<std::string> asked;
};

class ScriptedHost : public ShipRunHost {
 public:
  bool CancelRequested() override { return cancel; }
  void ClearCancel() override { cancel = false; }
  bool IgnoreErrors() override { return ignoreErrors; }
  std::string SellerAccount() override { return "鹿鸣小铺"; }
  std::vector<std::string> Secrets() override { return {}; }
  void ShowOrder(const OrderToShip& order, int done, int total) override {
    progress.push_back(order.orderId.toStdString() + " " + std::to_string(done) + "/" +
                       std::to_string(total));
  }
  void OrderDone(const OrderToShip& order, ShipVerdict verdict, bool uncheck,
                 const std::string&) override {
    done[order.orderId.toStdString()] = {verdict, uncheck};
  }
  void ShowStop(const OrderToShip& order, const ShipReport&) override {
    stoppedAt = order.orderId.toStdString();
  }
  void ShowSettling(int, int, const std::string& orderId) override {
    if (!orderId.empty()) settling.push_back(orderId);
  }
  void OrderSettled(const std::string& orderId, const Settlement&, const std::string&) override {
    settledShipped.push_back(orderId);
  }
  void ShowDbError(const std::string&, const std::string& error) override {
    dbErrors.push_back(error);
  }
  void RunOver(RunEnd e, const RunTally& t, const std::vector<SettledRow>& s) override {
    end = e;
    tally = t;
    settled = s;
    over = true;
  }
  MarketOrderSource* Market() override { return market; }

  bool cancel = false;
  bool ignoreErrors = true;
  MarketOrderSource* market = nullptr;
  std::vector<std::string> progress;
  std::map<std::string, std::pair<ShipVerdict, bool>> done;
  std::string stoppedAt;
  std::vector<std::string> settling, settledShipped, dbErrors;
  bool over = false;
  RunEnd end = RunEnd::Finished;
  RunTally tally;
  std::vector<SettledRow> settled;
};

class RunTest : public testing::Test {
 protected:
  void SetUp() override {
    App();
    db = test::MakeOrderDatabase((dir.path() / "run.db").string());
    host.market = &market;
    timer.setSingleShot(true);
    timer.setInterval(1);
  }

  OrderToShip Order(const std::string& id) {
    test::OrderSpec o;
    o.sellerNick = "鹿鸣小铺";
    o.bizOrderId = id;
    o.dealtime = "2026-12-13 09:00:00";
    o.logisticsType = "快递";
    test::InsertOrder(*db, Side::Sold, o);
    return OrderToShip{QString::fromStdString(id),
                       QStringLiteral("中通快递"),
                       QString::fromStdString("ZT" + id),
                       QStringLiteral("快递"),
                       {},
                       {}};
  }

  void RunAll(ShipRun& run, std::vector<OrderToShip> queue) {
    run.SettleDelayMs = 1;
    run.Start(std::move(queue), shipper, timer);
    ASSERT_TRUE(WaitFor([&] { return host.over; }, 30000));
  }

  std::string Outcome(const std::string& order) {
    const auto rows = db->Query(
        "select outcome from TB_Ship_Journal where bizOrderId=? order by uniqid desc", {order});
    return rows.empty() ? std::string("(none)") : rows[0].text(std::size_t{0});
  }
  // trade_status, courier, number and whether a ship time is stored.
  std::string Stored(const std::string& order) {
    const auto rows = db->Query(
        "select trade_status,logistics_company,logistics_id,consign_time from TB_Order_Object "
        "where bizOrderId=?",
        {order});
    if (rows.empty()) return "(none)";
    return rows[0].text(std::size_t{0}) + " " + rows[0].text(std::size_t{1}) + " " +
           rows[0].text(std::size_t{2}) + (rows[0].text(std::size_t{3}).empty() ? "" : " +time");
  }

  test::TempDir dir;
  std::unique_ptr<Database> db;
  ScriptedShipper shipper;
  ScriptedMarket market;
  ScriptedHost host;
  QTimer timer;
};

ShipReport Report(ShipVerdict verdict, bool answered = false) {
  return ShipReport{verdict, answered, false, QStringLiteral("答复"), {}};
}

// Every outcome once, errors ignored: what is recorded, what settling finds, what is counted.
TEST_F(RunTest, EachOutcomeIsRecordedAsTheMarketplaceHadItAndTheUnknownAreSettled) {
  struct Case {
    const char* order;
    ShipReport report;
    std::optional<MarketOrderView> view;  // what settling finds
    const char* outcome;                  // the journal's, after settling
    const char* stored;                   // the order row's
  };
  const Case cases[] = {
      {"1", Report(ShipVerdict::Shipped), {}, "shipped", "1 中通快递 ZT1 +time"},
      {"2", Report(ShipVerdict::Refused, true), {}, "skipped", "2  "},
      {"3", Report(ShipVerdict::Refused, false), {}, "skipped", "2  "},
      {"4", Report(ShipVerdict::Uncertain), MarketOrderView{true, {}, 1, "中通快递", "ZT4"},
       "shipped", "1 中通快递 ZT4 +time"},
      {"5", Report(ShipVerdict::Uncertain), MarketOrderView{true, {}, 2, {}, {}}, "failed", "2  "},
      {"6", Report(ShipVerdict::Uncertain), MarketOrderView{true, {}, 5, "中通快递", "ZT6"},
       "shipped", "5 中通快递 ZT6 +time"},
      {"7", Report(ShipVerdict::Uncertain), std::nullopt, "attempting", "2  "},
  };
  std::vector<OrderToShip> queue;
  for (const Case& c : cases) {
    queue.push_back(Order(c.order));
    if (c.order != std::string("1")) shipper.script[c.order] = c.report;
    if (c.view) market.views[c.order] = *c.view;
  }
  ShipRun run(*db, host);
  RunAll(run, queue);

  EXPECT_EQ(host.end, RunEnd::Finished);
  EXPECT_EQ(shipper.shipped, (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7"}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.order);
    EXPECT_EQ(Outcome(c.order), c.outcome);
    EXPECT_EQ(Stored(c.order), c.stored);
    // Every order leaves the queue unchecked when errors are ignored.
    EXPECT_TRUE(host.done[c.order].second);
  }
  // Only the unknown ones were asked, after the last order.
  EXPECT_EQ(market.asked, (std::vector<std::string>{"4", "5", "6", "7"}));
  EXPECT_EQ(host.settledShipped, (std::vector<std::string>{"4", "6"}));
  EXPECT_EQ(host.tally.shipped, 3);
  EXPECT_EQ(host.tally.notShipped, 3);
  EXPECT_EQ(host.tally.uncertain, (std::vector<std::string>{"7"}));
  EXPECT_EQ(host.settled.size(), 4u);
  EXPECT_EQ(host.progress.front(), "1 0/7");
  EXPECT_EQ(host.progress.back(), "7 6/7");
}

// Without ignoring errors the run stops at the first order that did not ship; an unknown one is
// still settled after the stop, and nothing after it went out.
TEST_F(RunTest, ARunStopsAtAnOrderThatDidNotShipAndStillSettlesIt) {
  host.ignoreErrors = false;
  const std::vector<OrderToShip> queue = {Order("1"), Order("2"), Order("3")};
  shipper.script["2"] = Report(ShipVerdict::Uncertain);
  market.views["2"] = MarketOrderView{true, {}, 1, "中通快递", "ZT2"};
  ShipRun run(*db, host);
  RunAll(run, queue);
  EXPECT_EQ(host.end, RunEnd::Stopped);
  EXPECT_EQ(host.stoppedAt, "2");
  EXPECT_FALSE(host.done["2"].second);  // the row stays checked
  EXPECT_EQ(shipper.shipped, (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(Outcome("2"), "shipped");
  EXPECT_EQ(Outcome("3"), "(none)");
  EXPECT_EQ(host.tally.shipped, 2);
}

// The queue is what was confirmed; rows checked by hand join it once, rows unchecked leave it, and
// an order never goes out twice in one run.
TEST_F(RunTest, RowsCheckedDuringTheRunJoinOnceAndUncheckedOnesLeave) {
  const std::vector<OrderToShip> queue = {Order("1"), Order("2"), Order("3")};
  const OrderToShip late = Order("4");
  ShipRun run(*db, host);
  shipper.onShip = [&](const OrderToShip& order) {
    if (order.orderId != "1") return;
    run.Add(late);
    run.Add(late);
    run.Add(queue[0]);  // done already
    run.Remove("2");
  };
  RunAll(run, queue);
  EXPECT_EQ(shipper.shipped, (std::vector<std::string>{"1", "3", "4"}));
  EXPECT_EQ(host.progress, (std::vector<std::string>{"1 0/3", "3 1/3", "4 2/3"}));
}

// A cancel ends the run before the next order; what stayed unknown is settled all the same.
TEST_F(RunTest, ACancelEndsTheRunAndTheUnknownAreStillSettled) {
  const std::vector<OrderToShip> queue = {Order("1"), Order("2")};
  shipper.script["1"] = Report(ShipVerdict::Uncertain);
  shipper.onShip = [&](const OrderToShip&) { host.cancel = true; };
  market.views["1"] = MarketOrderView{true, {}, 2, {}, {}};
  ShipRun run(*db, host);
  RunAll(run, queue);
  EXPECT_EQ(host.end, RunEnd::Cancelled);
  EXPECT_EQ(shipper.shipped, (std::vector<std::string>{"1"}));
  EXPECT_EQ(Outcome("1"), "failed");
  EXPECT_EQ(host.tally.notShipped, 1);
  EXPECT_FALSE(host.cancel);
}

// No journal, no shipment: an order whose row cannot be written never goes out.
TEST_F(RunTest, AnOrderWhoseJournalRowCannotBeWrittenNeverGoesOut) {
  const std::vector<OrderToShip> queue = {Order("1")};
  db->Execute("drop table TB_Ship_Journal");
  ShipRun run(*db, host);
  RunAll(run, queue);
  EXPECT_EQ(host.end, RunEnd::Failed);
  EXPECT_TRUE(shipper.shipped.empty());
  EXPECT_EQ(host.dbErrors.size(), 1u);
  EXPECT_EQ(Stored("1"), "2  ");
}

}  // namespace
}  // namespace dovecart
