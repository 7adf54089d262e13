// Settling the attempts a killed run left open by asking the simulated marketplace, both ways:
// an order the marketplace shipped with our number, one it never got, one it shows with another
// number and one that is neither shipped nor waiting; then the next run holds back exactly the
// orders settled as shipped.

#include <gtest/gtest.h>

#include <QAction>
#include <QDate>
#include <QFrame>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "accounts/AccountStore.h"
#include "app/MainWindow.h"
#include "crypto/Keys.h"
#include "lists/ListRow.h"
#include "lists/ListsController.h"
#include "lists/OrderListModel.h"
#include "shipping/ConsignPage.h"
#include "shipping/ShipJournal.h"
#include "shipping/ShippingRun.h"
#include "shipping/TfrmShipJournal.h"
#include "store/Config.h"
#include "store/Schema.h"
#include "support/MarketplaceTest.h"
#include "support/OrderDb.h"
#include "support/Widgets.h"

namespace dovecart {
namespace {

using Icon = Prompter::Icon;
const QString kTip = QStringLiteral("提示");
const std::string kShop = "鹿鸣小铺";

class Settle : public test::MarketplaceTest {
 protected:
  struct SimOrder {
    std::string id, dealTime;
  };

  void SetUp() override {
    MarketplaceTest::SetUp();
    const QString query =
        "orders?side=sold&owner=" + QString::fromUtf8(QUrl::toPercentEncoding(kShop.c_str()));
    for (const QJsonValue& v : market_->Control(query).array()) {
      const QJsonObject o = v.toObject();
      const SimOrder order{o["id"].toString().toStdString(),
                           o["dealTime"].toString().toStdString()};
      if (o["status"].toInt() == 2 && paid_.size() < 3) paid_.push_back(order);
      if (o["status"].toInt() == 4 && closed_.id.empty()) closed_ = order;
    }
    ASSERT_EQ(paid_.size(), 3u);
    ASSERT_FALSE(closed_.id.empty());
  }
  ~Settle() override { prog.prompter.Verify(); }

  Database& db() { return prog.context().db(); }
  const std::string& Paid(int i) const { return paid_[static_cast<size_t>(i)].id; }
  static std::string Ours(int i) { return "73123456789" + std::to_string(i); }

  // What a run killed while it shipped leaves: four "attempting" rows; the marketplace got the
  // first order with our number, never saw the second, and shows the third shipped by hand with
  // another number. The fourth order was closed meanwhile. The three paid orders are on the list.
  void KilledRun(ShipWay way) {
    ShipJournal journal(db());
    const std::vector<std::string> orders = {Paid(0), Paid(1), Paid(2), closed_.id};
    for (std::size_t i = 0; i < orders.size(); ++i) {
      ShipAttempt a;
      a.way = way;
      a.sellerNick = kShop;
      a.orderId = orders[i];
      a.logisticsType = "快递";
      a.company = "中通快递";
      a.trackingId = Ours(static_cast<int>(i));
      journal.Begin(a);
    }
    Ship(Paid(0), Ours(0));
    Ship(Paid(2), kTheirs);
    for (int i = 0; i < 3; ++i) {
      test::OrderSpec o;
      o.sellerNick = kShop;
      o.nick = "买家";
      o.bizOrderId = Paid(i);
      o.dealtime = paid_[static_cast<size_t>(i)].dealTime;
      o.logisticsType = "快递";
      o.logisticsCompany = "中通快递";
      o.logisticsId = Ours(i);
      test::InsertOrder(db(), Side::Sold, o);
    }
  }
  void Ship(const std::string& order, const std::string& number) {
    market_->Control("ship?order=" + QString::fromStdString(order) +
                     "&courier=" + QString::fromUtf8(QUrl::toPercentEncoding("中通快递")) +
                     "&mail_no=" + QString::fromStdString(number));
  }

  // Presses "向淘宝核对" in the journal window the start-up opened on the open attempts, and
  // checks the box and every journal row against what the marketplace shows.
  void SettleAndCheck(TfrmMain& w, const char* way) {
    TfrmShipJournal* j = test::Of<ShipJournalCommand>(w)->Window();
    ASSERT_NE(j, nullptr);
    ASSERT_TRUE(j->isVisible());
    ASSERT_EQ(j->Entries().size(), 4u);
    const QString report =
        QStringLiteral("向淘宝核对完成: 已发货 2 单，未发货 1 单，结果未知 1 单.\r\n\r\n") +
        "以下订单淘宝显示的运单号码与发货记录不同,发货记录已改为淘宝的运单号码:\r\n" +
        "订单号:" + Q(Paid(2)) + "  发货记录: 中通快递 " + Q(Ours(2)) + "  淘宝: 中通快递 " +
        Q(kTheirs) + "\r\n\r\n以下订单结果未知,请到淘宝人工核对:\r\n订单号:" + Q(closed_.id) +
        "  淘宝显示交易关闭,无法判断是否已发货,请人工核对";
    prog.prompter.ExpectInform(kTip, Icon::Warning, report);
    QTest::mouseClick(test::Find<QPushButton>(*j, "_JournalCheckMarket"), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return prog.prompter.AllShown(); }, 60000));
    prog.prompter.Verify();
    EXPECT_TRUE(test::Find<QFrame>(w, "_ProcessPanel")->isHidden());

    struct Want {
      std::string order, outcome, tracking, settledBy, messagePart;
    };
    const std::string head =
        std::string("向淘宝核对(") + (std::string(way) == "web" ? "网页" : "API") + "): ";
    const Want wants[] = {
        {Paid(0), "shipped", Ours(0), way, head + "淘宝显示已发货,运单号码一致"},
        {Paid(1), "failed", Ours(1), way, head + "淘宝显示买家已付款,未发货"},
        {Paid(2), "shipped", kTheirs, way,
         head + "淘宝显示已发货,运单号码 " + kTheirs + " 与发货时的 " + Ours(2) + " 不同"},
        {closed_.id, "attempting", Ours(3), "", head + "淘宝显示交易关闭"},
    };
    std::map<std::string, JournalEntry> rows;
    for (const JournalEntry& e : ShipJournal(db()).Find({})) rows[e.orderId] = e;
    ASSERT_EQ(rows.size(), 4u);
    for (const Want& want : wants) {
      SCOPED_TRACE(want.order);
      const JournalEntry& e = rows[want.order];
      EXPECT_EQ(e.outcome, want.outcome);
      EXPECT_EQ(e.trackingId, want.tracking);
      EXPECT_EQ(e.settledBy, want.settledBy);
      EXPECT_TRUE(e.message.starts_with(want.messagePart)) << e.message;
    }
    // The window shows what is still open; the status line counts it.
    EXPECT_EQ(j->Entries().size(), 1u);
    EXPECT_EQ(test::Find<QLabel>(w, "_NoticeStatus")->text(), InterruptedAttemptsNotice(1));
  }

  // The two settled as shipped read so on the list and in their stored rows, with the number
  // the marketplace shows; the three paid orders checked and sent: the one settled as not
  // shipped ships, the others are not paid and waiting any more.
  void NextRunShipsOnlyTheOneNotShipped(TfrmMain& w, const std::function<void()>& pressAndWait) {
    auto& m =
        *qobject_cast<OrderListModel*>(test::Find<QTableView>(w, "_RzListViewObject")->model());
    ASSERT_EQ(m.rowCount(), 3);
    for (int r = 0; r < m.rowCount(); ++r) {
      const std::string order = m.text(r, col::kOrderId).toStdString();
      SCOPED_TRACE(order);
      const bool settledShipped = order == Paid(0) || order == Paid(2);
      EXPECT_EQ(m.text(r, col::kStatus),
                settledShipped ? QStringLiteral("卖家已发货") : QStringLiteral("买家已付款"));
      EXPECT_EQ(m.text(r, col::kConsignTime).isEmpty(), !settledShipped);
      const auto stored = db().Query(
          "select trade_status,logistics_id,consign_time from TB_Order_Object where bizOrderId=?",
          {order});
      ASSERT_EQ(stored.size(), 1u);
      EXPECT_EQ(stored[0].text(std::size_t{0}), settledShipped ? "1" : "2");
      if (order == Paid(2)) {
        EXPECT_EQ(stored[0].text(std::size_t{1}), kTheirs);
      }
      EXPECT_EQ(stored[0].text(std::size_t{2}).empty(), !settledShipped);
    }
    m.setAllChecked(true);
    prog.prompter.ExpectAsk(kTip, Icon::Question, "是否开始执行批量发货?  (订单数:1)", true);
    prog.prompter.ExpectInform(kTip, Icon::Information, "完成批量发货，请确认.");
    pressAndWait();
    std::multimap<std::string, std::string> shipped;
    for (const QJsonValue& v : market_->State()["shipments"].toArray())
      shipped.emplace(v.toObject()["order"].toString().toStdString(),
                      v.toObject()["mailNo"].toString().toStdString());
    EXPECT_EQ(shipped.size(), 3u);  // the two of the killed run and this one
    ASSERT_EQ(shipped.count(Paid(1)), 1u);
    EXPECT_EQ(shipped.find(Paid(1))->second, Ours(1));
    EXPECT_EQ(shipped.count(Paid(0)), 1u);
    EXPECT_EQ(shipped.count(Paid(2)), 1u);
  }

  static QString Q(const std::string& s) { return QString::fromStdString(s); }

  const std::string kTheirs = "758800000001234";
  std::vector<SimOrder> paid_;
  SimOrder closed_;
};

class SettleWeb : public Settle {
 protected:
  TfrmMain& OpenSignedIn() {
    AddAccount(test::kSimSeller);
    prog.SetPara(KeyOf(Setting::LastSeller), kShop);
    TfrmMain& w = Open();
    ConsignPage* page = w.findChild<ConsignPage*>("ConsignPage");
    EXPECT_NE(page, nullptr);
    page->LinkPauseMs = page->ResultPauseMs = 30;
    QToolButton* login = test::Find<QToolButton>(w, "_LoginObject");
    QTest::mouseClick(login, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return login->text() == "注销登录"; }, 90000));
    test::DealTimeStart(w, Side::Sold)->setDate(QDate::currentDate().addDays(-90));
    test::Of<ListsController>(w)->RefreshData(Side::Sold);
    return w;
  }
};

TEST_F(SettleWeb, DetailPagesSettleAKilledRunAndTheNextRunHoldsBackTheShipped) {
  KilledRun(ShipWay::Web);
  TfrmMain& w = OpenSignedIn();
  SettleAndCheck(w, "web");
  // Each order's detail page was read once.
  const auto fetches = market_->DetailFetches();
  for (const std::string& order : {Paid(0), Paid(1), Paid(2), closed_.id})
    EXPECT_EQ(fetches.count(Q(order)) ? fetches.at(Q(order)) : 0, 1) << order;
  NextRunShipsOnlyTheOneNotShipped(w, [&] {
    QTest::mouseClick(test::Find<QToolButton>(w, "_Send"), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          return prog.prompter.AllShown() &&
                 !test::Of<ShippingRun>(w)->TimerBizOrderSend.isActive() &&
                 test::Find<QFrame>(w, "_ProcessPanel")->isHidden();
        },
        120000));
    prog.prompter.Verify();
  });
}

// Signed out (or signed in as the buyer), the pages show no order: nothing is settled and the
// reason says to sign in.
TEST_F(SettleWeb, WithoutTheSellerSignedInNothingIsSettled) {
  KilledRun(ShipWay::Web);
  AddAccount(test::kSimSeller);
  prog.SetPara(KeyOf(Setting::LastSeller), kShop);
  TfrmMain& w = Open();
  TfrmShipJournal* j = test::Of<ShipJournalCommand>(w)->Window();
  ASSERT_NE(j, nullptr);
  prog.prompter.ExpectInform(kTip, Icon::Warning, {});
  QTest::mouseClick(test::Find<QPushButton>(*j, "_JournalCheckMarket"), Qt::LeftButton);
  EXPECT_TRUE(QTest::qWaitFor([&] { return prog.prompter.AllShown(); }, 60000));
  prog.prompter.Verify();
  EXPECT_TRUE(prog.prompter.boxes().back().text.startsWith(
      QStringLiteral("向淘宝核对完成: 已发货 0 单，未发货 0 单，结果未知 4 单.")));
  EXPECT_TRUE(prog.prompter.boxes().back().text.contains(
      QStringLiteral("无法读取订单详情,请先登录该订单的卖家账号")));
  EXPECT_EQ(ShipJournal(db()).CountAttempting(), 4);
}

class SettleApi : public Settle {
 protected:
  void SetUp() override {
    Settle::SetUp();
    prog.SetPara(KeyOf(Setting::ApiWay), "1");
  }
  TfrmMain& OpenApiWay() {
    const ApiCredentials pairs = DemoApiCredentials();
    AccountRow row;
    row.ntype = 1;
    row.userName = kShop;
    row.password = EncipherAccountPassword(prog.context().store.keys, kShop, std::string("x"));
    row.appkey = pairs.appKeyA;
    const test::SimulatedMarketplace::Tokens t =
        market_->Authorize(kShop, "luming#shop1", row.appkey);
    EXPECT_FALSE(t.session.empty());
    row.session = t.session;
    row.refreshToken = t.refreshToken;
    SaveAccount(db(), row);
    prog.SetPara(KeyOf(Setting::LastSeller), kShop);
    TfrmMain& w = Open();
    for (int code = 1; code <= 5; ++code) test::StatusBox(w, Side::Sold, code)->setChecked(true);
    test::DealTimeStart(w, Side::Sold)->setDate(QDate::currentDate().addDays(-90));
    test::Of<ListsController>(w)->RefreshData(Side::Sold);
    return w;
  }
};

TEST_F(SettleApi, TheSoldTradesQuerySettlesAKilledRunAndTheNextRunHoldsBackTheShipped) {
  KilledRun(ShipWay::Api);
  TfrmMain& w = OpenApiWay();
  SettleAndCheck(w, "api");
  // One query per order, all statuses, the order-line fields with the tracking number.
  int queries = 0;
  for (const QJsonValue& v : market_->State()["apiCalls"].toArray()) {
    const QJsonObject call = v.toObject();
    if (call["method"].toString() != "taobao.trades.sold.get") continue;
    ++queries;
    EXPECT_TRUE(call["signatureOk"].toBool());
    const QJsonArray lines = call["lines"].toArray();
    EXPECT_TRUE(lines.contains("fields=tid,status,orders.logistics_company,orders.invoice_no"));
    for (const QJsonValue& line : lines) EXPECT_FALSE(line.toString().startsWith("status="));
  }
  EXPECT_EQ(queries, 4);
  NextRunShipsOnlyTheOneNotShipped(w, [&] {
    QTest::mouseClick(test::Find<QToolButton>(w, "_Send"), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          return prog.prompter.AllShown() && !test::Of<ShippingRun>(w)->TimerUpload.isActive() &&
                 test::Find<QFrame>(w, "_ProcessPanel")->isHidden();
        },
        60000));
    prog.prompter.Verify();
  });
}

}  // namespace
}  // namespace dovecart
