// The order download of the main window with the real browser against the simulated
// marketplace on loopback: sign in, crawl the list pages, fetch every detail page, store.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <map>
#include <set>

#include "accounts/AccountStore.h"
#include "app/MainWindow.h"
#include "common/Login.h"
#include "crypto/Keys.h"
#include "lists/ListsController.h"
#include "store/Database.h"
#include "store/Settings.h"
#include "support/MarketplaceTest.h"
#include "support/SimulatedMarketplace.h"
#include "support/TestProgram.h"
#include "support/Widgets.h"
#include "ui/BusyPanel.h"
#include "ui/Http.h"
#include "web/Browser.h"
#include "web/Download.h"
#include "web/SignIn.h"

namespace dovecart {
namespace {

using test::TestProgram;
using Icon = Prompter::Icon;
const QString kTip = QStringLiteral("提示");

using test::SimAccount;
constexpr SimAccount kBuyer = test::kSimBuyer;
constexpr SimAccount kOtherBuyer = test::kSimOtherBuyer;
constexpr SimAccount kSeller = test::kSimSeller;

// The accepted link texts of each status box.
const std::map<int, std::set<QString>> kAccepted = {
    {1, {"卖家已发货", "快件已签收", "物流运输中", "快件已揽收"}},
    {2, {"买家已付款"}},
    {3, {"等待买家付款"}},
    {4, {"交易关闭"}},
    {5, {"交易成功"}}};

class Download : public test::MarketplaceTest {
 protected:
  static void SetUpTestSuite() {
    StartMarketplace({"--seed", "7", "--days", "60", "--today", "2024-06-30"});
  }

  // Opens the window with the account chosen and signed in on its side.
  TfrmMain& OpenSignedIn(const SimAccount& account) {
    return MarketplaceTest::OpenSignedIn(
        account, [](TfrmMain& w) { test::Of<OrderDownload>(w)->PagePauseMs = 20; });
  }

  // The simulator's state is cleared (its sessions too) and the buyer signs in anew.
  void ResetAndSignInAgain(TfrmMain& w) {
    market_->Control("reset");
    test::Of<SignIn>(w)->ReLogin_Source();
    QToolButton* login = test::Find<QToolButton>(w, "_LoginSource");
    QTest::mouseClick(login, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return login->text() == "注销登录"; }, 90000));
  }

  static void SetFilters(TfrmMain& w, Side side, const QDate& first, const QDate& last,
                         const std::set<int>& boxes) {
    test::DealTimeStart(w, side)->setDate(first);
    test::DealTimeEnd(w, side)->setDate(last);
    for (int code = 1; code <= 5; ++code)
      test::StatusBox(w, side, code)->setChecked(boxes.count(code));
  }

  // Presses the side's download button and waits until the download has ended (the boxes the
  // test announced have come and the process panel is gone).
  void RunDownload(TfrmMain& w, Side side, int timeoutMs = 180000) {
    QTest::mouseClick(side == Side::Bought ? test::Find<QToolButton>(w, "_GetOrders_Source")
                                           : test::Find<QToolButton>(w, "_GetOrders_Object"),
                      Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          return prog.prompter.AllShown() && test::Find<QFrame>(w, "_ProcessPanel")->isHidden() &&
                 !test::Of<OrderDownload>(w)->TimerBizOrder.isActive();
        },
        timeoutMs));
    prog.prompter.Verify();
  }

  // The simulator's orders of an account that a download of these days and boxes must store.
  static std::vector<QJsonObject> ExpectedOrders(Side side, const QString& owner,
                                                 const QDate& first, const QDate& last,
                                                 const std::set<int>& boxes) {
    std::vector<QJsonObject> orders;
    const QString query = QString("orders?side=%1&owner=%2")
                              .arg(side == Side::Bought ? "bought" : "sold",
                                   QString::fromUtf8(QUrl::toPercentEncoding(owner)));
    for (const QJsonValue& v : market_->Control(query).array()) {
      const QJsonObject o = v.toObject();
      const QDate day = QDate::fromString(o["dealTime"].toString().left(10), "yyyy-MM-dd");
      if (day < first || day > last) continue;
      const int status = o["status"].toInt();
      // One box asks the list for its status alone; several ask for all and keep the links of
      // their texts.
      bool keep = false;
      for (int code : boxes) {
        if (kAccepted.at(code).count(o["listText"].toString()) &&
            (boxes.size() > 1 || status == code)) {
          keep = true;
        }
      }
      if (keep) orders.push_back(o);
    }
    return orders;
  }

  // The table holds exactly these orders (plus `others` rows of other accounts), every column
  // as the simulator expects it.
  void ExpectStored(Side side, const std::vector<QJsonObject>& orders, std::size_t others = 0) {
    Database& db = prog.context().db();
    const std::string table = side == Side::Bought ? "TB_Order_Source" : "TB_Order_Object";
    std::map<std::string, DbRow> rows;
    for (DbRow& row : db.Query("select * from " + table)) {
      rows.emplace(row.text("bizOrderId"), row);
    }
    EXPECT_EQ(rows.size(), orders.size() + others);
    for (const QJsonObject& o : orders) {
      const QJsonObject e = o["expect"].toObject();
      const std::string id = e["bizOrderId"].toString().toStdString();
      auto it = rows.find(id);
      if (it == rows.end()) {
        ADD_FAILURE() << "not stored: " << id;
        continue;
      }
      const DbRow& row = it->second;
      SCOPED_TRACE(id);
      EXPECT_EQ(row.integer("doctype"), e["doctype"].toInt());
      EXPECT_EQ(row.integer("trade_status"), e["trade_status"].toInt());
      EXPECT_EQ(QString::number(row.real("real_price"), 'f', 2), e["real_price"].toString());
      EXPECT_EQ(QString::number(row.real("post_fee"), 'f', 2), e["post_fee"].toString());
      for (const char* column : {"nick", "dealtime", "consign_time", "logistics_type",
                                 "logistics_company", "logistics_id", "addr", "seller_nick",
                                 "receiver_name", "receiver_mobile", "receiver_phone"}) {
        EXPECT_EQ(QString::fromStdString(row.text(column)), e[column].toString()) << column;
      }
      EXPECT_EQ(row.isNull("consign_time"), e["consign_time"].toString().isEmpty());
    }
  }

  static std::set<QString> Ids(const std::vector<QJsonObject>& orders) {
    std::set<QString> ids;
    for (const QJsonObject& o : orders) ids.insert(o["id"].toString());
    return ids;
  }
};

TEST_F(Download, BuyerDownloadOverSeveralListPages) {
  TfrmMain& w = OpenSignedIn(kBuyer);
  const QDate first(2024, 6, 1), last(2024, 6, 14);
  const std::set<int> all = {1, 2, 3, 4, 5};
  SetFilters(w, Side::Bought, first, last, all);
  const std::vector<QJsonObject> expected =
      ExpectedOrders(Side::Bought, kBuyer.name, first, last, all);
  ASSERT_GT(expected.size(), 15u);  // more than one list page

  prog.prompter.ExpectAsk(
      kTip, Icon::Question,
      QString("是否要下载订单?   (淘宝账号:%1)\n\n筛选条件:\n成交时间:"
              "2024-06-01 至 2024-06-14\n交易状态:[卖家已发货,快件已签收,"
              "物流运输中,快件已揽收,买家已付款,等待买家付款,交易关闭,交易成功]")
          .arg(kBuyer.name),
      true);
  prog.prompter.ExpectInform(kTip, Icon::Information, "下载完成，请确认.");
  RunDownload(w, Side::Bought);
  ExpectStored(Side::Bought, expected);
  // The bought list has been reloaded with them.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return test::Of<ListsController>(w)->Model(Side::Bought).rowCount() ==
               static_cast<int>(expected.size());
      },
      10000));

  // Several boxes ask for every status; the list was read page by page.
  const std::vector<QString> lists = market_->Served("/trade/itemlist/listBoughtItems.htm");
  ASSERT_GE(lists.size(), 2u);
  EXPECT_TRUE(lists[0].contains("auctionStatus=ALL"));
  EXPECT_FALSE(lists[0].contains("pageNum="));
  EXPECT_TRUE(lists[1].contains("&prePageNo=1&clickMore=0&pageNum=2"));
  for (const auto& [id, n] : market_->DetailFetches()) EXPECT_EQ(n, 1) << id.toStdString();
}

TEST_F(Download, SellerDownloadWithOneStatusBoxSendsItsKey) {
  TfrmMain& w = OpenSignedIn(kSeller);
  test::ToggleDebugView(w);
  const QDate first(2024, 5, 1), last(2024, 6, 30);
  const std::set<int> paid = {2};
  SetFilters(w, Side::Sold, first, last, paid);
  const std::vector<QJsonObject> expected =
      ExpectedOrders(Side::Sold, kSeller.name, first, last, paid);
  ASSERT_FALSE(expected.empty());

  prog.prompter.ExpectAsk(kTip, Icon::Question, {}, true);
  prog.prompter.ExpectInform(kTip, Icon::Information, "下载完成，请确认.");
  RunDownload(w, Side::Sold);
  ExpectStored(Side::Sold, expected);
  const QString memo = test::Find<QPlainTextEdit>(w, "_Debug")->toPlainText();
  EXPECT_TRUE(
      memo.contains("Request URL:" + market_->base() + "/trade/itemlist/list_sold_items.htm"));
  EXPECT_TRUE(memo.contains(QString("&sellerNumID=%1&")
                                .arg(QString::fromUtf8(kSellerNumId.data(), kSellerNumId.size()))));
  EXPECT_TRUE(memo.contains("&pageNum=0&")) << memo.toStdString();
  EXPECT_TRUE(memo.contains("&auctionStatus=PAID&"));
  EXPECT_FALSE(memo.contains("&auctionStatus=ALL"));
  // The first two sold pages are one page: their addresses were queued once and fetched once.
  for (const auto& [id, n] : market_->DetailFetches()) EXPECT_EQ(n, 1) << id.toStdString();
}

TEST_F(Download, SellerDownloadOverSeveralPagesKeepsOnlyAcceptedTexts) {
  TfrmMain& w = OpenSignedIn(kSeller);
  const QDate first(2024, 6, 1), last(2024, 6, 30);
  const std::set<int> boxes = {2, 3, 4};
  SetFilters(w, Side::Sold, first, last, boxes);
  const std::vector<QJsonObject> expected =
      ExpectedOrders(Side::Sold, kSeller.name, first, last, boxes);
  ASSERT_FALSE(expected.empty());

  prog.prompter.ExpectAsk(kTip, Icon::Question, {}, true);
  prog.prompter.ExpectInform(kTip, Icon::Information, "下载完成，请确认.");
  RunDownload(w, Side::Sold);
  ExpectStored(Side::Sold, expected);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return test::Of<ListsController>(w)->Model(Side::Sold).rowCount() ==
               static_cast<int>(expected.size());
      },
      10000));
  EXPECT_GE(market_->Served("/trade/itemlist/list_sold_items.htm").size(), 3u);
  std::set<QString> fetched;
  for (const auto& [id, n] : market_->DetailFetches()) {
    EXPECT_EQ(n, 1) << id.toStdString();
    fetched.insert(id);
  }
  EXPECT_EQ(fetched, Ids(expected));  // no page of another status was opened
}

// The range is cleared of the downloaded account's orders only: another buyer account's orders
// of the same days stay.
TEST_F(Download, SecondBuyerAccountsOrdersSurvive) {
  AddAccount(kOtherBuyer);
  TfrmMain& w = OpenSignedIn(kBuyer);
  Database& db = prog.context().db();
  db.Execute(
      "insert into TB_Order_Source(doctype,nick,trade_status,bizOrderId,dealtime,seller_nick) "
      "values (0,?,1,'other-1','2024-06-27 10:00:00','shop'),"
      "(0,?,1,'stale-1','2024-06-28 10:00:00','shop'),"
      "(0,?,1,'kept-1','2024-06-01 10:00:00','shop')",
      {std::string(kOtherBuyer.name), std::string(kBuyer.name), std::string(kBuyer.name)});
  const QDate first(2024, 6, 25), last(2024, 6, 30);
  SetFilters(w, Side::Bought, first, last, {1, 2, 3, 4, 5});
  const std::vector<QJsonObject> expected =
      ExpectedOrders(Side::Bought, kBuyer.name, first, last, {1, 2, 3, 4, 5});
  ASSERT_FALSE(expected.empty());

  prog.prompter.ExpectAsk(kTip, Icon::Question, {}, true);
  prog.prompter.ExpectInform(kTip, Icon::Information, "下载完成，请确认.");
  RunDownload(w, Side::Bought);
  ExpectStored(Side::Bought, expected, 2);
  EXPECT_EQ(
      db.Query("select * from TB_Order_Source where bizOrderId in ('other-1','kept-1')").size(),
      2u);
  EXPECT_TRUE(db.Query("select * from TB_Order_Source where bizOrderId='stale-1'").empty());
}

TEST_F(Download, SessionExpiringMidDownloadSignsInAgainAndResumes) {
  TfrmMain& w = OpenSignedIn(kBuyer);
  const QDate first(2024, 6, 20), last(2024, 6, 30);
  SetFilters(w, Side::Bought, first, last, {1, 2, 3, 4, 5});
  const std::vector<QJsonObject> expected =
      ExpectedOrders(Side::Bought, kBuyer.name, first, last, {1, 2, 3, 4, 5});
  ASSERT_GT(expected.size(), 3u);
  // The list page and two detail pages, then the session is gone.
  market_->Control("faults?expire_after=3");

  prog.prompter.ExpectAsk(kTip, Icon::Question, {}, true);
  prog.prompter.ExpectInform(kTip, Icon::Information, "下载完成，请确认.");
  RunDownload(w, Side::Bought);
  ExpectStored(Side::Bought, expected);
  EXPECT_EQ(market_->SignIns(kBuyer.name), (std::vector<bool>{true, true}));
  // Only the order whose page found no session was asked for twice.
  int twice = 0;
  for (const auto& [id, n] : market_->DetailFetches()) {
    EXPECT_LE(n, 2) << id.toStdString();
    twice += n == 2;
  }
  EXPECT_EQ(twice, 1);
  EXPECT_EQ(test::Of<SignIn>(w)->Login().ReLoginFlag, 1);  // the sign-in leaves the flag as it is
}

TEST_F(Download, LoadingAddressAndDroppedDetailPageAreFetchedAgain) {
  TfrmMain& w = OpenSignedIn(kBuyer);
  test::ToggleDebugView(w);
  const QDate first(2024, 6, 26), last(2024, 6, 30);
  SetFilters(w, Side::Bought, first, last, {1, 2, 3, 4, 5});
  const std::vector<QJsonObject> expected =
      ExpectedOrders(Side::Bought, kBuyer.name, first, last, {1, 2, 3, 4, 5});
  ASSERT_GE(expected.size(), 2u);

  prog.prompter.ExpectAsk(kTip, Icon::Question, {}, true);
  prog.prompter.ExpectInform(kTip, Icon::Information, "下载完成，请确认.");
  // The first detail page shows "正在加载中..." twice; the list is read before the switch.
  QObject::connect(
      test::Of<OrderDownload>(w)->WebBrowserSource, &Browser::documentComplete, &w,
      [] { market_->Control("faults?loading=2"); }, Qt::SingleShotConnection);
  RunDownload(w, Side::Bought);
  ExpectStored(Side::Bought, expected);
  int fetches = 0;
  for (const auto& [id, n] : market_->DetailFetches()) fetches += n;
  EXPECT_EQ(fetches, static_cast<int>(expected.size()) + 2);
  EXPECT_TRUE(test::Find<QPlainTextEdit>(w, "_Debug")->toPlainText().contains("ERR:正在加载中..."));

  // A detail page whose connection drops shows the browser's error page and is retried.
  prog.context().db().Execute("delete from TB_Order_Source");
  QObject::connect(
      test::Of<OrderDownload>(w)->WebBrowserSource, &Browser::documentComplete, &w,
      [] { market_->Control("faults?drop=1"); }, Qt::SingleShotConnection);
  prog.prompter.ExpectAsk(kTip, Icon::Question, {}, true);
  prog.prompter.ExpectInform(kTip, Icon::Information, "下载完成，请确认.");
  RunDownload(w, Side::Bought);
  ExpectStored(Side::Bought, expected);
  EXPECT_TRUE(test::Find<QPlainTextEdit>(w, "_Debug")->toPlainText().contains("*HTTP ERR TRY"));
  EXPECT_EQ(test::Of<OrderDownload>(w)->RetryBudget, 998);
}

TEST_F(Download, CancelInTheListStageLeavesStoredOrders) {
  TfrmMain& w = OpenSignedIn(kBuyer);
  Database& db = prog.context().db();
  db.Execute(
      "insert into TB_Order_Source(doctype,nick,trade_status,bizOrderId,dealtime) "
      "values (0,?,1,'old-1','2024-06-28 10:00:00')",
      {std::string(kBuyer.name)});
  SetFilters(w, Side::Bought, QDate(2024, 6, 1), QDate(2024, 6, 30), {1, 2, 3, 4, 5});
  market_->Control("faults?delay_ms=1500");
  prog.prompter.ExpectAsk(kTip, Icon::Question, {}, true);
  QTimer::singleShot(700, &w, [&w] { w.Busy().Cancel(); });
  RunDownload(w, Side::Bought);
  market_->Control("faults?delay_ms=0");
  EXPECT_EQ(db.Query("select * from TB_Order_Source").size(), 1u);
  EXPECT_TRUE(market_->DetailFetches().empty());
  EXPECT_TRUE(test::Of<OrderDownload>(w)->TimerBizOrder.isActive() == false);
}

// The sold list as the marketplace writes its pager, without page-number items: its six pages
// are read to the end and every order stored. A list that never ends stops at the most list
// pages a download asks for, with nothing deleted and the reason in the memo.
TEST_F(Download, SoldListWithoutPageNumbersIsReadToItsEnd) {
  TfrmMain& w = OpenSignedIn(kSeller);
  test::ToggleDebugView(w);
  const std::set<int> all = {1, 2, 3, 4, 5};
  // Back from the last day until the list has six pages of 20.
  const QDate last(2024, 6, 30);
  QDate first = last;
  std::vector<QJsonObject> expected;
  while (expected.size() <= 100 && first > QDate(2024, 5, 1)) {
    first = first.addDays(-1);
    expected = ExpectedOrders(Side::Sold, kSeller.name, first, last, all);
  }
  ASSERT_GT(expected.size(), 100u);
  ASSERT_LE(expected.size(), 120u);
  SetFilters(w, Side::Sold, first, last, all);
  market_->Control("faults?list_numbers=0");

  Database& db = prog.context().db();
  db.Execute(
      "insert into TB_Order_Object(doctype,nick,trade_status,bizOrderId,dealtime,seller_nick) "
      "values (1,'买家',2,'old-1',?,?)",
      {last.toString("yyyy-MM-dd 10:00:00").toStdString(), std::string(kSeller.name)});
  OrderDownload* download = test::Of<OrderDownload>(w);
  download->MaxListRequests = 3;
  prog.prompter.ExpectAsk(kTip, Icon::Question, {}, true);
  prog.prompter.ExpectInform(kTip, Icon::Warning, "下载失败，请检查是否正常登录淘宝");
  RunDownload(w, Side::Sold);
  EXPECT_EQ(market_->Served("/trade/itemlist/list_sold_items.htm").size(), 3u);
  EXPECT_EQ(db.Query("select * from TB_Order_Object").size(), 1u);
  EXPECT_TRUE(market_->DetailFetches().empty());
  EXPECT_TRUE(test::Find<QPlainTextEdit>(w, "_Debug")
                  ->toPlainText()
                  .contains("*NextPage-ERROR:已请求 3 个订单列表页仍未读到最后一页,下载停止."));

  download->MaxListRequests = kMaxListRequests;
  prog.prompter.ExpectAsk(kTip, Icon::Question, {}, true);
  prog.prompter.ExpectInform(kTip, Icon::Information, "下载完成，请确认.");
  RunDownload(w, Side::Sold);
  ExpectStored(Side::Sold, expected);
  // Pages 0 and 1 are both the first page, then one request per page, and one past the end: a
  // list that offers more page numbers ends on the page that finds nothing.
  EXPECT_EQ(market_->Served("/trade/itemlist/list_sold_items.htm").size(), 3u + 8u);
  for (const auto& [id, n] : market_->DetailFetches()) EXPECT_EQ(n, 1) << id.toStdString();
}

// A sold list that answers its first page whatever page is asked stops at the first repeat and
// stores that page's orders, saying why in the memo; a bought page with orders and no pager is
// the list's only page.
TEST_F(Download, RepeatedSoldPageEndsTheListAndPagerlessBoughtPageIsRead) {
  AddAccount(kBuyer);
  TfrmMain& w = OpenSignedIn(kSeller);
  test::ToggleDebugView(w);
  const std::set<int> all = {1, 2, 3, 4, 5};
  const QDate first(2024, 6, 1), last(2024, 6, 30);
  SetFilters(w, Side::Sold, first, last, all);
  const std::vector<QJsonObject> sold = ExpectedOrders(Side::Sold, kSeller.name, first, last, all);
  ASSERT_GT(sold.size(), 40u);
  market_->Control("faults?list_repeat=1");
  prog.prompter.ExpectAsk(kTip, Icon::Question, {}, true);
  prog.prompter.ExpectInform(kTip, Icon::Information, "下载完成，请确认.");
  RunDownload(w, Side::Sold);
  EXPECT_EQ(market_->Served("/trade/itemlist/list_sold_items.htm").size(), 3u);
  const std::set<QString> soldIds = Ids(sold);
  const std::vector<DbRow> stored = prog.context().db().Query("select * from TB_Order_Object");
  EXPECT_EQ(stored.size(), 20u);  // the first page
  for (const DbRow& row : stored) {
    EXPECT_TRUE(soldIds.count(QString::fromStdString(row.text("bizOrderId"))))
        << row.text("bizOrderId");
  }
  EXPECT_TRUE(test::Find<QPlainTextEdit>(w, "_Debug")
                  ->toPlainText()
                  .contains("*NextPage:第 2 页的订单与上一页相同,不再往下翻页."));

  market_->Control("faults?list_repeat=0&bought_pager=0");
  test::Find<QComboBox>(w, "_Users_SRC")->setCurrentText(kBuyer.name);
  QToolButton* login = test::Find<QToolButton>(w, "_LoginSource");
  QTest::mouseClick(login, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return login->text() == "注销登录"; }, 90000));
  const QDate day(2024, 6, 29);
  SetFilters(w, Side::Bought, day, last, all);
  const std::vector<QJsonObject> bought = ExpectedOrders(Side::Bought, kBuyer.name, day, last, all);
  ASSERT_FALSE(bought.empty());
  ASSERT_LE(bought.size(), 15u);  // one page
  prog.prompter.ExpectAsk(kTip, Icon::Question, {}, true);
  prog.prompter.ExpectInform(kTip, Icon::Information, "下载完成，请确认.");
  RunDownload(w, Side::Bought);
  ExpectStored(Side::Bought, bought);
  EXPECT_EQ(market_->Served("/trade/itemlist/listBoughtItems.htm").size(), 1u);
}

// A list page that fails ends the download with its own message: nothing stored is deleted and
// no detail page is fetched, also when earlier pages were read.
TEST_F(Download, ListPageFailuresEndTheDownload) {
  TfrmMain& w = OpenSignedIn(kBuyer);
  Database& db = prog.context().db();
  db.Execute(
      "insert into TB_Order_Source(doctype,nick,trade_status,bizOrderId,dealtime) "
      "values (0,?,1,'old-1','2024-06-10 10:00:00')",
      {std::string(kBuyer.name)});
  const QDate first(2024, 6, 1), last(2024, 6, 30);
  SetFilters(w, Side::Bought, first, last, {1, 2, 3, 4, 5});
  ASSERT_GT(ExpectedOrders(Side::Bought, kBuyer.name, first, last, {1, 2, 3, 4, 5}).size(), 15u);
  OrderDownload* download = test::Of<OrderDownload>(w);

  struct Case {
    const char* what;
    const char* fault;  // switched on once the first list page has loaded, or before the start
    bool afterFirstPage;
    Icon icon;
    const char* message;
  };
  const Case cases[] = {
      {"the session has timed out", "faults?expire_after=0", false, Icon::Critical,
       "[ 2 ] 淘宝会话超时，请重新登录."},
      {"the first page's connection drops", "faults?drop=1", false, Icon::Critical,
       "[ 1 ] 无法使用IE正常访问淘宝网,请检查网络或IE是否正常."},
      {"the second page's connection drops", "faults?drop=1", true, Icon::Critical,
       "[ 1 ] 无法使用IE正常访问淘宝网,请检查网络或IE是否正常."},
      {"the second page answers a server error", "faults?error=/trade/itemlist/:500", true,
       Icon::Warning, "下载失败，请检查是否正常登录淘宝"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.afterFirstPage) {
      QObject::connect(
          download->WebBrowserSource, &Browser::documentComplete, &w,
          [&c] { market_->Control(c.fault); }, Qt::SingleShotConnection);
    } else {
      market_->Control(c.fault);
    }
    prog.prompter.ExpectAsk(kTip, Icon::Question, {}, true);
    prog.prompter.ExpectInform(kTip, c.icon, c.message);
    RunDownload(w, Side::Bought);
    EXPECT_EQ(db.Query("select * from TB_Order_Source where bizOrderId='old-1'").size(), 1u);
    EXPECT_EQ(db.Query("select * from TB_Order_Source").size(), 1u);
    EXPECT_TRUE(market_->DetailFetches().empty());
    if (c.afterFirstPage) {
      EXPECT_EQ(market_->Served("/trade/itemlist/listBoughtItems.htm").size(), 2u);
    }
    ResetAndSignInAgain(w);
  }
}

// A sold list that answers a server error from its second page on is not asked again and again:
// the download ends with its message after that page, and nothing stored is deleted.
TEST_F(Download, SoldListErrorPageEndsTheDownload) {
  TfrmMain& w = OpenSignedIn(kSeller);
  Database& db = prog.context().db();
  db.Execute(
      "insert into TB_Order_Object(doctype,nick,trade_status,bizOrderId,dealtime,seller_nick) "
      "values (1,'买家',2,'old-1','2024-06-10 10:00:00',?)",
      {std::string(kSeller.name)});
  const QDate first(2024, 5, 1), last(2024, 6, 30);
  SetFilters(w, Side::Sold, first, last, {1, 2, 3, 4, 5});
  ASSERT_GT(ExpectedOrders(Side::Sold, kSeller.name, first, last, {1, 2, 3, 4, 5}).size(), 20u);
  OrderDownload* download = test::Of<OrderDownload>(w);
  QObject::connect(
      download->WebBrowserSource, &Browser::documentComplete, &w,
      [] { market_->Control("faults?error=/trade/itemlist/list_sold_items.htm:500"); },
      Qt::SingleShotConnection);

  prog.prompter.ExpectAsk(kTip, Icon::Question, {}, true);
  prog.prompter.ExpectInform(kTip, Icon::Warning, "下载失败，请检查是否正常登录淘宝");
  RunDownload(w, Side::Sold);
  QTest::qWait(500);  // a loop would go on asking after the box
  EXPECT_EQ(market_->Served("/trade/itemlist/list_sold_items.htm").size(), 2u);
  EXPECT_EQ(db.Query("select * from TB_Order_Object where bizOrderId='old-1'").size(), 1u);
  EXPECT_TRUE(market_->DetailFetches().empty());
}

// A detail page that never shows an order number (the detail path answers 500) is signed in for
// at most twice, then the download ends with its message.
TEST_F(Download, FailingDetailPageEndsAfterTwoAutomaticSignIns) {
  TfrmMain& w = OpenSignedIn(kBuyer);
  SetFilters(w, Side::Bought, QDate(2024, 6, 28), QDate(2024, 6, 30), {1, 2, 3, 4, 5});
  QObject::connect(
      test::Of<OrderDownload>(w)->WebBrowserSource, &Browser::documentComplete, &w,
      [] { market_->Control("faults?error=/trade/detail/:500&error=/detail/:500"); },
      Qt::SingleShotConnection);
  prog.prompter.ExpectAsk(kTip, Icon::Question, {}, true);
  prog.prompter.ExpectInform(kTip, Icon::Critical, "[ 3 ] 自动重新登录失败，请手动登录后重新下载.");
  RunDownload(w, Side::Bought);
  // The sign-in of the test and two automatic ones; the one order asked for three times.
  EXPECT_EQ(market_->SignIns(kBuyer.name), (std::vector<bool>{true, true, true}));
  std::vector<QString> fetches = market_->Served("/trade/detail/trade_item_detail.htm");
  for (const QString& query : market_->Served("/detail/orderdetail.htm")) fetches.push_back(query);
  ASSERT_EQ(fetches.size(), 3u);
  EXPECT_EQ(std::set<QString>(fetches.begin(), fetches.end()).size(), 1u);
  EXPECT_EQ(test::Of<SignIn>(w)->Login().ReLoginFlag, 0);
  // Nothing is waiting for a sign-in any more.
  QTest::qWait(1500);
  EXPECT_EQ(market_->SignIns(kBuyer.name).size(), 3u);
  EXPECT_TRUE(prog.context().db().Query("select * from TB_Order_Source").empty());
}

// Words a buyer typed into the receiver line do not steer the download: the error page's words
// are stored as written, and an address that reads as still loading is fetched again ten times,
// then the download ends with its message.
TEST_F(Download, BuyersWordsInTheAddressDoNotSteerTheDownload) {
  TfrmMain& w = OpenSignedIn(kBuyer);
  const QDate first(2024, 6, 29), last(2024, 6, 30);
  SetFilters(w, Side::Bought, first, last, {1, 2, 3, 4, 5});
  const std::vector<QJsonObject> expected =
      ExpectedOrders(Side::Bought, kBuyer.name, first, last, {1, 2, 3, 4, 5});
  ASSERT_GE(expected.size(), 2u);
  OrderDownload* download = test::Of<OrderDownload>(w);
  Database& db = prog.context().db();

  market_->Control("faults?address_note=" +
                   QString::fromUtf8(QUrl::toPercentEncoding("此程序无法显示网页")));
  prog.prompter.ExpectAsk(kTip, Icon::Question, {}, true);
  prog.prompter.ExpectInform(kTip, Icon::Information, "下载完成，请确认.");
  RunDownload(w, Side::Bought);
  EXPECT_EQ(download->RetryBudget, 999);
  EXPECT_EQ(db.Query("select * from TB_Order_Source where addr like '%此程序无法显示网页%'").size(),
            expected.size());
  for (const auto& [id, n] : market_->DetailFetches()) EXPECT_EQ(n, 1) << id.toStdString();

  db.Execute("delete from TB_Order_Source");
  ResetAndSignInAgain(w);
  market_->Control("faults?address_note=" +
                   QString::fromUtf8(QUrl::toPercentEncoding("(正在加载中)")));
  prog.prompter.ExpectAsk(kTip, Icon::Question, {}, true);
  prog.prompter.ExpectInform(kTip, Icon::Critical,
                             "[ 4 ] 订单收货地址一直显示正在加载，请稍后重新下载.");
  RunDownload(w, Side::Bought);
  const std::map<QString, int> fetches = market_->DetailFetches();
  ASSERT_EQ(fetches.size(), 1u);
  EXPECT_EQ(fetches.begin()->second, 1 + OrderDownload::kLoadingRetries);
  EXPECT_TRUE(db.Query("select * from TB_Order_Source").empty());
}

TEST_F(Download, StartChecksTheStatusesAndAsks) {
  AddAccount(kBuyer);
  TfrmMain& w = prog.OpenWindow();
  ASSERT_TRUE(prog.WaitForSetup());
  OrderDownload* download = test::Of<OrderDownload>(w);
  // (The date edits always hold a date, so the empty-date warning cannot come from here.)
  test::DealTimeStart(w, Side::Bought)->setDate(QDate(2024, 6, 1));
  test::DealTimeEnd(w, Side::Bought)->setDate(QDate(2024, 6, 2));
  for (int code = 1; code <= 5; ++code) test::StatusBox(w, Side::Bought, code)->setChecked(false);
  prog.prompter.ExpectInform(kTip, Icon::Warning, "请选择要下载单据的交易状态.");
  download->GetOrders_SourceClick(Side::Bought);
  // No answers No: nothing starts.
  test::StatusBox(w, Side::Bought, 2)->setChecked(true);
  prog.prompter.ExpectAsk(kTip, Icon::Question, {}, false);
  download->GetOrders_SourceClick(Side::Bought);
  EXPECT_TRUE(test::Find<QFrame>(w, "_ProcessPanel")->isHidden());
  EXPECT_EQ(test::Of<SignIn>(w)->Login().LoginSide, Side::Bought);
  // While another operation shows the process panel, the button does nothing.
  test::Find<QFrame>(w, "_ProcessPanel")->show();
  download->GetOrders_SourceClick(Side::Sold);
  EXPECT_EQ(test::Of<SignIn>(w)->Login().LoginSide, Side::Bought);
  test::Find<QFrame>(w, "_ProcessPanel")->hide();
  prog.prompter.Verify();
}

// The outcomes of ProcessHtml_Source that a healthy marketplace does not produce, on pages of
// the parser's fixtures.
TEST_F(Download, DetailOutcomesOfBrokenPages) {
  TfrmMain& w = prog.OpenWindow();
  ASSERT_TRUE(prog.WaitForSetup());
  OrderDownload& d = *test::Of<OrderDownload>(w);
  test::Of<SignIn>(w)->Login().LoginSide = Side::Bought;
  auto fixture = [](const char* name) {
    return test::ReadFileBytes(test::FixturesDir() / "detail" / name);
  };
  d.BizOrderUrls = {"http://127.0.0.1:1/a", "http://127.0.0.1:1/b"};

  // An amount that is no number: the error's message, the statement on the memo even while it is
  // hidden, nothing stored, the head kept, no next step.
  std::string page = fixture("bought_logistics.html");
  page.replace(page.find("<STRONG>128.00</STRONG>"), 23, "<STRONG>1,128.00</STRONG>");
  test::Find<QFrame>(w, "_ProcessPanel")->show();
  prog.prompter.ExpectInform(kTip, Icon::Critical, "'1,128.00' is not a valid amount");
  d.ProcessHtml_Source(page);
  EXPECT_TRUE(test::Find<QPlainTextEdit>(w, "_Debug")
                  ->toPlainText()
                  .contains("ERR:Insert Into TB_Order_Source(\n"));
  EXPECT_TRUE(test::Find<QPlainTextEdit>(w, "_Debug")->toPlainText().contains("'1,128.00'"));
  EXPECT_TRUE(test::Find<QFrame>(w, "_ProcessPanel")->isHidden());
  EXPECT_EQ(d.BizOrderUrls.size(), 2u);
  EXPECT_FALSE(d.TimerBizOrder.isActive());
  EXPECT_TRUE(prog.context().db().Query("select * from TB_Order_Source").empty());

  // A good page: stored, the head goes, the next address follows.
  d.ProcessHtml_Source(fixture("bought_logistics.html"));
  EXPECT_EQ(d.BizOrderUrls, std::vector<std::string>{"http://127.0.0.1:1/b"});
  EXPECT_TRUE(d.TimerBizOrder.isActive());
  d.TimerBizOrder.stop();

  // The browser's error page with the retry budget spent.
  d.RetryBudget = 1;
  test::Find<QFrame>(w, "_ProcessPanel")->show();
  prog.prompter.ExpectInform(kTip, Icon::Critical,
                             "[2]无法使用IE正常访问淘宝网,请检查网络或IE是否正常.");
  d.ProcessHtml_Source(fixture("cannot_display.html"), true);
  EXPECT_EQ(d.RetryBudget, 0);
  EXPECT_TRUE(test::Find<QFrame>(w, "_ProcessPanel")->isHidden());
  EXPECT_FALSE(d.TimerBizOrder.isActive());

  // The same order again: already stored, the queue empties, the download is complete.
  prog.prompter.ExpectInform(kTip, Icon::Information, "下载完成，请确认.");
  d.ProcessHtml_Source(fixture("bought_logistics.html"));
  EXPECT_TRUE(d.BizOrderUrls.empty());
  EXPECT_EQ(prog.context().db().Query("select * from TB_Order_Source").size(), 1u);
  prog.prompter.Verify();
}

}  // namespace
}  // namespace dovecart
