// The shipment journal and the start's guard with the real browser against the simulated
// marketplace: every attempt of a web-way run in the journal with its outcome, the guard over
// linked rows of one order and over orders shipped before, the journal window's filters, copy
// and export, and the start-up notice of attempts an interrupted run left open.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QFile>
#include <QFrame>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <map>
#include <optional>

#include "accounts/AccountStore.h"
#include "app/MainWindow.h"
#include "common/Gbk.h"
#include "crypto/Keys.h"
#include "lists/ListRow.h"
#include "lists/ListsController.h"
#include "lists/OrderListModel.h"
#include "shipping/ConsignPage.h"
#include "shipping/ShipJournal.h"
#include "shipping/ShippingRun.h"
#include "shipping/TfrmShipJournal.h"
#include "store/Settings.h"
#include "support/MarketplaceTest.h"
#include "support/OrderDb.h"
#include "support/SimulatedMarketplace.h"
#include "support/TestProgram.h"
#include "support/Widgets.h"

namespace dovecart {
namespace {

using Icon = Prompter::Icon;
const QString kTip = QStringLiteral("提示");
const QString kDone = QStringLiteral("完成批量发货，请确认.");
const std::string kShop = "鹿鸣小铺";

QString Confirm(int n) {
  return QStringLiteral("是否开始执行批量发货?  (订单数:%1)").arg(n);
}

class Journal : public test::MarketplaceTest {
 protected:
  void SetUp() override {
    MarketplaceTest::SetUp();
    paid_ = PaidOrders(kShop);
    ASSERT_GE(paid_.size(), 6u);
  }
  ~Journal() override { prog.prompter.Verify(); }

  Database& db() { return prog.context().db(); }
  std::string Paid(int i) const { return paid_[static_cast<size_t>(i)].toStdString(); }

  // A sold order of the shop, on top of the list when `second` is the highest.
  void StoreSold(const std::string& number, int second, const std::string& company,
                 const std::string& tracking, const std::string& receiver = {},
                 const std::string& method = "快递") {
    test::OrderSpec o;
    o.sellerNick = kShop;
    o.nick = "买家";
    o.bizOrderId = number;
    o.dealtime = QDate::currentDate().toString("yyyy-MM-dd").toStdString() +
                 QString(" 09:00:%1").arg(second, 2, 10, QChar('0')).toStdString();
    o.logisticsType = method;
    o.logisticsCompany = company;
    o.logisticsId = tracking;
    if (!receiver.empty()) {
      o.receiverName = receiver;
      o.receiverMobile = "13800000000";
    }
    test::InsertOrder(db(), Side::Sold, o);
  }
  // A bought order that links to the sold orders of that receiver in link mode 3.
  void StoreBought(const std::string& receiver, const std::string& company,
                   const std::string& tracking) {
    test::OrderSpec o;
    o.nick = "江南采购01";
    o.bizOrderId = "B" + tracking;
    o.dealtime = "2026-01-01 08:00:00";
    o.logisticsType = "快递";
    o.logisticsCompany = company;
    o.logisticsId = tracking;
    o.receiverName = receiver;
    o.receiverMobile = "13800000000";
    o.tradeStatus = 1;
    test::InsertOrder(db(), Side::Bought, o);
  }

  TfrmMain& OpenSignedIn() {
    TfrmMain& w = MarketplaceTest::OpenSignedIn(test::kSimSeller, [](TfrmMain& w) {
      ConsignPage* page = w.findChild<ConsignPage*>("ConsignPage");
      EXPECT_NE(page, nullptr);
      page->LinkPauseMs = page->ResultPauseMs = 30;
    });
    test::Of<ListsController>(w)->RefreshData(Side::Sold);
    return w;
  }

  static OrderListModel& ModelOf(TfrmMain& w) {
    return *qobject_cast<OrderListModel*>(test::Find<QTableView>(w, "_RzListViewObject")->model());
  }
  // The list's rows of an order, in list order.
  std::vector<int> RowsOf(TfrmMain& w, const std::string& number) {
    std::vector<int> rows;
    OrderListModel& m = ModelOf(w);
    for (int r = 0; r < m.rowCount(); ++r)
      if (m.text(r, col::kOrderId) == QString::fromStdString(number)) rows.push_back(r);
    return rows;
  }

  void RunAndWait(TfrmMain& w, int timeoutMs = 120000) {
    ShippingRun* run = test::Of<ShippingRun>(w);
    QTest::mouseClick(test::Find<QToolButton>(w, "_Send"), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          return prog.prompter.AllShown() && !run->TimerBizOrderSend.isActive() &&
                 test::Find<QFrame>(w, "_ProcessPanel")->isHidden();
        },
        timeoutMs));
    prog.prompter.Verify();
  }

  // What the marketplace accepted: order number → tracking number, for each accepted form.
  std::multimap<std::string, std::string> Shipments() {
    std::multimap<std::string, std::string> out;
    for (const QJsonValue& v : market_->State()["shipments"].toArray())
      out.emplace(v.toObject()["order"].toString().toStdString(),
                  v.toObject()["mailNo"].toString().toStdString());
    return out;
  }

  // The journal's rows of an order, oldest first.
  std::vector<JournalEntry> JournalOf(const std::string& number) {
    std::vector<JournalEntry> out;
    for (const JournalEntry& e : ShipJournal(db()).Find({})) {
      if (e.orderId == number) out.insert(out.begin(), e);
    }
    return out;
  }

  std::vector<QString> paid_;
};

// With ignore-errors on: shipped orders, an order the marketplace refuses and an order that
// fails before anything is sent; every one is in the journal with what happened.
TEST_F(Journal, EveryAttemptWithIgnoreErrorsIsJournalledWithItsOutcome) {
  StoreSold(Paid(0), 50, "中通快递", "731234567890");
  StoreSold(Paid(1), 40, "中通快递", "ZT1");           // too short: the marketplace refuses it
  StoreSold(Paid(2), 30, "无此快递", "731234567892");  // not in the courier table
  StoreSold(Paid(3), 20, "", "", {}, "虚拟物品");
  TfrmMain& w = OpenSignedIn();
  test::Find<QCheckBox>(w, "_IgnoreError")->setChecked(true);
  ModelOf(w).setAllChecked(true);
  // The short number is doubtful: shipped anyway, so that the marketplace refuses it.
  prog.prompter.ExpectAsk(kTip, Icon::Question, {}, true);
  prog.prompter.ExpectAsk(kTip, Icon::Question, Confirm(4), true);
  prog.prompter.ExpectInform(
      kTip, Icon::Information,
      kDone + "\r\n已发货 2 单，未发货 2 单，未发货的原因见 工具 → 发货记录.");
  RunAndWait(w);

  EXPECT_EQ(Shipments().size(), 2u);
  struct Want {
    int order;
    const char* outcome;
    const char* messageStart;
  };
  const Want wants[] = {
      {0, "shipped", "恭喜您，操作成功"},
      {1, "skipped", "被拒绝: failure:[2] "},
      {2, "skipped", "失败: ERR:SEND:[2]"},
      {3, "shipped", "恭喜您，操作成功"},
  };
  for (const Want& want : wants) {
    SCOPED_TRACE(want.order);
    const auto entries = JournalOf(Paid(want.order));
    ASSERT_EQ(entries.size(), 1u);
    const JournalEntry& e = entries[0];
    EXPECT_EQ(e.outcome, want.outcome);
    EXPECT_TRUE(e.message.starts_with(want.messageStart)) << e.message;
    EXPECT_EQ(e.way, "web");
    EXPECT_EQ(e.sellerNick, kShop);
    EXPECT_FALSE(e.finishTime.empty());
  }
  // The refusal keeps the marketplace's own words.
  EXPECT_NE(JournalOf(Paid(1))[0].message.find("发货失败"), std::string::npos)
      << JournalOf(Paid(1))[0].message;
  EXPECT_EQ(JournalOf(Paid(0))[0].companyCode, "ZTO");
  EXPECT_EQ(JournalOf(Paid(0))[0].trackingId, "731234567890");
  EXPECT_EQ(JournalOf(Paid(3))[0].logisticsType, "虚拟物品");
}

// With ignore-errors off: a refusal ends the run as "refused"; an order whose page never
// completes is "attempting" while it hangs and "cancelled" once the user cancels.
TEST_F(Journal, RefusedAndCancelledOrdersAreJournalledAndAttemptingComesFirst) {
  StoreSold(Paid(0), 50, "中通快递", "ZT1");
  StoreSold(Paid(1), 40, "京东物流", "JDX000123456789");
  TfrmMain& w = OpenSignedIn();
  test::Find<QCheckBox>(w, "_IgnoreError")->setChecked(false);
  OrderListModel& m = ModelOf(w);
  m.setAllChecked(true);
  prog.prompter.ExpectAsk(kTip, Icon::Question, {}, true);  // the short number, shipped anyway
  prog.prompter.ExpectAsk(kTip, Icon::Question, Confirm(2), true);
  prog.prompter.ExpectInform(kTip, Icon::Critical);
  RunAndWait(w);
  ASSERT_EQ(JournalOf(Paid(0)).size(), 1u);
  EXPECT_EQ(JournalOf(Paid(0))[0].outcome, "refused");
  EXPECT_TRUE(JournalOf(Paid(1)).empty());

  m.setChecked(RowsOf(w, Paid(0))[0], false);
  market_->Control("faults?consign_hang=1");
  prog.prompter.ExpectAsk(kTip, Icon::Question, Confirm(1), true);
  prog.prompter.ExpectInform(kTip, Icon::Critical);
  std::string whileHanging;
  QTimer::singleShot(1500, [&] {
    const auto entries = JournalOf(Paid(1));
    if (!entries.empty()) whileHanging = entries.back().outcome;
    QTest::mouseClick(test::Find<QPushButton>(w, "_Cancel"), Qt::LeftButton);
  });
  RunAndWait(w);
  market_->Control("faults?consign_hang=0");
  EXPECT_EQ(whileHanging, "attempting");
  ASSERT_EQ(JournalOf(Paid(1)).size(), 1u);
  EXPECT_EQ(JournalOf(Paid(1))[0].outcome, "cancelled");
  EXPECT_TRUE(Shipments().empty());
}

// Link mode 3 gives a sold order two rows when two bought orders share its receiver: with two
// different tracking numbers neither ships and the warning names both; with equal numbers the
// order ships once.
TEST_F(Journal, GuardHoldsBackAnOrderWithTwoNumbersAndShipsEqualRowsOnce) {
  prog.SetPara(para::kLinkMode, "3");
  StoreSold(Paid(0), 50, "", "", "张三");
  StoreBought("张三", "中通快递", "731234567890");
  StoreBought("张三", "顺丰速运", "SF1234567890123");
  StoreSold(Paid(1), 40, "", "", "李四");
  StoreBought("李四", "圆通速递", "YT1234567890123");
  StoreBought("李四", "圆通速递", "YT1234567890123");
  TfrmMain& w = OpenSignedIn();
  OrderListModel& m = ModelOf(w);
  ASSERT_EQ(RowsOf(w, Paid(0)).size(), 2u);
  ASSERT_EQ(RowsOf(w, Paid(1)).size(), 2u);
  m.setAllChecked(true);

  prog.prompter.ExpectInform(kTip, Icon::Warning);
  prog.prompter.ExpectAsk(kTip, Icon::Question, Confirm(1), true);
  prog.prompter.ExpectInform(kTip, Icon::Information, kDone);
  RunAndWait(w);
  const QString warning = prog.prompter.boxes().front().text;
  EXPECT_TRUE(warning.contains(QString::fromStdString("订单号:" + Paid(0))))
      << warning.toStdString();
  EXPECT_TRUE(warning.contains("中通快递 731234567890")) << warning.toStdString();
  EXPECT_TRUE(warning.contains("顺丰速运 SF1234567890123")) << warning.toStdString();
  EXPECT_FALSE(warning.contains(QString::fromStdString(Paid(1))));

  const auto shipped = Shipments();
  EXPECT_EQ(shipped.count(Paid(0)), 0u);
  EXPECT_EQ(shipped.count(Paid(1)), 1u);
  for (int r : RowsOf(w, Paid(0))) {
    EXPECT_FALSE(m.isChecked(r));
    EXPECT_EQ(m.text(r, col::kStatus), "买家已付款");
  }
  for (int r : RowsOf(w, Paid(1))) EXPECT_EQ(m.text(r, col::kStatus), "卖家已发货");
  EXPECT_TRUE(JournalOf(Paid(0)).empty());
  EXPECT_EQ(JournalOf(Paid(1)).size(), 1u);
}

// An order the journal holds as shipped is not shipped again, whatever its row says, and neither
// is one a killed run left "attempting" (the marketplace may have it); with nothing left the run
// stops at the usual warning.
TEST_F(Journal, AnOrderShippedOrInterruptedEarlierIsNotShippedAgain) {
  struct Case {
    std::optional<ShipOutcome> outcome;  // none: the attempt was never finished
    const char* heading;
  };
  const Case cases[] = {
      {ShipOutcome::Shipped, "以下订单在发货记录中已发货,不再重复发货,已取消勾选:"},
      {std::nullopt,
       "以下订单上次发货的结果未知,淘宝可能已发货,请先在发货记录中向淘宝核对,已取消勾选:"},
  };
  ShipJournal journal(db());
  for (int i = 0; i < 2; ++i) {
    StoreSold(Paid(i), 50, "中通快递", "73123456789" + std::to_string(i));
    ShipAttempt earlier;
    earlier.orderId = Paid(i);
    earlier.company = "中通快递";
    earlier.trackingId = "73123456789" + std::to_string(i);
    earlier.logisticsType = "快递";
    const std::int64_t id = journal.Begin(earlier);
    if (cases[i].outcome) journal.Finish(id, *cases[i].outcome, "恭喜您，操作成功");
  }
  TfrmMain& w = OpenSignedIn();
  OrderListModel& m = ModelOf(w);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(cases[i].heading);
    const QString order = QString::fromStdString(Paid(i));
    for (int r = 0; r < m.rowCount(); ++r) m.setChecked(r, m.text(r, col::kOrderId) == order);
    prog.prompter.ExpectInform(kTip, Icon::Warning,
                               QString::fromUtf8(cases[i].heading) + "\r\n订单号:" + order +
                                   "  运单: 中通快递 73123456789" + QString::number(i));
    prog.prompter.ExpectInform(kTip, Icon::Warning, "请勾选要批量发货的订单.");
    RunAndWait(w);
    EXPECT_TRUE(Shipments().empty());
    EXPECT_EQ(JournalOf(Paid(i)).size(), 1u);
  }
}

// Before a run, a mistyped number, a number of another courier's form and one number on two
// orders are listed in one question with the reason; No leaves exactly those rows unchecked and
// ships the rest, and a second run told to ship them anyway ships them.
TEST_F(Journal, DoubtfulTrackingNumbersAreListedAndShipOnlyWhenTold) {
  struct Row {
    const char* company;
    const char* tracking;
    const char* reason;  // nullptr: not listed, "": listed on the line of the row before
  };
  const Row rows[] = {
      {"中通快递", "731234567890", nullptr},
      {"中通快递", "73123456789", "不符合中通快递的单号格式"},
      {"中通快递", "SF1420123456789", "不符合中通快递的单号格式,像是顺丰速运的单号"},
      {"圆通速递", "YT6123456789012", "这 2 单的运单号码相同"},
      {"圆通速递", "YT6123456789012", ""},
      {"韵达快递", "4312345678901", nullptr},
  };
  for (int i = 0; i < 6; ++i) StoreSold(Paid(i), 50 - i, rows[i].company, rows[i].tracking);
  TfrmMain& w = OpenSignedIn();
  OrderListModel& m = ModelOf(w);
  m.setAllChecked(true);

  QString question = "以下订单的运单号码可能有误:";
  for (int i = 0; i < 6; ++i) {
    if (rows[i].reason == nullptr || *rows[i].reason == '\0') continue;
    QString orders = QString::fromStdString(Paid(i));
    // The orders that share a number make one line.
    if (i + 1 < 6 && rows[i + 1].reason != nullptr && *rows[i + 1].reason == '\0') {
      orders += "、" + QString::fromStdString(Paid(i + 1));
    }
    question += "\r\n订单号:" + orders + "  运单: " + QString::fromUtf8(rows[i].company) + " " +
                QString::fromUtf8(rows[i].tracking) + "  " + QString::fromUtf8(rows[i].reason);
  }
  question += "\r\n\r\n是否仍然发货这些订单?\r\n(选\"否\"则取消勾选这些订单,其他订单照常发货)";
  prog.prompter.ExpectAsk(kTip, Icon::Question, question, false);
  prog.prompter.ExpectAsk(kTip, Icon::Question, Confirm(2), true);
  prog.prompter.ExpectInform(kTip, Icon::Information, kDone);
  RunAndWait(w);
  auto shipped = Shipments();
  EXPECT_EQ(shipped.size(), 2u);
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    const bool listed = rows[i].reason != nullptr;
    EXPECT_EQ(shipped.count(Paid(i)), listed ? 0u : 1u);
    const int r = RowsOf(w, Paid(i))[0];
    EXPECT_FALSE(m.isChecked(r));
    EXPECT_EQ(m.text(r, col::kStatus), listed ? "买家已付款" : "卖家已发货");
    EXPECT_EQ(JournalOf(Paid(i)).size(), listed ? 0u : 1u);
  }

  // Told to ship them anyway, the run ships them as their rows say.
  for (int i = 1; i <= 4; ++i) m.setChecked(RowsOf(w, Paid(i))[0], true);
  prog.prompter.ExpectAsk(kTip, Icon::Question, question, true);
  prog.prompter.ExpectAsk(kTip, Icon::Question, Confirm(4), true);
  prog.prompter.ExpectInform(kTip, Icon::Information, kDone);
  RunAndWait(w);
  shipped = Shipments();
  EXPECT_EQ(shipped.size(), 6u);
  for (int i = 1; i <= 4; ++i) {
    ASSERT_EQ(shipped.count(Paid(i)), 1u) << i;
    EXPECT_EQ(shipped.find(Paid(i))->second, rows[i].tracking);
  }
}

// An order whose journal row cannot be written does not go out: the error is shown, the run
// ends there and the row stays checked.
TEST_F(Journal, NoOrderGoesOutWithoutItsJournalRow) {
  StoreSold(Paid(0), 50, "中通快递", "731234567890");
  TfrmMain& w = OpenSignedIn();
  ModelOf(w).setAllChecked(true);
  prog.prompter.ExpectAsk(kTip, Icon::Question, Confirm(1), true);
  prog.prompter.ExpectInform(kTip, Icon::Critical);
  // The table goes after the start's guard has read it, before the first order.
  QTimer::singleShot(0, [&] { db().Execute("drop table TB_Ship_Journal"); });
  RunAndWait(w);
  EXPECT_TRUE(Shipments().empty());
  EXPECT_TRUE(ModelOf(w).isChecked(RowsOf(w, Paid(0))[0]));
  const QString memo = test::Find<QPlainTextEdit>(w, "_Debug")->toPlainText();
  EXPECT_TRUE(memo.contains("ERR:insert into TB_Ship_Journal")) << memo.toStdString();
}

// ---- the window ----

class JournalWindow : public testing::Test {
 protected:
  ~JournalWindow() override { prog.prompter.Verify(); }
  Database& db() { return prog.context().db(); }

  std::int64_t Add(const std::string& order, const std::string& tracking, const std::string& time,
                   std::optional<ShipOutcome> outcome, const std::string& message = {}) {
    ShipJournal journal(db());
    ShipAttempt a;
    a.way = order.starts_with("A") ? ShipWay::Api : ShipWay::Web;
    a.sellerNick = "鹿鸣小铺";
    a.orderId = order;
    a.logisticsType = "快递";
    a.company = "中通快递";
    a.trackingId = tracking;
    const std::int64_t id = journal.Begin(a);
    if (outcome) journal.Finish(id, *outcome, message);
    db().Execute("update TB_Ship_Journal set ship_time=? where uniqid=?", {time, id});
    return id;
  }
  static std::string Day(int daysBack) {
    return QDate::currentDate().addDays(-daysBack).toString("yyyy-MM-dd").toStdString();
  }
  // The order numbers the window lists, top to bottom.
  static QStringList Listed(TfrmShipJournal& window) {
    QStringList orders;
    auto* list = test::Find<QTableWidget>(window, "_JournalList");
    for (int r = 0; r < list->rowCount(); ++r) orders << list->item(r, 3)->text();
    return orders;
  }
  TfrmShipJournal& OpenJournal(TfrmMain& w) {
    test::Find<QAction>(w, "NShipJournal")->trigger();
    TfrmShipJournal* window = test::Of<ShipJournalCommand>(w)->Window();
    EXPECT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    return *window;
  }

  test::TestProgram prog;
};

TEST_F(JournalWindow, FiltersCopiesAndExportsNewestFirst) {
  Add("1001", "ZT100001", Day(40) + " 10:00:00", ShipOutcome::Shipped);
  Add("1002", "ZT100002", Day(2) + " 10:00:00", ShipOutcome::Refused, "发货失败, \"运单号\"");
  Add("A1003", "SF555", Day(1) + " 09:00:00", ShipOutcome::Shipped);
  Add("1004", "YT555", Day(0) + " 08:00:00", ShipOutcome::Skipped);
  TfrmMain& w = prog.OpenWindow();
  ASSERT_TRUE(prog.WaitForSetup());
  EXPECT_TRUE(test::Find<QLabel>(w, "_NoticeStatus")->isHidden());
  TfrmShipJournal& j = OpenJournal(w);

  // The last 30 days, every outcome, newest first.
  EXPECT_EQ(Listed(j), (QStringList{"1004", "A1003", "1002"}));
  EXPECT_EQ(test::Find<QLabel>(j, "_JournalTotal")->text(), "当前显示: 共 3 项");
  auto* list = test::Find<QTableWidget>(j, "_JournalList");
  EXPECT_EQ(list->item(1, 1)->text(), "API");
  EXPECT_EQ(list->item(1, 9)->text(), "已发货");

  auto* from = test::Find<QDateEdit>(j, "_JournalFrom");
  auto* outcome = test::Find<QComboBox>(j, "_JournalOutcome");
  auto* keyword = test::Find<QLineEdit>(j, "_JournalKeyword");
  auto* search = test::Find<QPushButton>(j, "_JournalSearch");
  struct Case {
    int daysBack;
    const char* outcome;
    const char* keyword;
    QStringList orders;
  };
  const Case cases[] = {
      {60, "全部", "", {"1004", "A1003", "1002", "1001"}},
      {60, "已发货", "", {"A1003", "1001"}},
      {60, "全部", "555", {"1004", "A1003"}},    // tracking numbers
      {60, "全部", "ZT1000", {"1002", "1001"}},  // tracking numbers
      {60, "全部", "A10", {"A1003"}},            // order numbers
      {1, "已发货", "SF", {"A1003"}},
      {0, "被拒绝", "", {}},
  };
  for (const Case& c : cases) {
    from->setDate(QDate::currentDate().addDays(-c.daysBack));
    outcome->setCurrentText(c.outcome);
    keyword->setText(c.keyword);
    QTest::mouseClick(search, Qt::LeftButton);
    EXPECT_EQ(Listed(j), c.orders) << c.daysBack << " " << c.outcome << " " << c.keyword;
  }

  // Copy: the selected rows' texts, tab-separated, one line each.
  from->setDate(QDate::currentDate().addDays(-60));
  outcome->setCurrentText("全部");
  keyword->clear();
  QTest::mouseClick(search, Qt::LeftButton);
  list->selectRow(1);
  QTest::mouseClick(test::Find<QPushButton>(j, "_JournalCopy"), Qt::LeftButton);
  const QStringList copied = QApplication::clipboard()->text().split('\t');
  ASSERT_EQ(copied.size(), 12);
  EXPECT_EQ(copied[3], "A1003");
  EXPECT_EQ(copied[9], "已发货");

  // Export: what the list shows, as the order exports are written.
  const QString path = QString::fromStdString((prog.folder() / "journal").string());
  prog.prompter.ExpectSaveFile(path);
  prog.prompter.ExpectInform(kTip, Icon::Information, "完成数据导出,请确认.");
  QTest::mouseClick(test::Find<QPushButton>(j, "_JournalExport"), Qt::LeftButton);
  const auto& save = prog.prompter.boxes()[0];
  EXPECT_EQ(save.proposedName, "发货记录_csv" + QDate::currentDate().toString("yyyyMMdd"));
  QFile file(path + ".csv");
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  const QString text = QString::fromStdString(GbkToUtf8(bytes.toStdString()));
  const QStringList lines = text.split("\r\n");
  ASSERT_EQ(lines.size(), 6) << text.toStdString();  // captions, 4 rows, the final line end
  EXPECT_TRUE(lines[0].startsWith("发货时间,方式,卖家账号,订单号(卖)"));
  EXPECT_TRUE(lines[1].contains(",1004,"));
  EXPECT_TRUE(lines[3].contains(",被拒绝,\"发货失败, \"\"运单号\"\"\",")) << lines[3].toStdString();
  EXPECT_TRUE(lines[4].contains(",1001,"));
  EXPECT_EQ(lines[5], "");
}

// An API answer shows as the platform's words on one line; the tooltip and the detail pane
// under the list give the whole stored text, which stays as it was written.
TEST_F(JournalWindow, AnApiAnswerShowsItsSummaryAndKeepsTheWholeText) {
  const std::string answer =
      "<?xml version=\"1.0\" encoding=\"utf-8\" ?><logistics_offline_send_response><shipping>"
      "<is_success>true</is_success></shipping></logistics_offline_send_response>";
  const std::string refusal =
      "被拒绝: <?xml version=\"1.0\" ?><error_response><code>15</code><msg>Remote service "
      "error</msg><sub_code>isv.logistics-offline-service-error</sub_code><sub_msg>运单号不符合规则"
      "</sub_msg></error_response>";
  Add("A3001", "SF3001", Day(0) + " 10:00:00", ShipOutcome::Shipped, answer);
  Add("A3002", "SF3002", Day(0) + " 09:00:00", ShipOutcome::Skipped, refusal);
  TfrmMain& w = prog.OpenWindow();
  ASSERT_TRUE(prog.WaitForSetup());
  TfrmShipJournal& j = OpenJournal(w);
  ASSERT_EQ(Listed(j), (QStringList{"A3001", "A3002"}));
  auto* list = test::Find<QTableWidget>(j, "_JournalList");
  auto* detail = test::Find<QPlainTextEdit>(j, "_JournalMessageDetail");
  const QString summaries[] = {"is_success=true", "被拒绝: Remote service error 运单号不符合规则"};
  const std::string* stored[] = {&answer, &refusal};
  for (int r = 0; r < 2; ++r) {
    SCOPED_TRACE(r);
    QTableWidgetItem* message = list->item(r, 10);
    EXPECT_EQ(message->text(), summaries[r]);
    EXPECT_TRUE(message->toolTip().contains(QString::fromStdString(*stored[r]).toHtmlEscaped()));
    list->setCurrentCell(r, 3);
    EXPECT_EQ(detail->toPlainText(), QString::fromStdString(*stored[r]));
    EXPECT_EQ(j.Entries()[static_cast<size_t>(r)].message, *stored[r]);
  }
  // The finish time stays in view beside the message.
  EXPECT_LT(list->columnViewportPosition(11), list->viewport()->width());
  // Copy takes the whole text, as it is stored.
  list->selectRow(0);
  QTest::mouseClick(test::Find<QPushButton>(j, "_JournalCopy"), Qt::LeftButton);
  EXPECT_EQ(QApplication::clipboard()->text().split('\t').value(10),
            QString::fromStdString(answer));
}

// Attempts an interrupted run left open: the status line counts them and the window opens on
// them; once the user has checked them at the marketplace, the notice goes.
TEST_F(JournalWindow, StartUpNoticeOpensOnAttemptsLeftOpen) {
  Add("2001", "ZT200001", Day(90) + " 10:00:00", std::nullopt);
  Add("2002", "ZT200002", Day(1) + " 10:00:00", std::nullopt);
  Add("2003", "ZT200003", Day(1) + " 11:00:00", ShipOutcome::Shipped);
  TfrmMain& w = prog.OpenWindow();
  ASSERT_TRUE(prog.WaitForSetup());
  QLabel* notice = test::Find<QLabel>(w, "_NoticeStatus");
  EXPECT_FALSE(notice->isHidden());
  EXPECT_EQ(notice->text(), InterruptedAttemptsNotice(2));
  EXPECT_TRUE(notice->text().contains(" 2 "));
  TfrmShipJournal* j = test::Of<ShipJournalCommand>(w)->Window();
  ASSERT_NE(j, nullptr);
  EXPECT_TRUE(j->isVisible());
  EXPECT_EQ(Listed(*j), (QStringList{"2002", "2001"}));  // the 90-day-old one too

  auto* list = test::Find<QTableWidget>(*j, "_JournalList");
  list->selectRow(1);
  QTest::mouseClick(test::Find<QPushButton>(*j, "_JournalMarkShipped"), Qt::LeftButton);
  EXPECT_EQ(Listed(*j), (QStringList{"2002"}));
  EXPECT_EQ(notice->text(), InterruptedAttemptsNotice(1));
  list->selectRow(0);
  QTest::mouseClick(test::Find<QPushButton>(*j, "_JournalMarkFailed"), Qt::LeftButton);
  EXPECT_TRUE(notice->isHidden());
  EXPECT_EQ(ShipJournal(db()).ShippedOrders({"2001", "2002"}).count("2001"), 1u);
  EXPECT_EQ(ShipJournal(db()).ShippedOrders({"2001", "2002"}).count("2002"), 0u);
}

}  // namespace
}  // namespace dovecart
