// The API way of working against the simulated open platform behind the maker's service proxy:
// the start-up, the download of sold orders page by page, the shipping run with one signed call
// per order, the quota panel, and no secret in the memo.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDate>
#include <QFrame>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTableView>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <map>
#include <set>

#include "accounts/AccountStore.h"
#include "api/ApiClient.h"
#include "app/MainWindow.h"
#include "common/Gbk.h"
#include "crypto/Keys.h"
#include "dialogs/ConfigDialog.h"
#include "lists/ListRow.h"
#include "lists/ListsController.h"
#include "lists/OrderListModel.h"
#include "shipping/ShipJournal.h"
#include "shipping/ShippingRun.h"
#include "store/Config.h"
#include "store/Database.h"
#include "store/Schema.h"
#include "support/MarketplaceTest.h"
#include "support/OrderDb.h"
#include "support/Widgets.h"
#include "ui/StatusWidgets.h"
#include "ui/UiHelpers.h"

namespace dovecart {
namespace {

using Icon = Prompter::Icon;
const QString kTip = QStringLiteral("提示");
const std::string kShop = "鹿鸣小铺";

using Tokens = test::SimulatedMarketplace::Tokens;

class ApiWay : public test::MarketplaceTest {
 protected:
  // Days enough for more than 230 trades of the shop.
  static void SetUpTestSuite() { StartMarketplace({"--days", "150"}); }

  void SetUp() override {
    MarketplaceTest::SetUp();
    prog.SetPara(KeyOf(Setting::ApiWay), "1");
  }
  void TearDown() override {
    // No session key, refresh token or application secret in the memo, in any test.
    if (TfrmMain* w = prog.window()) {
      const QString memo = Memo(*w);
      const ApiCredentials pairs = DemoApiCredentials();
      std::vector<std::string> secrets = {pairs.appSecretA, pairs.appSecretB};
      for (const Tokens& t : issued_) {
        secrets.push_back(t.session);
        secrets.push_back(t.refreshToken);
      }
      for (const std::string& s : secrets) {
        EXPECT_FALSE(memo.contains(QString::fromStdString(s))) << "unmasked in the memo: " << s;
      }
    }
    prog.prompter.Verify();
  }

  // The tokens the marketplace's authorisation page shows the shop for the key.
  Tokens Authorize(const std::string& user, const std::string& password,
                   const std::string& appKey) {
    std::string page;
    Tokens t = market_->Authorize(user, password, appKey, &page);
    EXPECT_FALSE(t.session.empty()) << page.substr(0, 300);
    issued_.push_back(t);
    return t;
  }

  // A seller account authorised for the pair's key (the tokens of the shop's main account).
  void AddSeller(const std::string& name, bool authorised = true, bool pairB = false) {
    const ApiCredentials pairs = DemoApiCredentials();
    AccountRow row;
    row.ntype = 1;
    row.userName = name;
    row.password = EncipherAccountPassword(prog.context().store.keys, name, std::string("x"));
    row.appkey = pairB ? pairs.appKeyB : pairs.appKeyA;
    if (authorised) {
      const Tokens t = Authorize(kShop, "luming#shop1", row.appkey);
      row.session = t.session;
      row.refreshToken = t.refreshToken;
    }
    SaveAccount(prog.context().db(), row);
    prog.SetPara(KeyOf(Setting::LastSeller), name);
  }

  TfrmMain& OpenApiWay() {
    TfrmMain& w = Open();
    test::ToggleDebugView(w);  // the memo shows: every echo a run writes is checked for secrets
    return w;
  }

  static OrderListModel& ModelOf(TfrmMain& w) {
    return *qobject_cast<OrderListModel*>(test::Find<QTableView>(w, "_RzListViewObject")->model());
  }
  QString Memo(TfrmMain& w) { return test::Find<QPlainTextEdit>(w, "_Debug")->toPlainText(); }
  QFrame* Panel(TfrmMain& w) { return test::Find<QFrame>(w, "_ProcessPanel"); }

  // The journal's rows counted by "way/outcome".
  std::map<std::string, std::int64_t> JournalOutcomes() {
    std::map<std::string, std::int64_t> counts;
    for (const auto& row : prog.context().db().Query(
             "select way || '/' || outcome, count(*) from TB_Ship_Journal group by 1"))
      counts[std::get<std::string>(row[0])] = std::get<std::int64_t>(row[1]);
    return counts;
  }

  std::vector<QJsonObject> ApiCalls() {
    std::vector<QJsonObject> calls;
    for (const QJsonValue& v : market_->State()["apiCalls"].toArray())
      calls.push_back(v.toObject());
    return calls;
  }
  static QString LineOf(const QJsonObject& call, const QString& name) {
    for (const QJsonValue& v : call["lines"].toArray()) {
      if (v.toString().startsWith(name + "=")) return v.toString().mid(name.size() + 1);
    }
    return "<none>";
  }

  long long StoredOf(const std::string& nick) {
    return std::get<std::int64_t>(prog.context().db().Query(
        "select count(*) from TB_Order_Object where seller_nick=?", {nick})[0][0]);
  }

  // Presses a button and waits until every announced box has come and the panel is down.
  void PressAndWait(TfrmMain& w, const char* button, int timeoutMs = 60000) {
    QTest::mouseClick(test::Find<QToolButton>(w, button), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          return prog.prompter.AllShown() && Panel(w)->isHidden() &&
                 !test::Of<ApiClient>(w)->TimerTrades.isActive() &&
                 !test::Of<ShippingRun>(w)->TimerUpload.isActive();
        },
        timeoutMs));
    prog.prompter.Verify();
  }

  void AllStatuses(TfrmMain& w, bool all) {
    for (int code = 1; code <= 5; ++code) test::StatusBox(w, Side::Sold, code)->setChecked(true);
    if (!all) test::StatusBox(w, Side::Sold, 3)->setChecked(false);
    test::DealTimeStart(w, Side::Sold)->setDate(QDate::currentDate().addDays(-149));
    test::DealTimeEnd(w, Side::Sold)->setDate(QDate::currentDate());
  }

  void ExpectDownload(bool all, const QString& account) {
    const QString from = QDate::currentDate().addDays(-149).toString("yyyy-MM-dd");
    const QString to = QDate::currentDate().toString("yyyy-MM-dd");
    const QString head = all ? QStringLiteral("勾选了所有订单状态，你是否下载账号的所有状态订单?")
                             : QStringLiteral("是否要下载买家已付款订单?");
    prog.prompter.ExpectAsk(kTip, Icon::Question,
                            head + QStringLiteral("   (淘宝账号:") + account +
                                QStringLiteral(")\r\n\r\n筛选条件:\r\n成交时间:") + from +
                                QStringLiteral(" 至 ") + to,
                            true);
  }

  std::vector<Tokens> issued_;
};

TEST_F(ApiWay, StartsWithoutWebSignInAndShowsTheQuota) {
  AddSeller(kShop);
  TfrmMain& w = OpenApiWay();
  EXPECT_TRUE(test::Find<QToolButton>(w, "_LoginObject")->isHidden());
  EXPECT_TRUE(test::Find<QToolButton>(w, "_GetOrders_Object")->isHidden());
  EXPECT_TRUE(test::Find<QToolButton>(w, "_Send")->isEnabled());
  QToolButton* paid = test::Find<QToolButton>(w, "_downtrades");
  EXPECT_FALSE(paid->isHidden());
  EXPECT_TRUE(paid->isEnabled());
  EXPECT_EQ(test::Find<QTabWidget>(w, "RzPageControl2")->tabText(0),
            QStringLiteral("淘宝API发货模式:已卖出的宝贝"));
  EXPECT_EQ(test::Of<ApiClient>(w)->TBApp.ProxyUrl,
            market_->base().toStdString() + "/openapi/getdata.aspx");

  ClickLabel* quota = test::Find<ClickLabel>(w, "_PanelFlow");
  EXPECT_FALSE(quota->isHidden());
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^当月淘宝API剩余流量:\\d+$"))
                  .match(quota->text())
                  .hasMatch())
      << quota->text().toStdString();
  const std::vector<QString> asked = market_->Served("/DovecartHub/getflow.asp");
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked.back(), "codeid=%E9%B9%BF%E9%B8%A3%E5%B0%8F%E9%93%BA");

  // A script block after the text is left off; a failed fetch only changes the caption.
  market_->Control("faults?quota_script=1");
  QTest::mouseClick(quota, Qt::LeftButton);
  EXPECT_FALSE(quota->text().contains("<script"));
  EXPECT_TRUE(quota->text().startsWith(QStringLiteral("当月淘宝API剩余流量:")));
  market_->Control("faults?error=/DovecartHub/:500");
  QTest::mouseClick(quota, Qt::LeftButton);
  EXPECT_EQ(quota->text(), QStringLiteral("当月淘宝API余流量: - "));
}

// The maker's quota page of the test's own on loopback: it answers at once, or sends its text
// one byte at a time with a pause before each, and may stop sending part-way.
class QuotaHost {
 public:
  QuotaHost() {
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { Serve(socket); });
      }
    });
    server_.listen(QHostAddress::LocalHost, 0);
  }
  QString Base() const { return "http://127.0.0.1:" + QString::number(server_.serverPort()); }
  // Each byte of `text` after `gapMs`; nothing more after `stopAfter` bytes (-1: all).
  void Trickle(const QByteArray& text, int gapMs, int stopAfter = -1) {
    text_ = text;
    gapMs_ = gapMs;
    stopAfter_ = stopAfter;
  }

 private:
  void Serve(QTcpSocket* socket) {
    if (!socket->readAll().contains("\r\n\r\n") || socket->property("served").toBool()) return;
    socket->setProperty("served", true);
    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                  QByteArray::number(text_.size()) + "\r\nConnection: close\r\n\r\n");
    if (gapMs_ == 0) {
      socket->write(text_);
      socket->disconnectFromHost();
      return;
    }
    auto* drip = new QTimer(socket);
    const QByteArray text = text_;
    const int stopAfter = stopAfter_;
    QObject::connect(drip, &QTimer::timeout, socket,
                     [socket, drip, text, stopAfter, sent = 0]() mutable {
                       if (sent == stopAfter) return;  // holds the connection open, silent
                       socket->write(text.mid(sent, 1));
                       if (++sent == text.size()) {
                         drip->stop();
                         socket->disconnectFromHost();
                       }
                     });
    drip->start(gapMs_);
  }

  QTcpServer server_;
  QByteArray text_ = "100000";
  int gapMs_ = 0;
  int stopAfter_ = -1;
};

// The quota page's 3000 ms are a read time-out, as the proxy's: a text that keeps arriving is
// shown however long it takes as a whole, one that stops sending fails after 3000 ms of silence.
TEST_F(ApiWay, QuotaWaitsForSilenceNotForTheWholeAnswer) {
  QuotaHost host;
  prog.SetPara(KeyOf(Setting::ServiceHost), host.Base().toStdString());
  AddSeller(kShop);
  TfrmMain& w = OpenApiWay();
  ClickLabel* quota = test::Find<ClickLabel>(w, "_PanelFlow");
  EXPECT_EQ(quota->text(), QStringLiteral("当月淘宝API剩余流量:100000"));

  struct Case {
    const char* what;
    int gapMs;
    int stopAfter;
    QString caption;
  };
  const Case cases[] = {
      {"five bytes over four seconds", 800, -1, QStringLiteral("当月淘宝API剩余流量:99998")},
      {"two bytes, then silence", 100, 2, QStringLiteral("当月淘宝API余流量: - ")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host.Trickle("99998", c.gapMs, c.stopAfter);
    QTest::mouseClick(quota, Qt::LeftButton);
    EXPECT_EQ(quota->text().toStdString(), c.caption.toStdString());
  }
}

TEST_F(ApiWay, TheWayIsChosenInTheSettingsForTheNextStart) {
  prog.SetPara(KeyOf(Setting::ApiWay), "0");
  TfrmMain& w = Open();
  EXPECT_TRUE(test::Find<QToolButton>(w, "_downtrades")->isHidden());
  EXPECT_TRUE(test::Find<ClickLabel>(w, "_PanelFlow")->isHidden());
  TfrmConfig& dialog = *test::Find<TfrmConfig>(w, "frmConfig");
  prog.prompter.ExpectInform(kTip, Icon::Information, "成功保存配置，请确认.");
  QTimer::singleShot(0, &dialog, [&] {
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.isVisible(); }, 2000));
    EXPECT_EQ(dialog.WebWay->text(), QStringLiteral("模拟访问淘宝网页发货"));
    EXPECT_EQ(dialog.ApiWay->text(), QStringLiteral("淘宝标准API接口发货"));
    EXPECT_TRUE(dialog.WebWay->isChecked());
    dialog.ApiWay->click();
    QTest::mouseClick(dialog.OkButton, Qt::LeftButton);
    QTest::mouseClick(dialog.CancelButton, Qt::LeftButton);
  });
  test::Find<QAction>(w, "NConfig")->trigger();
  EXPECT_EQ(prog.Para(KeyOf(Setting::ApiWay)), "1");
  // Not before the next start.
  EXPECT_TRUE(test::Find<QToolButton>(w, "_downtrades")->isHidden());
}

// 230 trades take pages of 100, 100 and 30; 200 take 100, 100 and an empty one. With every
// status box checked no status is asked for; the range is whole days.
TEST_F(ApiWay, DownloadPagesThroughAllTradesOfTheRange) {
  AddSeller(kShop);
  TfrmMain& w = OpenApiWay();
  AllStatuses(w, true);
  struct Case {
    int trades;
    std::vector<int> pages;
  };
  for (const Case& c : {Case{230, {100, 100, 30}}, Case{200, {100, 100, 0}}}) {
    market_->Control("reset");
    market_->Control(QString("faults?api_trades=%1").arg(c.trades));
    ExpectDownload(true, QString::fromStdString(kShop));
    prog.prompter.ExpectInform(kTip, Icon::Information, "完成下载,请确认.");
    PressAndWait(w, "_downtrades");
    const auto calls = ApiCalls();
    ASSERT_EQ(calls.size(), c.pages.size()) << c.trades;
    for (size_t i = 0; i < calls.size(); ++i) {
      EXPECT_TRUE(calls[i]["signatureOk"].toBool());
      EXPECT_EQ(calls[i]["method"].toString(), "taobao.trades.sold.get");
      EXPECT_EQ(LineOf(calls[i], "page_no"), QString::number(i + 1));
      EXPECT_EQ(LineOf(calls[i], "status"), "<none>");
      EXPECT_TRUE(LineOf(calls[i], "start_created").endsWith(" 00:00:00"));
      EXPECT_TRUE(LineOf(calls[i], "end_created").endsWith(" 23:59:59"));
      EXPECT_EQ(calls[i]["codeid"].toString(), QString::fromStdString(kShop));
      EXPECT_EQ(calls[i]["qxversion"].toString(), "1.0.0.1");
    }
    EXPECT_EQ(StoredOf(kShop), c.trades);
    const auto unpriced = prog.context().db().Query(
        "select count(*) from TB_Order_Object where real_price is null or post_fee is null");
    EXPECT_EQ(std::get<std::int64_t>(unpriced[0][0]), 0) << "the money of every trade is kept";
    EXPECT_EQ(ModelOf(w).rowCount(), c.trades) << "the sold list was reloaded";
  }
  // The signed list and the answers are echoed, the session key masked.
  EXPECT_TRUE(Memo(w).contains("Request URL:" + market_->base() + "/openapi/getdata.aspx?"));
  EXPECT_TRUE(Memo(w).contains(QStringLiteral("session=6100…")));
  EXPECT_TRUE(Memo(w).contains("<total_results>200</total_results>"));
}

// A sub-account downloads the shop's trades; downloading again replaces them instead of adding
// them a second time. Without every status box only paid trades are asked for.
TEST_F(ApiWay, SubAccountDownloadReplacesTheShopsOrders) {
  const std::string sub = "鹿鸣小铺:小美";
  AddSeller(sub);
  test::OrderSpec other;
  other.sellerNick = "柠檬生活旗舰店";
  other.bizOrderId = "777";
  test::InsertOrder(prog.context().db(), Side::Sold, other);
  TfrmMain& w = OpenApiWay();
  AllStatuses(w, false);
  for (int round = 0; round < 2; ++round) {
    ExpectDownload(false, QString::fromStdString(sub));
    prog.prompter.ExpectInform(kTip, Icon::Information, "完成下载,请确认.");
    PressAndWait(w, "_downtrades");
  }
  const auto calls = ApiCalls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(LineOf(calls.back(), "status"), "WAIT_SELLER_SEND_GOODS");
  const auto rows = prog.context().db().Query(
      "select count(*), count(distinct bizOrderId), min(trade_status), max(trade_status) from "
      "TB_Order_Object where seller_nick=?",
      {kShop});
  EXPECT_GT(std::get<std::int64_t>(rows[0][0]), 0);
  EXPECT_EQ(rows[0][0], rows[0][1]) << "stored twice";
  EXPECT_EQ(std::get<std::int64_t>(rows[0][2]), 2);
  EXPECT_EQ(std::get<std::int64_t>(rows[0][3]), 2);
  EXPECT_EQ(StoredOf("柠檬生活旗舰店"), 1) << "another shop's orders stay";
}

TEST_F(ApiWay, DownloadFailures) {
  AddSeller(kShop);
  test::OrderSpec stored;
  stored.sellerNick = kShop;
  stored.bizOrderId = "1001";
  test::InsertOrder(prog.context().db(), Side::Sold, stored);
  TfrmMain& w = OpenApiWay();
  AllStatuses(w, true);
  QCheckBox* ignore = test::Find<QCheckBox>(w, "_IgnoreError");

  // An error page with ignore-errors ends as an empty download: nothing is deleted, and the
  // error body goes to the memo.
  ignore->setChecked(true);
  market_->Control("faults?error=/openapi/getdata.aspx:500");
  ExpectDownload(true, QString::fromStdString(kShop));
  prog.prompter.ExpectInform(kTip, Icon::Information, "完成下载,请确认.");
  PressAndWait(w, "_downtrades");
  EXPECT_EQ(StoredOf(kShop), 1);
  EXPECT_TRUE(Memo(w).contains("(500)")) << "the error page's body";

  // Without it: a stalled answer is the synthetic error; the frequency limit is a warning.
  ignore->setChecked(false);
  market_->Control("reset");
  market_->Control("faults?delay_ms=4000");
  ExpectDownload(true, QString::fromStdString(kShop));
  prog.prompter.ExpectInform(
      kTip, Icon::Critical,
      QStringLiteral("下载失败.\r\n错误原因: 与淘宝网络通讯错误，请稍后重试.,,"));
  PressAndWait(w, "_downtrades");
  // The stalled call reaches the platform after the client gave up; wait for it to be over.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !ApiCalls().empty(); }, 10000));
  market_->Control("reset");
  market_->Control("faults?api_limit=1");
  ExpectDownload(true, QString::fromStdString(kShop));
  prog.prompter.ExpectInform(kTip, Icon::Warning, {});
  PressAndWait(w, "_downtrades");
  EXPECT_TRUE(prog.prompter.boxes().back().text.startsWith(QStringLiteral("下载失败.\r\n\r\n")));
  EXPECT_TRUE(prog.prompter.boxes().back().text.contains("more seconds"));
  EXPECT_EQ(StoredOf(kShop), 1);

  // A database error stops the download with a box; the panel goes and the memo keeps the
  // message with the statement.
  market_->Control("reset");
  prog.context().db().ExecuteScript(
      "create trigger full_disk before insert on TB_Order_Object begin "
      "select raise(abort, 'database or disk is full'); end");
  ExpectDownload(true, QString::fromStdString(kShop));
  prog.prompter.ExpectInform(kTip, Icon::Critical, {});
  PressAndWait(w, "_downtrades");
  EXPECT_TRUE(prog.prompter.boxes().back().text.contains("database or disk is full"));
  const QString memo = Memo(w);
  EXPECT_TRUE(memo.contains(
      QRegularExpression("database or disk is full\\s+Insert Into TB_Order_Object \\(")))
      << memo.right(400).toStdString();
  EXPECT_EQ(StoredOf(kShop), 0) << "the shop's orders were deleted before the first insert";
  prog.context().db().ExecuteScript("drop trigger full_disk");
  test::InsertOrder(prog.context().db(), Side::Sold, stored);

  // Incomplete credentials: the warning, and nothing is asked or deleted.
  prog.context().db().Execute("update _Account set refresh_token=''");
  prog.prompter.ExpectInform(kTip, Icon::Warning,
                             QStringLiteral("鹿鸣小铺 的淘宝店铺授权未配置，请至[账号管理]配置."));
  PressAndWait(w, "_downtrades");
  EXPECT_EQ(StoredOf(kShop), 1);
}

// A dozen orders of every kind ship at the simulated platform with valid signatures.
TEST_F(ApiWay, ADozenOrdersShipWithOneSignedCallEach) {
  AddSeller(kShop);
  std::vector<QString> paid;
  const QString query =
      "orders?side=sold&owner=" + QString::fromUtf8(QUrl::toPercentEncoding(kShop.c_str()));
  for (const QJsonValue& v : market_->Control(query).array()) {
    if (v.toObject()["status"].toInt() == 2) paid.push_back(v.toObject()["id"].toString());
  }
  ASSERT_GE(paid.size(), 12u);
  struct Row {
    const char* company;
    const char* tracking;
    const char* method;
  };
  // Each number is the courier's own form once two digits of the order are added.
  const Row kinds[] = {{"中通快递", "7577000000", "快递"},
                       {"京东物流", "JDX7700000000", "快递"},  // ButtonID OTHER
                       {"", "", "虚拟物品"},
                       {"顺丰速运", "SF77000000000", "快递"}};
  std::map<QString, Row> rows;
  for (int i = 0; i < 12; ++i) {
    const Row& r = kinds[i % 4];
    rows[paid[i]] = r;
    test::OrderSpec o;
    o.sellerNick = kShop;
    o.bizOrderId = paid[i].toStdString();
    o.dealtime = QDate::currentDate().toString("yyyy-MM-dd").toStdString() +
                 QString(" 09:%1:00").arg(59 - i, 2, 10, QChar('0')).toStdString();
    o.logisticsCompany = r.company;
    o.logisticsId = std::string(r.tracking) +
                    (*r.tracking ? QString("%1").arg(i, 2, 10, QChar('0')).toStdString() : "");
    o.logisticsType = r.method;
    test::InsertOrder(prog.context().db(), Side::Sold, o);
  }
  TfrmMain& w = OpenApiWay();
  AllStatuses(w, true);
  test::Of<ListsController>(w)->RefreshData(Side::Sold);
  OrderListModel& m = ModelOf(w);
  ASSERT_EQ(m.rowCount(), 12);
  m.setAllChecked(true);
  const size_t quotaBefore = market_->Served("/DovecartHub/getflow.asp").size();

  std::vector<QString> captions;
  QTimer watch;
  QLabel* caption = test::Find<QLabel>(w, "_lblCaption");
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (!Panel(w)->isHidden() && caption->text().startsWith(QStringLiteral("正在发货中")) &&
        (captions.empty() || captions.back() != caption->text()))
      captions.push_back(caption->text());
  });
  watch.start(5);
  prog.prompter.ExpectAsk(kTip, Icon::Question, "是否开始执行批量发货?  (订单数:12)", true);
  prog.prompter.ExpectInform(kTip, Icon::Information, "完成批量发货，请确认.");
  PressAndWait(w, "_Send");
  watch.stop();

  const QString first = m.text(0, col::kOrderId);
  ASSERT_FALSE(captions.empty());
  EXPECT_TRUE(
      captions.front().startsWith(QStringLiteral("正在发货中...0/12 (订单号:") + first + ")"))
      << captions.front().toStdString();
  const auto calls = ApiCalls();
  for (const QJsonObject& c : calls) {
    EXPECT_EQ(c["errorCode"].toString(), "")
        << c["tid"].toString().toStdString() << " " << c["method"].toString().toStdString();
  }
  std::string seen;
  for (const QJsonObject& c : calls)
    seen += c["method"].toString().toStdString() + ":" + c["tid"].toString().toStdString() + " ";
  ASSERT_EQ(calls.size(), 12u) << seen;
  std::set<QString> shippedIds;
  for (const QJsonObject& c : calls) {
    EXPECT_TRUE(c["signatureOk"].toBool());
    EXPECT_EQ(c["errorCode"].toString(), "");
    const Row& r = rows[c["tid"].toString()];
    shippedIds.insert(c["tid"].toString());
    if (QString::fromUtf8(r.method) == QStringLiteral("虚拟物品")) {
      EXPECT_EQ(c["method"].toString(), "taobao.logistics.dummy.send");
      EXPECT_EQ(LineOf(c, "out_sid"), "<none>");
      EXPECT_EQ(LineOf(c, "company_code"), "<none>");
    } else {
      EXPECT_EQ(c["method"].toString(), "taobao.logistics.offline.send");
      EXPECT_EQ(LineOf(c, "company_code"),
                QString::fromUtf8(r.company) == QStringLiteral("京东物流")   ? "OTHER"
                : QString::fromUtf8(r.company) == QStringLiteral("中通快递") ? "ZTO"
                                                                             : "SF");
      EXPECT_TRUE(LineOf(c, "out_sid").startsWith(QString::fromUtf8(r.tracking)));
    }
  }
  EXPECT_EQ(shippedIds.size(), 12u);
  EXPECT_EQ(market_->State()["shipments"].toArray().size(), 12);
  for (int r = 0; r < m.rowCount(); ++r) {
    EXPECT_FALSE(m.isChecked(r));
    EXPECT_EQ(m.text(r, col::kStatus), QStringLiteral("卖家已发货"));
  }
  const auto stored = prog.context().db().Query(
      "select count(*) from TB_Order_Object where trade_status=1 and seller_nick=?", {kShop});
  EXPECT_EQ(std::get<std::int64_t>(stored[0][0]), 12);
  // Every call has its journal row, completed as shipped.
  EXPECT_EQ(JournalOutcomes(), (std::map<std::string, std::int64_t>{{"api/shipped", 12}}));
  EXPECT_GT(market_->Served("/DovecartHub/getflow.asp").size(), quotaBefore)
      << "the quota is refreshed at the end";
  EXPECT_TRUE(Memo(w).contains(QStringLiteral("发货方式:快递,物流代码OTHER ,物流公司名京东物流")));
}

TEST_F(ApiWay, ShippingFailures) {
  AddSeller(kShop, true, true);  // pair B: its calls are signed with pair B's secret
  const QString query =
      "orders?side=sold&owner=" + QString::fromUtf8(QUrl::toPercentEncoding(kShop.c_str()));
  std::vector<QString> paid;
  for (const QJsonValue& v : market_->Control(query).array()) {
    if (v.toObject()["status"].toInt() == 2) paid.push_back(v.toObject()["id"].toString());
  }
  for (int i = 0; i < 3; ++i) {
    test::OrderSpec o;
    o.sellerNick = kShop;
    o.bizOrderId = paid[static_cast<size_t>(i)].toStdString();
    o.dealtime = QDate::currentDate().toString("yyyy-MM-dd").toStdString() + " 08:0" +
                 std::to_string(i) + ":00";
    o.logisticsCompany = "中通快递";
    o.logisticsId = "75880000000" + std::to_string(i);
    o.logisticsType = "快递";
    test::InsertOrder(prog.context().db(), Side::Sold, o);
  }
  TfrmMain& w = OpenApiWay();
  AllStatuses(w, true);
  test::Of<ListsController>(w)->RefreshData(Side::Sold);
  OrderListModel& m = ModelOf(w);
  QCheckBox* ignore = test::Find<QCheckBox>(w, "_IgnoreError");

  // Without ignore-errors the frequency limit stops the run at its first order.
  ignore->setChecked(false);
  m.setAllChecked(true);
  market_->Control("faults?api_limit=1");
  prog.prompter.ExpectAsk(kTip, Icon::Question, "是否开始执行批量发货?  (订单数:3)", true);
  prog.prompter.ExpectInform(kTip, Icon::Warning, {});
  PressAndWait(w, "_Send");
  EXPECT_TRUE(prog.prompter.boxes().back().text.startsWith(QStringLiteral("发货失败.\r\n\r\n")));
  EXPECT_EQ(m.GetItemCount(), 3);
  // The platform answered and did not take it.
  EXPECT_EQ(JournalOutcomes(), (std::map<std::string, std::int64_t>{{"api/refused", 1}}));

  // With it, every call failing: all rows unchecked, nothing recorded as shipped. A service that
  // refuses the post (a 4xx status) never forwarded it: not shipped. One that answers an error
  // status of 5xx, or its own maintenance page with status 200, may have forwarded it: the
  // outcome is unknown, the rows stay open in the journal, and settling cannot ask either while
  // the service fails, so the box names them.
  ignore->setChecked(true);
  struct Case {
    const char* status;
    bool known;  // refused for sure
  };
  std::int64_t skippedSoFar = 0;
  std::int64_t settledByHand = 0;
  for (const Case& c : {Case{"403", true}, Case{"503", false}, Case{"200", false}}) {
    SCOPED_TRACE(c.status);
    market_->Control("reset");
    market_->Control(QString("faults?error=/openapi/getdata.aspx:") + c.status);
    m.setAllChecked(true);
    prog.prompter.ExpectAsk(kTip, Icon::Question, "是否开始执行批量发货?  (订单数:3)", true);
    if (c.known) {
      prog.prompter.ExpectInform(
          kTip, Icon::Information,
          "完成批量发货，请确认.\r\n已发货 0 单，未发货 3 单，未发货的原因见 工具 → 发货记录.");
    } else {
      prog.prompter.ExpectInform(kTip, Icon::Information, {});
    }
    PressAndWait(w, "_Send");
    if (!c.known) {
      const QString box = prog.prompter.boxes().back().text;
      EXPECT_TRUE(
          box.startsWith("完成批量发货，请确认.\r\n已发货 0 单，未发货 0 单，结果未知 3 单，原因见 "
                         "工具 → 发货记录."))
          << box.toStdString();
      for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(box.contains("订单号:" + paid[static_cast<size_t>(i)]));
    }
    EXPECT_EQ(m.GetItemCount(), 0);
    for (int r = 0; r < m.rowCount(); ++r)
      EXPECT_EQ(m.text(r, col::kStatus), QStringLiteral("买家已付款"));
    EXPECT_TRUE(market_->State()["shipments"].toArray().isEmpty());
    const auto stored =
        prog.context().db().Query("select count(*) from TB_Order_Object where trade_status=1");
    EXPECT_EQ(std::get<std::int64_t>(stored[0][0]), 0);
    // The journal tells what became of each attempt.
    std::map<std::string, std::int64_t> want{{"api/refused", 1}};
    if (c.known) skippedSoFar += 3;
    if (skippedSoFar > 0) want["api/skipped"] = skippedSoFar;
    if (settledByHand > 0) want["api/failed"] = settledByHand;
    if (!c.known) want["api/attempting"] = 3;
    EXPECT_EQ(JournalOutcomes(), want);
    if (!c.known) {
      // The user looked at the marketplace and settled them by hand.
      ShipJournal journal(prog.context().db());
      for (const JournalEntry& e : journal.Find({}))
        if (e.outcome == "attempting") journal.Resolve(e.id, ShipOutcome::Failed);
      settledByHand += 3;
    }
  }
  const auto skipped =
      prog.context().db().Query("select message from TB_Ship_Journal where outcome='skipped'");
  for (const auto& row : skipped) {
    const std::string message = std::get<std::string>(row[0]);
    EXPECT_TRUE(Q(message).startsWith(QStringLiteral("失败: "))) << message;
  }

  // Pair B's key is signed with pair B's secret: the platform takes the call.
  market_->Control("reset");
  m.setChecked(0, true);
  prog.prompter.ExpectAsk(kTip, Icon::Question, "是否开始执行批量发货?  (订单数:1)", true);
  prog.prompter.ExpectInform(kTip, Icon::Information, "完成批量发货，请确认.");
  PressAndWait(w, "_Send");
  const auto calls = ApiCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(calls[0]["signatureOk"].toBool());
  EXPECT_EQ(calls[0]["appKey"].toString(), QString::fromStdString(DemoApiCredentials().appKeyB));

  // One order refused by the platform, the next one shipped: the box says so.
  market_->Control("reset");
  market_->Control("faults?api_limit=1");
  m.setChecked(1, true);
  m.setChecked(2, true);
  prog.prompter.ExpectAsk(kTip, Icon::Question, "是否开始执行批量发货?  (订单数:2)", true);
  prog.prompter.ExpectInform(
      kTip, Icon::Information,
      "完成批量发货，请确认.\r\n已发货 1 单，未发货 1 单，未发货的原因见 工具 → 发货记录.");
  PressAndWait(w, "_Send");
  EXPECT_EQ(m.text(1, col::kStatus), QStringLiteral("买家已付款"));
  EXPECT_EQ(m.text(2, col::kStatus), QStringLiteral("卖家已发货"));

  // Incomplete credentials: the warning instead of the question.
  prog.context().db().Execute("update _Account set session=''");
  m.setChecked(1, true);
  prog.prompter.ExpectInform(kTip, Icon::Warning,
                             QStringLiteral("鹿鸣小铺 的淘宝店铺授权未配置，请至[账号管理]配置."));
  PressAndWait(w, "_Send");
  EXPECT_TRUE(m.isChecked(1));
}

}  // namespace
}  // namespace dovecart
