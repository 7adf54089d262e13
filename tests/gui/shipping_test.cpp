// The batch shipping run of the main window with the real browser against the simulated
// marketplace: the start's filter and confirmation, the consign page of each order, the
// ignore-errors policy, cancel, and what the marketplace and the database hold afterwards.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDate>
#include <QDialog>
#include <QElapsedTimer>
#include <QFrame>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <iostream>
#include <map>

#include "accounts/AccountStore.h"
#include "app/MainWindow.h"
#include "crypto/Keys.h"
#include "lists/ListRow.h"
#include "lists/ListsController.h"
#include "lists/OrderListModel.h"
#include "shipping/ConsignPage.h"
#include "shipping/ShippingRun.h"
#include "store/Database.h"
#include "store/Settings.h"
#include "support/MarketplaceTest.h"
#include "support/OrderDb.h"
#include "support/SimulatedMarketplace.h"
#include "support/TestProgram.h"
#include "support/Widgets.h"
#include "web/Browser.h"

namespace dovecart {
namespace {

using Icon = Prompter::Icon;
const QString kTip = QStringLiteral("提示");
const QString kDone = QStringLiteral("完成批量发货，请确认.");
// The end of a run in which orders did not go out: the counts and where the reasons are.
QString DoneWithSkipped(int shipped, int notShipped) {
  return kDone + QStringLiteral("\r\n已发货 %1 单，未发货 %2 单，未发货的原因见 工具 → 发货记录.")
                     .arg(shipped)
                     .arg(notShipped);
}
const std::string kShop = "鹿鸣小铺";

// One sold row of the test: the marketplace order it stands for and what its row shows.
struct Row {
  int order = -1;  // index into the marketplace's paid orders of the shop
  std::string company = {};
  std::string tracking = {};
  std::string method = "快递";
  std::string identcode = {};
  int status = 2;
};

class Shipping : public test::MarketplaceTest {
 protected:
  void SetUp() override {
    MarketplaceTest::SetUp();
    paid_ = PaidOrders(kShop);
    ASSERT_GE(paid_.size(), 14u);
  }
  ~Shipping() override { prog.prompter.Verify(); }

  Database& db() { return prog.context().db(); }

  QString Number(const Row& r) const { return paid_[static_cast<size_t>(r.order)]; }

  // Stores the rows as sold orders of the shop, the first row on top of the list.
  void Store(const std::vector<Row>& rows) {
    int second = static_cast<int>(rows.size());
    for (const Row& r : rows) {
      test::OrderSpec o;
      o.sellerNick = kShop;
      o.nick = "买家";
      o.bizOrderId = Number(r).toStdString();
      o.dealtime = QDate::currentDate().toString("yyyy-MM-dd").toStdString() +
                   QString(" 09:00:%1").arg(--second, 2, 10, QChar('0')).toStdString();
      o.logisticsType = r.method;
      o.logisticsCompany = r.company;
      o.logisticsId = r.tracking;
      if (!r.identcode.empty()) o.identcode = r.identcode;
      o.tradeStatus = r.status;
      test::InsertOrder(db(), Side::Sold, o);
    }
  }

  // Opens the window with the shop signed in; the pauses of the consign page are shortened
  // unless the test wants them as they are.
  TfrmMain& OpenSignedIn(bool realPauses = false) {
    TfrmMain& w = MarketplaceTest::OpenSignedIn(test::kSimSeller, [&](TfrmMain& w) {
      page_ = w.findChild<ConsignPage*>("ConsignPage");
      EXPECT_NE(page_, nullptr);
      if (!realPauses) page_->LinkPauseMs = page_->ResultPauseMs = 30;
      if (!realPauses) test::Of<ShippingRun>(w)->Pipeline().SettleDelayMs = 50;
    });
    EXPECT_TRUE(test::Find<QToolButton>(w, "_Send")->isEnabled());
    // Every status shows, so that the filter's cases are on the list.
    for (int code = 1; code <= 5; ++code) test::StatusBox(w, Side::Sold, code)->setChecked(true);
    test::Of<ListsController>(w)->RefreshData(Side::Sold);
    return w;
  }

  static OrderListModel& ModelOf(TfrmMain& w) {
    return *qobject_cast<OrderListModel*>(test::Find<QTableView>(w, "_RzListViewObject")->model());
  }
  int RowOf(TfrmMain& w, const QString& number) {
    OrderListModel& m = ModelOf(w);
    for (int r = 0; r < m.rowCount(); ++r)
      if (m.text(r, col::kOrderId) == number) return r;
    ADD_FAILURE() << "no row " << number.toStdString();
    return -1;
  }
  bool Checked(TfrmMain& w, const Row& r) { return ModelOf(w).isChecked(RowOf(w, Number(r))); }
  QString StatusText(TfrmMain& w, const Row& r) {
    return ModelOf(w).text(RowOf(w, Number(r)), col::kStatus);
  }

  void SetIgnoreErrors(TfrmMain& w, bool on) {
    test::Find<QCheckBox>(w, "_IgnoreError")->setChecked(on);
  }

  // Presses "开始批量发货" and waits until every announced box has come and the run is over.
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

  // What the marketplace accepted, by order number.
  std::map<QString, QJsonObject> Shipments() {
    std::map<QString, QJsonObject> out;
    for (const QJsonValue& v : market_->State()["shipments"].toArray())
      out[v.toObject()["order"].toString()] = v.toObject();
    return out;
  }

  // The stored sold rows of an order: trade status, method, courier, tracking number.
  std::vector<std::string> Stored(const QString& number) {
    const auto rows = db().Query(
        "select trade_status,logistics_type,logistics_company,logistics_id from TB_Order_Object "
        "where bizOrderId=?",
        {number.toStdString()});
    if (rows.empty()) return {};
    auto text = [](const DbValue& v) {
      if (auto* s = std::get_if<std::string>(&v)) return *s;
      if (auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
      return std::string();
    };
    return {text(rows[0][0]), text(rows[0][1]), text(rows[0][2]), text(rows[0][3])};
  }

  QString Memo(TfrmMain& w) { return test::Find<QPlainTextEdit>(w, "_Debug")->toPlainText(); }

  std::vector<QString> paid_;
  ConsignPage* page_ = nullptr;
};

// The start's filter, the warning and the answer No: nothing reaches the marketplace.
TEST_F(Shipping, FilterUnchecksWhatCannotShipAndNoShipsNothing) {
  const std::vector<Row> rows = {
      {.order = 0, .company = "中通快递", .tracking = "731234567890"},
      {.order = 1, .company = "", .tracking = "", .method = "虚拟物品"},  // stays
      {.order = 2, .company = "中通快递", .tracking = "731234567891", .status = 1},
      {.order = 3, .company = "中通快递", .tracking = "731234567892", .status = 3},
      {.order = 4, .company = "中通快递", .tracking = ""},  // a parcel without number
  };
  Store(rows);
  TfrmMain& w = OpenSignedIn();
  OrderListModel& m = ModelOf(w);
  for (int r = 0; r < m.rowCount(); ++r) m.setChecked(r, true);

  prog.prompter.ExpectAsk(kTip, Icon::Question, "是否开始执行批量发货?  (订单数:2)", false);
  RunAndWait(w);
  const bool expected[] = {true, true, false, false, false};
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(Checked(w, rows[i]), expected[i]) << i;
  EXPECT_TRUE(Shipments().empty());

  // Nothing left: the warning, and no confirmation.
  m.setAllChecked(false);
  m.setChecked(RowOf(w, Number(rows[2])), true);
  prog.prompter.ExpectInform(kTip, Icon::Warning, "请勾选要批量发货的订单.");
  RunAndWait(w);
  EXPECT_EQ(m.GetItemCount(), 0);
  EXPECT_TRUE(Shipments().empty());
}

// A dozen orders of every kind ship exactly as their rows say; a row checked during the run is
// taken; a courier missing from the courier table fails without submitting anything; no page
// dialog ever opens a window.
TEST_F(Shipping, ADozenOrdersShipAtTheMarketplaceAndInTheDatabase) {
  std::vector<Row> rows;
  const char* own[] = {"中通快递", "顺丰速运", "极兔速递", "圆通速递"};
  const char* other[] = {"京东物流", "德邦快递"};
  for (int i = 0; i < 12; ++i) {
    Row r{.order = i};
    if (i % 4 == 3) {
      r.method = "虚拟物品";
    } else if (i % 4 == 2) {
      r.company = other[i % 2];
      r.tracking = "JDX" + std::to_string(880000000000LL + i);
    } else {
      r.company = own[(i / 2) % 4];
      // Each courier's own form: 14 digits from 7, or its letters and 13 digits.
      const std::string serial = std::to_string(4300000000000LL + i);
      const std::string prefix = r.company == "中通快递"   ? "7"
                                 : r.company == "顺丰速运" ? "SF"
                                 : r.company == "极兔速递" ? "JT"
                                                           : "YT";
      r.tracking = prefix + serial;
    }
    if (i % 2 == 0) r.identcode = "A1;B2;C3";
    rows.push_back(r);
  }
  const Row unknown{.order = 12, .company = "不存在的快递", .tracking = "XX123456789"};
  const Row late{.order = 13, .company = "韵达快递", .tracking = "4312345678901"};
  rows.insert(rows.begin() + 5, unknown);
  rows.push_back(late);
  Store(rows);
  TfrmMain& w = OpenSignedIn();
  SetIgnoreErrors(w, true);
  OrderListModel& m = ModelOf(w);
  m.setAllChecked(true);
  m.setChecked(RowOf(w, Number(late)), false);

  // Any window a page script would open is caught here.
  int windows = 0;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top->isVisible() && qobject_cast<QDialog*>(top)) ++windows;
  });
  watch.start(20);
  // The user checks another row once the first order has shipped.
  QTimer checker;
  QObject::connect(&checker, &QTimer::timeout, [&] {
    if (!Shipments().empty()) {
      m.setChecked(RowOf(w, Number(late)), true);
      checker.stop();
    }
  });
  checker.start(50);
  // The run's count beside the caption, which keeps naming the order only.
  QStringList counts;
  QLabel* count = test::Find<QLabel>(w, "ProcessProgressCount");
  QLabel* caption = test::Find<QLabel>(w, "_lblCaption");
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (!count->isVisible()) return;
    EXPECT_TRUE(caption->text().startsWith(QStringLiteral("正在发货中...(订单号:")));
    if (counts.isEmpty() || counts.back() != count->text()) counts << count->text();
  });

  prog.prompter.ExpectAsk(kTip, Icon::Question, "是否开始执行批量发货?  (订单数:13)", true);
  prog.prompter.ExpectInform(kTip, Icon::Information, DoneWithSkipped(13, 1));
  RunAndWait(w, 300000);
  EXPECT_EQ(windows, 0);
  // 13 confirmed; the row checked during the run joins the total.
  ASSERT_FALSE(counts.isEmpty());
  EXPECT_EQ(counts.front(), "0/13");
  EXPECT_EQ(counts.back(), "13/14");
  EXPECT_TRUE(count->isHidden());

  const auto shipped = Shipments();
  EXPECT_EQ(shipped.size(), 13u);
  EXPECT_EQ(shipped.count(Number(unknown)), 0u);
  int withIdent = 0;
  for (const Row& r : rows) {
    const QString n = Number(r);
    SCOPED_TRACE(n.toStdString() + " " + r.company);
    EXPECT_FALSE(Checked(w, r));
    if (&r == &rows[5]) {
      EXPECT_EQ(StatusText(w, r), "买家已付款");
      EXPECT_EQ(Stored(n)[0], "2");
      continue;
    }
    ASSERT_EQ(shipped.count(n), 1u);
    const QJsonObject s = shipped.at(n);
    EXPECT_EQ(s["courier"].toString().toStdString(), r.company);
    EXPECT_EQ(s["mailNo"].toString().toStdString(), r.method == "虚拟物品" ? "" : r.tracking);
    const QString ident = s["identCode"].toString();
    if (!ident.isEmpty()) {
      ++withIdent;
      EXPECT_EQ(ident, r.identcode.empty() ? QString() : QStringLiteral("A1,B2,C3"));
    }
    EXPECT_EQ(StatusText(w, r), "卖家已发货");
    EXPECT_EQ(Stored(n), (std::vector<std::string>{"1", r.method, r.company, r.tracking}));
  }
  EXPECT_GT(withIdent, 0);
  EXPECT_TRUE(Memo(w).contains("ERR:SEND:[2]"));
  // Some of these pages offer only the fallback button.
  EXPECT_TRUE(Memo(w).contains("SYS:未找到确定按钮,点击提交(扫描提交)"));
}

// A failure in the middle with ignore-errors off stops there; the next run starts with that row.
TEST_F(Shipping, AFailureStopsTheRunAndTheNextRunResumesThere) {
  const std::vector<Row> rows = {
      {.order = 0, .company = "中通快递", .tracking = "731234567890"},
      {.order = 1, .company = "无此快递", .tracking = "731234567891"},
      {.order = 2, .company = "申通快递", .tracking = "773123456789"},
  };
  Store(rows);
  TfrmMain& w = OpenSignedIn();
  SetIgnoreErrors(w, false);
  ModelOf(w).setAllChecked(true);
  const QString failure = "发货失败.订单号:" + Number(rows[1]) +
                          "\r\n\r\n原因可能如下:\r\n"
                          "1.该订单非买家已付款，等待卖家发货状态。\r\n"
                          "2.网络不稳定造成，请检查一下网络是否正常。\r\n"
                          "3.本机IE无法正常访问淘宝,请尝试使用IE访问淘宝。\r\n"
                          "4.登录时间过长，淘宝会话超时,请重新登录。";
  prog.prompter.ExpectAsk(kTip, Icon::Question, "是否开始执行批量发货?  (订单数:3)", true);
  prog.prompter.ExpectInform(kTip, Icon::Critical, failure);
  RunAndWait(w);
  EXPECT_FALSE(Checked(w, rows[0]));
  EXPECT_EQ(StatusText(w, rows[0]), "卖家已发货");
  EXPECT_TRUE(Checked(w, rows[1]));
  EXPECT_TRUE(Checked(w, rows[2]));
  EXPECT_EQ(Shipments().size(), 1u);

  prog.prompter.ExpectAsk(kTip, Icon::Question, "是否开始执行批量发货?  (订单数:2)", true);
  prog.prompter.ExpectInform(kTip, Icon::Critical, failure);
  RunAndWait(w);
  EXPECT_EQ(Shipments().size(), 1u);
  EXPECT_TRUE(Checked(w, rows[2]));
}

// A result page without the success text says nothing either way: the order stays open, the
// run asks the marketplace at its end, finds it shipped and records it so, on the list too.
TEST_F(Shipping, AResultPageWithoutTheSuccessTextIsSettledAtTheMarketplace) {
  const std::vector<Row> rows = {{.order = 0, .company = "中通快递", .tracking = "731234567890"},
                                 {.order = 1, .company = "申通快递", .tracking = "773123456789"}};
  Store(rows);
  TfrmMain& w = OpenSignedIn();
  SetIgnoreErrors(w, true);
  market_->Control("faults?consign_no_success=1");
  ModelOf(w).setAllChecked(true);
  prog.prompter.ExpectAsk(kTip, Icon::Question, "是否开始执行批量发货?  (订单数:2)", true);
  prog.prompter.ExpectInform(kTip, Icon::Information, kDone);
  RunAndWait(w);
  EXPECT_EQ(Shipments().size(), 2u);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.order);
    EXPECT_FALSE(Checked(w, r));
    EXPECT_EQ(StatusText(w, r), "卖家已发货");
    EXPECT_EQ(Stored(Number(r))[0], "1");
  }
  const auto journal =
      db().Query("select outcome,settled_by from TB_Ship_Journal where bizOrderId=?",
                 {Number(rows[0]).toStdString()});
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_EQ(journal[0].text(std::size_t{0}), "shipped");
  EXPECT_EQ(journal[0].text(std::size_t{1}), "web");
  EXPECT_TRUE(Memo(w).contains("failure:[2]"));
}

// A page that never completes is ended by cancel: the order fails there; the next run ships
// normally. This run keeps the real pauses and tells how long one order takes.
TEST_F(Shipping, CancelEndsAPageThatNeverCompletesAndTheNextRunShips) {
  const std::vector<Row> rows = {
      {.order = 0, .company = "京东物流", .tracking = "JDX000123456789"}};
  Store(rows);
  TfrmMain& w = OpenSignedIn(/*realPauses=*/true);
  SetIgnoreErrors(w, false);
  market_->Control("faults?consign_hang=1");
  ModelOf(w).setAllChecked(true);
  prog.prompter.ExpectAsk(kTip, Icon::Question, "是否开始执行批量发货?  (订单数:1)", true);
  prog.prompter.ExpectInform(kTip, Icon::Critical);
  QTimer::singleShot(
      1500, [&] { QTest::mouseClick(test::Find<QPushButton>(w, "_Cancel"), Qt::LeftButton); });
  RunAndWait(w);
  EXPECT_TRUE(Checked(w, rows[0]));
  EXPECT_TRUE(Shipments().empty());
  EXPECT_TRUE(Memo(w).contains("IE异常(CODE:"));
  market_->Control("faults?consign_hang=0");

  prog.prompter.ExpectAsk(kTip, Icon::Question, "是否开始执行批量发货?  (订单数:1)", true);
  prog.prompter.ExpectInform(kTip, Icon::Information, kDone);
  QElapsedTimer clock;
  clock.start();
  RunAndWait(w);
  std::cout << "one order end to end: " << clock.elapsed() << " ms\n";
  EXPECT_EQ(Shipments().size(), 1u);
  EXPECT_EQ(StatusText(w, rows[0]), "卖家已发货");
}

// The shipment is stored with its values bound, apostrophes and all; a database error is shown
// and logged with the statement as the values read, and the shipment still counts.
TEST_F(Shipping, SaveSendStatusStoresQuotesAndReportsADatabaseError) {
  test::OrderSpec o;
  o.sellerNick = kShop;
  o.bizOrderId = "2024'0001";
  o.tradeStatus = 2;
  test::InsertOrder(db(), Side::Sold, o);
  TfrmMain& w = prog.OpenWindow();
  ASSERT_TRUE(prog.WaitForSetup());
  ConsignPage* page = w.findChild<ConsignPage*>("ConsignPage");
  ASSERT_NE(page, nullptr);

  page->SaveSendStatus("2024'0001", "快递", "O'Neil快运", "SF'9");
  EXPECT_EQ(Stored("2024'0001"), (std::vector<std::string>{"1", "快递", "O'Neil快运", "SF'9"}));

  db().Execute("drop table TB_Order_Object");
  prog.prompter.ExpectInform(kTip, Icon::Critical);
  page->SaveSendStatus("2024'0002", "快递", "中通快递", "ZT1");
  const QString memo = Memo(w);
  EXPECT_TRUE(memo.contains("ERR:update TB_Order_Object set trade_status=1")) << memo.toStdString();
  EXPECT_TRUE(memo.contains(",logistics_company='中通快递'"));
  EXPECT_TRUE(memo.contains("where bizOrderId='2024''0002'"));
}

// Page boxes are answered without a window: alert and prompt go by, confirm says yes.
TEST(PageDialogs, AreAnsweredWithoutAWindow) {
  Browser browser;
  browser.resize(400, 300);
  browser.show();
  QStringList seen;
  QObject::connect(&browser, &Browser::pageDialog,
                   [&](const QString& kind, const QString& text) { seen << kind + ":" + text; });
  browser.Navigate(QUrl("data:text/html,<p>x</p>"));
  ASSERT_TRUE(browser.WaitUntilComplete());
  QVariant answer;
  for (int i = 0; i < 20 && !answer.isValid(); ++i) {
    browser.SetScriptTimeout(500);
    answer = browser.RunScript("alert('a'); var p = prompt('b', 'd'); [confirm('c'), p]");
  }
  ASSERT_TRUE(answer.isValid());
  EXPECT_EQ(answer.toList().value(0).toBool(), true);
  EXPECT_EQ(answer.toList().value(1).toString(), "d");
  EXPECT_EQ(seen, (QStringList{"alert:a", "prompt:b", "confirm:c"}));
}

}  // namespace
}  // namespace dovecart
