// The API way with dovecart-hub as the maker's service in front of the simulated open platform:
// a shipping run and a download go through the hub, the platform sees exactly the signed lines
// and accepts them, and the quota panel shows what the hub counted.

#include <gtest/gtest.h>

#include <QDate>
#include <QFrame>
#include <QJsonArray>
#include <QJsonObject>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include "accounts/AccountStore.h"
#include "api/ApiClient.h"
#include "app/MainWindow.h"
#include "common/Gbk.h"
#include "crypto/Keys.h"
#include "lists/ListsController.h"
#include "lists/OrderListModel.h"
#include "shipping/ShippingRun.h"
#include "store/Config.h"
#include "store/Schema.h"
#include "support/HubServer.h"
#include "support/MarketplaceTest.h"
#include "support/OrderDb.h"
#include "support/Widgets.h"
#include "ui/StatusWidgets.h"

namespace dovecart {
namespace {

using Icon = Prompter::Icon;
// Passed as the title of every prompt this test expects, both questions and notices.
const QString kTip = QStringLiteral("提示");
const std::string kShop = "鹿鸣小铺";

class HubApiWay : public test::MarketplaceTest {
 protected:
  // The base set-up runs first; the test stops at once if the hub has no base address, since every
  // later call would have nowhere to go. Setting ApiWay to 1 and ServiceHost to the hub's address
  // points the program's platform calls at the hub.
  void SetUp() override {
    MarketplaceTest::SetUp();
    ASSERT_FALSE(hub_.base().isEmpty()) << "dovecart-hub did not start";
    prog.SetPara(KeyOf(Setting::ApiWay), "1");
    prog.SetPara(KeyOf(Setting::ServiceHost), hub_.base().toStdString());
  }

  // A seller account with the tokens the authorisation page shows the shop for key A.
  void AddSeller() {
    const ApiCredentials pairs = DemoApiCredentials();
    std::string page;
    // Authorises the shop for key A on the simulator; the returned page is kept only to explain a
    // failed authorisation in the assert below.
    const auto tokens = market_->Authorize(kShop, "luming#shop1", pairs.appKeyA, &page);
    AccountRow row;
    row.ntype = 1;
    row.userName = kShop;
    row.password = EncipherAccountPassword(prog.context().store.keys, kShop, std::string("x"));
    row.appkey = pairs.appKeyA;
    row.session = tokens.session;
    row.refreshToken = tokens.refreshToken;
    // An empty session means authorisation failed, and the first 300 characters of the page show
    // why.
    ASSERT_FALSE(row.session.empty()) << page.substr(0, 300);
    SaveAccount(prog.context().db(), row);
    prog.SetPara(KeyOf(Setting::LastSeller), kShop);
  }

  // Clicks a toolbar button and waits up to 60 seconds. The wait ends once every expected prompt
  // has been shown, the process panel is hidden, and neither the trade timer nor the upload timer
  // is running. Only then are the prompter's expectations verified, so a run still in progress is
  // not taken for a finished one.
  void PressAndWait(TfrmMain& w, const char* button) {
    QTest::mouseClick(test::Find<QToolButton>(w, button), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          return prog.prompter.AllShown() && test::Find<QFrame>(w, "_ProcessPanel")->isHidden() &&
                 !test::Of<ApiClient>(w)->TimerTrades.isActive() &&
                 !test::Of<ShippingRun>(w)->TimerUpload.isActive();
        },
        60000));
    prog.prompter.Verify();
  }

  // Returns the platform calls the simulator recorded, in the order its state lists them.
  std::vector<QJsonObject> ApiCalls() {
    std::vector<QJsonObject> calls;
    for (const QJsonValue& v : market_->State()["apiCalls"].toArray())
      calls.push_back(v.toObject());
    return calls;
  }

  // The built dovecart-hub with the simulator's open platform as its gateway.
  test::HubServer hub_{market_->base() + "/openapi/getdata.aspx", 1000};
};

TEST_F(HubApiWay, ShippingAndDownloadGoThroughTheHubExactlyAsSigned) {
  AddSeller();
  // Three paid orders of the shop, with the supplier's courier and tracking number.
  const QString query =
      "orders?side=sold&owner=" + QString::fromUtf8(QUrl::toPercentEncoding(kShop.c_str()));
  // Keeps the first three orders with status 2 from the simulator's sold list for the shop; the
  // assert stops the test if there are fewer.
  std::vector<std::string> paid;
  for (const QJsonValue& v : market_->Control(query).array()) {
    if (v.toObject()["status"].toInt() == 2 && paid.size() < 3)
      paid.push_back(v.toObject()["id"].toString().toStdString());
  }
  ASSERT_EQ(paid.size(), 3u);
  for (std::size_t i = 0; i < paid.size(); ++i) {
    test::OrderSpec o;
    o.sellerNick = kShop;
    o.bizOrderId = paid[i];
    // Gives 08:00:00, 08:01:00 and 08:02:00 of today, so all three orders fall inside the 59-day
    // deal-time range set on the window below.
    o.dealtime = QDate::currentDate().toString("yyyy-MM-dd").toStdString() + " 08:0" +
                 std::to_string(i) + ":00";
    o.logisticsCompany = "中通快递";
    o.logisticsId = "75880000000" + std::to_string(i);
    o.logisticsType = "快递";
    test::InsertOrder(prog.context().db(), Side::Sold, o);
  }

  TfrmMain& w = Open();
  // Ticking all five status boxes with the 59-day range is what makes the later download ask the
  // all-statuses question with this exact range.
  for (int code = 1; code <= 5; ++code) test::StatusBox(w, Side::Sold, code)->setChecked(true);
  test::DealTimeStart(w, Side::Sold)->setDate(QDate::currentDate().addDays(-59));
  test::DealTimeEnd(w, Side::Sold)->setDate(QDate::currentDate());
  // Refreshes the sold list so the model holds the three inserted orders before they are checked.
  test::Of<ListsController>(w)->RefreshData(Side::Sold);
  auto& model =
      *qobject_cast<OrderListModel*>(test::Find<QTableView>(w, "_RzListViewObject")->model());
  ASSERT_EQ(model.rowCount(), 3);
  // With all three rows checked, the shipping run covers 3 orders, the count the first question
  // expects.
  model.setAllChecked(true);

  // Both prompts are expected before the click, and answering yes lets the shipping run start.
  prog.prompter.ExpectAsk(kTip, Icon::Question, "是否开始执行批量发货?  (订单数:3)", true);
  prog.prompter.ExpectInform(kTip, Icon::Information, "完成批量发货，请确认.");
  PressAndWait(w, "_Send");

  // Then the download of the shop's trades (thirty of them: one page).
  market_->Control("faults?api_trades=30");
  const QString from = QDate::currentDate().addDays(-59).toString("yyyy-MM-dd");
  const QString to = QDate::currentDate().toString("yyyy-MM-dd");
  prog.prompter.ExpectAsk(
      kTip, Icon::Question,
      QStringLiteral("勾选了所有订单状态，你是否下载账号的所有状态订单?   (淘宝账号:") +
          QString::fromStdString(kShop) + QStringLiteral(")\r\n\r\n筛选条件:\r\n成交时间:") + from +
          QStringLiteral(" 至 ") + to,
      true);
  prog.prompter.ExpectInform(kTip, Icon::Information, "完成下载,请确认.");
  PressAndWait(w, "_downtrades");

  const auto calls = ApiCalls();
  // Four calls in order: one offline send per shipped order, then the single trades page.
  ASSERT_EQ(calls.size(), 4u);
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const QJsonObject& c = calls[i];
    SCOPED_TRACE(c["method"].toString().toStdString());
    EXPECT_EQ(c["method"].toString(),
              i < 3 ? "taobao.logistics.offline.send" : "taobao.trades.sold.get");
    EXPECT_TRUE(c["signatureOk"].toBool());
    EXPECT_EQ(c["errorCode"].toString(), "");
    EXPECT_FALSE(c["hasCodeId"].toBool()) << "the hub's own lines must not reach the platform";
    EXPECT_FALSE(c["hasVersion"].toBool());
    EXPECT_EQ(c["shop"].toString(), QString::fromStdString(kShop));
    for (const QJsonValue& line : c["lines"].toArray()) {
      EXPECT_FALSE(line.toString().startsWith("codeid=") ||
                   line.toString().startsWith("qxversion="));
    }
  }
  // One shipment per order means the platform accepted every signed send.
  EXPECT_EQ(market_->State()["shipments"].toArray().size(), 3);
  // Thirty rows for the shop rather than 33, so the three orders inserted earlier are counted
  // among the downloaded trades instead of being added to them.
  EXPECT_EQ(std::get<std::int64_t>(prog.context().db().Query(
                "select count(*) from TB_Order_Object where seller_nick=?", {kShop})[0][0]),
            30);

  // The quota panel asks the hub, which counted the four calls.
  ClickLabel* quota = test::Find<ClickLabel>(w, "_PanelFlow");
  QTest::mouseClick(quota, Qt::LeftButton);
  // The hub was started with 1000, the figure given to its server, and counted the four calls
  // above: 1000 - 4 = 996.
  EXPECT_EQ(quota->text(), QStringLiteral("当月淘宝API剩余流量:996"));
  // The simulator must not have served the flow page itself, so the figure shown came from the
  // hub.
  EXPECT_TRUE(market_->Served("/DovecartHub/getflow.asp").empty())
      << "the quota came from the simulator, not the hub";
}

}  // namespace
}  // namespace dovecart
