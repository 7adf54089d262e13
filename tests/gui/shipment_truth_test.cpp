// What the program records of a shipment equals what the marketplace did, whatever became of the
// marketplace's answer: lost, an error page, a busy page, a page that says the request is being
// handled, late, or a page that submits late; in both ways. Each case ships one order with
// ignore-errors on; after the run and its settling the order row and the journal are compared
// with the simulated marketplace, and a second run must not submit an order the marketplace
// holds as shipped.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDate>
#include <QFrame>
#include <QJsonArray>
#include <QJsonObject>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <functional>
#include <string>
#include <vector>

#include "accounts/AccountStore.h"
#include "app/MainWindow.h"
#include "crypto/Keys.h"
#include "lists/ListRow.h"
#include "lists/ListsController.h"
#include "lists/OrderListModel.h"
#include "shipping/ConsignPage.h"
#include "shipping/ShippingRun.h"
#include "store/Config.h"
#include "store/Schema.h"
#include "support/HubServer.h"
#include "support/MarketplaceTest.h"
#include "support/OrderDb.h"
#include "support/Widgets.h"
#include "web/Browser.h"

namespace dovecart {
namespace {

using Icon = Prompter::Icon;
const QString kTip = QStringLiteral("提示");
const QString kDone = QStringLiteral("完成批量发货，请确认.");
const std::string kShop = "鹿鸣小铺";
const char* const kNoFaults = "faults?consign_late_ms=0&after_ship=&ship_busy=0&ship_not_success=0";

// One fault and what must come of it.
struct Case {
  const char* what;
  const char* faults;
  bool ships;           // the marketplace takes the order
  bool settled;         // its outcome is found by asking the marketplace after the run
  bool cancel = false;  // the user cancels once the marketplace has the order
};

class Truth : public test::MarketplaceTest {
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
      if (o["status"].toInt() == 2)
        paid_.push_back({o["id"].toString().toStdString(), o["dealTime"].toString().toStdString()});
    }
    ASSERT_GE(paid_.size(), 10u);
  }
  ~Truth() override { prog.prompter.Verify(); }

  Database& db() { return prog.context().db(); }

  // The i-th paid order on the sold list, with the courier and number its row ships with.
  void StoreOrder(int i) {
    test::OrderSpec o;
    o.sellerNick = kShop;
    o.nick = "买家";
    o.bizOrderId = paid_[static_cast<size_t>(i)].id;
    o.dealtime = paid_[static_cast<size_t>(i)].dealTime;
    o.logisticsType = "快递";
    o.logisticsCompany = "中通快递";
    o.logisticsId = Number(i);
    test::InsertOrder(db(), Side::Sold, o);
  }
  static std::string Number(int i) { return "7312345678" + std::to_string(10 + i); }

  // Every order of the list's last 90 days, every status.
  void ShowAll(TfrmMain& w) {
    for (int code = 1; code <= 5; ++code) test::StatusBox(w, Side::Sold, code)->setChecked(true);
    test::DealTimeStart(w, Side::Sold)->setDate(QDate::currentDate().addDays(-90));
    test::Of<ListsController>(w)->RefreshData(Side::Sold);
    test::Find<QCheckBox>(w, "_IgnoreError")->setChecked(true);
    test::Of<ShippingRun>(w)->Pipeline().SettleDelayMs = 200;
  }

  static OrderListModel& ModelOf(TfrmMain& w) {
    return *qobject_cast<OrderListModel*>(test::Find<QTableView>(w, "_RzListViewObject")->model());
  }
  int RowOf(TfrmMain& w, const std::string& order) {
    OrderListModel& m = ModelOf(w);
    for (int r = 0; r < m.rowCount(); ++r)
      if (m.text(r, col::kOrderId).toStdString() == order) return r;
    ADD_FAILURE() << "no row " << order;
    return -1;
  }

  // The marketplace's shipments of an order (courier and number of each).
  std::vector<std::pair<std::string, std::string>> Shipments(const std::string& order) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const QJsonValue& v : market_->State()["shipments"].toArray()) {
      const QJsonObject s = v.toObject();
      if (s["order"].toString().toStdString() == order)
        out.emplace_back(s["courier"].toString().toStdString(),
                         s["mailNo"].toString().toStdString());
    }
    return out;
  }
  // How often the order was put to the marketplace: consign forms, or shipping calls.
  virtual int Submissions(const std::string& order) = 0;

  // Presses "开始批量发货" and waits until the run and its settling are over and every box came.
  void RunAndWait(TfrmMain& w, int timeoutMs = 120000) {
    QTest::mouseClick(test::Find<QToolButton>(w, "_Send"), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          return prog.prompter.AllShown() && !test::Of<ShippingRun>(w)->Pipeline().Running() &&
                 test::Find<QFrame>(w, "_ProcessPanel")->isHidden();
        },
        timeoutMs));
    prog.prompter.Verify();
  }

  void Check(TfrmMain& w, int i, const Case& c) {
    const std::string order = paid_[static_cast<size_t>(i)].id;
    SCOPED_TRACE(std::string(c.what) + " " + order);
    // Faults of an earlier case are off (a reset would also end the seller's session).
    market_->Control(kNoFaults);
    market_->Control(QString("faults?") + c.faults);
    OrderListModel& m = ModelOf(w);
    m.setAllChecked(false);
    m.setChecked(RowOf(w, order), true);
    prog.prompter.ExpectAsk(kTip, Icon::Question, "是否开始执行批量发货?  (订单数:1)", true);
    prog.prompter.ExpectInform(kTip, Icon::Information, {});
    QMetaObject::Connection canceller;
    if (c.cancel) {
      // The submission's answer hangs; the user gives up waiting a moment after it went out. By
      // the time settling asks, the marketplace has long taken the order.
      test::Of<ShippingRun>(w)->Pipeline().SettleDelayMs = 3000;
      Browser* browser = test::Of<ShippingRun>(w)->ConsignBrowser();
      canceller =
          QObject::connect(browser, &Browser::pageWait, &w, [&w](const QUrl& url, bool waiting) {
            if (!waiting || url.hasQuery()) return;  // not the form's post
            QTimer::singleShot(500, &w, [&w] {
              QTest::mouseClick(test::Find<QPushButton>(w, "_Cancel"), Qt::LeftButton);
            });
          });
    }
    RunAndWait(w);
    QObject::disconnect(canceller);
    test::Of<ShippingRun>(w)->Pipeline().SettleDelayMs = 200;
    const QString box = prog.prompter.boxes().back().text;
    if (c.cancel) {
      EXPECT_EQ(box, QStringLiteral("向淘宝核对完成: 已发货 1 单，未发货 0 单，结果未知 0 单."));
    } else if (c.ships) {
      EXPECT_EQ(box, kDone);
    } else {
      EXPECT_EQ(box, kDone + QStringLiteral("\r\n已发货 0 单，未发货 1 单，未发货的原因见 工具 → "
                                            "发货记录."));
    }

    // The marketplace, the order row, the list row and the journal tell the same.
    const auto taken = Shipments(order);
    ASSERT_EQ(taken.size(), c.ships ? 1u : 0u);
    const auto stored = db().Query(
        "select trade_status,logistics_company,logistics_id,consign_time from TB_Order_Object "
        "where bizOrderId=?",
        {order});
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].text(std::size_t{0}), c.ships ? "1" : "2");
    EXPECT_EQ(stored[0].text(std::size_t{3}).empty(), !c.ships);
    if (c.ships) {
      EXPECT_EQ(stored[0].text(std::size_t{1}), taken[0].first);
      EXPECT_EQ(stored[0].text(std::size_t{2}), taken[0].second);
    }
    const int row = RowOf(w, order);
    EXPECT_FALSE(m.isChecked(row));
    EXPECT_EQ(m.text(row, col::kStatus),
              c.ships ? QStringLiteral("卖家已发货") : QStringLiteral("买家已付款"));
    EXPECT_EQ(m.text(row, col::kConsignTime).isEmpty(), !c.ships);
    const auto journal = db().Query(
        "select outcome,settled_by,message from TB_Ship_Journal where bizOrderId=? order by uniqid "
        "desc",
        {order});
    ASSERT_FALSE(journal.empty());
    EXPECT_EQ(journal[0].text(std::size_t{0}),
              c.ships ? "shipped" : (c.settled ? "failed" : "skipped"))
        << journal[0].text(std::size_t{2});
    EXPECT_EQ(journal[0].text(std::size_t{1}).empty(), !c.settled);

    // A second run: an order the marketplace holds as shipped is not submitted again; one it
    // never took goes out.
    const int before = Submissions(order);
    m.setChecked(row, true);
    if (c.ships) {
      prog.prompter.ExpectInform(kTip, Icon::Warning, "请勾选要批量发货的订单.");
      RunAndWait(w);
      EXPECT_EQ(Submissions(order), before);
    } else {
      market_->Control(kNoFaults);
      prog.prompter.ExpectAsk(kTip, Icon::Question, "是否开始执行批量发货?  (订单数:1)", true);
      prog.prompter.ExpectInform(kTip, Icon::Information, kDone);
      RunAndWait(w);
      EXPECT_EQ(Shipments(order).size(), 1u);
      EXPECT_EQ(m.text(row, col::kStatus), QStringLiteral("卖家已发货"));
    }
  }

  std::vector<SimOrder> paid_;
};

class TruthWeb : public Truth {
 protected:
  int Submissions(const std::string& order) override {
    (void)order;
    return static_cast<int>(market_->Served("/user/consign.htm").size());
  }
};

TEST_F(TruthWeb, EveryFaultOfTheConsignPageEndsAsTheMarketplaceHadIt) {
  const Case cases[] = {
      {"accepted, then the connection dropped", "after_ship=drop", true, true},
      {"accepted, then a 502 page", "after_ship=502", true, true},
      {"accepted, then a busy page", "after_ship=busy", true, true},
      {"accepted, then the request is being handled", "after_ship=processing", true, true},
      {"the page submits long after the click", "consign_late_ms=900", true, false},
      {"the result page hangs and the user cancels", "after_ship=late&after_ship_ms=20000", true,
       true, true},
      {"a busy marketplace takes nothing", "ship_busy=1", false, true},
  };
  for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) StoreOrder(i);
  TfrmMain& w = MarketplaceTest::OpenSignedIn(test::kSimSeller, [](TfrmMain& w) {
    ConsignPage* page = w.findChild<ConsignPage*>("ConsignPage");
    page->LinkPauseMs = page->ResultPauseMs = 30;
  });
  ShowAll(w);
  for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) Check(w, i, cases[i]);
}

class TruthApi : public Truth {
 protected:
  void SetUp() override {
    Truth::SetUp();
    prog.SetPara(KeyOf(Setting::ApiWay), "1");
  }
  int Submissions(const std::string& order) override {
    int n = 0;
    for (const QJsonValue& v : market_->State()["apiCalls"].toArray()) {
      const QJsonObject call = v.toObject();
      if (call["tid"].toString().toStdString() == order &&
          call["method"].toString().startsWith("taobao.logistics."))
        ++n;
    }
    return n;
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
    ShowAll(w);
    return w;
  }
};

TEST_F(TruthApi, EveryFaultOfTheShippingCallEndsAsThePlatformHadIt) {
  const Case cases[] = {
      {"shipped, then the connection dropped", "after_ship=drop", true, true},
      {"shipped, then a 502 page", "after_ship=502", true, true},
      {"shipped, then a busy page", "after_ship=busy", true, true},
      {"shipped, answered without is_success", "after_ship=processing", true, true},
      {"shipped, answered after the read time-out", "after_ship=late&after_ship_ms=4500", true,
       true},
      {"is_success false", "ship_not_success=1", false, false},
      {"a busy platform takes nothing", "ship_busy=1", false, true},
  };
  for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) StoreOrder(i);
  TfrmMain& w = OpenApiWay();
  for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) Check(w, i, cases[i]);
}

// The same through the maker's service in front of the platform: it answers a call whose answer
// comes after its deadline, or goes wrong on the way back, with hub.no-answer, which the program
// settles by asking again.
class TruthHub : public TruthApi {
 protected:
  void SetUp() override {
    TruthApi::SetUp();
    ASSERT_FALSE(hub_.base().isEmpty()) << "dovecart-hub did not start";
    prog.SetPara(KeyOf(Setting::ServiceHost), hub_.base().toStdString());
  }
  test::HubServer hub_{market_->base() + "/openapi/getdata.aspx", 1000};
};

TEST_F(TruthHub, EveryFaultBehindTheMakersServiceEndsAsThePlatformHadIt) {
  const Case cases[] = {
      {"shipped, answered after the service's deadline", "after_ship=late&after_ship_ms=3600", true,
       true},
      {"shipped, then the connection dropped", "after_ship=drop", true, true},
      {"shipped, then a 502 page", "after_ship=502", true, true},
      {"is_success false", "ship_not_success=1", false, false},
      {"a busy platform takes nothing", "ship_busy=1", false, true},
  };
  for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) StoreOrder(i);
  TfrmMain& w = OpenApiWay();
  for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) Check(w, i, cases[i]);
}

}  // namespace
}  // namespace dovecart
