// What the marketplace sees of a shipping run: its requests, one after another, in the order of
// the list, and what each order is shipped with. A web-way run over orders of every kind (own
// courier button, the other-courier drop-down, virtual goods, pages with only the fallback
// button, identification codes) and an API-way run over the same kinds must give exactly that
// sequence, with nothing between, and exactly those shipments.

#include <gtest/gtest.h>

#include <QDate>
#include <QFrame>
#include <QJsonArray>
#include <QJsonObject>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <algorithm>
#include <string>
#include <vector>

#include "accounts/AccountStore.h"
#include "app/MainWindow.h"
#include "couriers/Couriers.h"
#include "crypto/Keys.h"
#include "lists/ListRow.h"
#include "lists/ListsController.h"
#include "lists/OrderListModel.h"
#include "shipping/ConsignPage.h"
#include "shipping/ShippingRun.h"
#include "store/Config.h"
#include "store/Schema.h"
#include "store/Settings.h"
#include "support/MarketplaceTest.h"
#include "support/OrderDb.h"
#include "support/Widgets.h"

namespace dovecart {
namespace {

using Icon = Prompter::Icon;
const QString kTip = QStringLiteral("提示");
const std::string kShop = "鹿鸣小铺";
const std::string kVirtual = "虚拟物品";

struct Request {
  std::string method, path, query;
  bool operator==(const Request&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Request& r) {
  return out << r.method << ' ' << r.path << (r.query.empty() ? "" : "?") << r.query;
}

// One accepted shipment as the marketplace recorded it.
struct Shipment {
  std::string order, code, company, courier, mailNo, identCode, via;
  bool operator==(const Shipment&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Shipment& s) {
  return out << s.order << " code=" << s.code << " company=" << s.company
             << " courier=" << s.courier << " mailNo=" << s.mailNo << " ident=" << s.identCode
             << " via=" << s.via;
}

// A paid order of the shop and how its consign page is written.
struct PaidOrder {
  std::string id;
  bool fallbackOnly = false;
  bool identCode = false;
};

// One sold row of a run.
struct Row {
  PaidOrder order;
  std::string company, tracking, method, identcode;
};

class ShippingOrder : public test::MarketplaceTest {
 protected:
  static void SetUpTestSuite() { StartMarketplace({"--days", "150"}); }

  void SetUp() override {
    MarketplaceTest::SetUp();
    const QString query =
        "orders?side=sold&owner=" + QString::fromUtf8(QUrl::toPercentEncoding(kShop.c_str()));
    for (const QJsonValue& v : market_->Control(query).array()) {
      const QJsonObject o = v.toObject();
      if (o["status"].toInt() != 2) continue;
      paid_.push_back({o["id"].toString().toStdString(),
                       o["consign"].toObject()["fallbackOnly"].toBool(),
                       o["consign"].toObject()["identCode"].toBool()});
    }
  }
  ~ShippingOrder() override { prog.prompter.Verify(); }

  // Twelve rows: each kind of courier on a page with its own submit elements and on one with
  // only the fallback button; identification codes on most rows.
  std::vector<Row> Rows() {
    struct Kind {
      std::string company, tracking, method;
    };
    // Numbers of each courier's form, told apart by the row's two last digits.
    const Kind kinds[] = {{"中通快递", "7700000000", "快递"},
                          {"京东物流", "JDX7700000000", "快递"},  // the drop-down
                          {"", "", kVirtual},
                          {"顺丰速运", "SF77000000000", "快递"},
                          {"德邦快递", "DPK7700000000", "快递"},  // the drop-down
                          {"韵达快递", "43123456789", "快递"}};
    std::vector<PaidOrder> withButtons, fallbackOnly;
    for (const PaidOrder& o : paid_) (o.fallbackOnly ? fallbackOnly : withButtons).push_back(o);
    std::vector<Row> rows;
    if (withButtons.size() < 6 || fallbackOnly.size() < 6) {
      ADD_FAILURE() << "too few paid orders of each page form";
      return rows;
    }
    for (int i = 0; i < 12; ++i) {
      const Kind& k = kinds[i % 6];
      const PaidOrder& o = (i < 6 ? withButtons : fallbackOnly)[static_cast<size_t>(i % 6)];
      const std::string tracking =
          k.tracking.empty() ? "" : k.tracking + (i < 10 ? "0" : "") + std::to_string(i);
      rows.push_back({o, k.company, tracking, k.method, i % 3 != 2 ? "A1;B2;C3" : ""});
    }
    // Codes reach the pages that ask for them, and only those.
    const auto coded = [&](bool pageAsks) {
      return std::any_of(rows.begin(), rows.end(), [&](const Row& r) {
        return !r.identcode.empty() && r.order.identCode == pageAsks;
      });
    };
    EXPECT_TRUE(coded(true) && coded(false)) << "the orders do not cover both page forms";
    return rows;
  }

  // Stores the rows as sold orders of the shop, the first row on top of the list.
  void Store(const std::vector<Row>& rows) {
    int second = static_cast<int>(rows.size());
    for (const Row& r : rows) {
      test::OrderSpec o;
      o.sellerNick = kShop;
      o.nick = "买家";
      o.bizOrderId = r.order.id;
      o.dealtime = QDate::currentDate().toString("yyyy-MM-dd").toStdString() +
                   QString(" 09:00:%1").arg(--second, 2, 10, QChar('0')).toStdString();
      o.logisticsType = r.method;
      o.logisticsCompany = r.company;
      o.logisticsId = r.tracking;
      if (!r.identcode.empty()) o.identcode = r.identcode;
      o.tradeStatus = 2;
      test::InsertOrder(prog.context().db(), Side::Sold, o);
    }
  }

  // What the marketplace must have accepted for a row: the courier's code from the courier
  // table (on the consign page its button, or the drop-down's company for "OTHER"; through the
  // platform the code itself, which the platform files under "其他" for "OTHER"), the tracking
  // number, the identification code where the page asks for one.
  Shipment Expected(const Row& r, const std::string& via) {
    Shipment s{r.order.id, "", "", r.company, r.tracking, "", via};
    if (via == "consign" && r.order.identCode && !r.identcode.empty()) {
      s.identCode = r.identcode;
      std::replace(s.identCode.begin(), s.identCode.end(), ';', ',');
    }
    if (r.method == kVirtual) {
      s.courier.clear();
      s.mailNo.clear();
      return s;
    }
    const CourierCodes codes = LookupCourier(prog.context().db(), r.company);
    const bool other = codes.buttonId == "OTHER";
    if (via == "api") {
      s.code = codes.buttonId;
      if (other) s.courier = "其他";
      return s;
    }
    (other ? s.company : s.code) = other ? codes.companyId : codes.buttonId;
    return s;
  }

  static std::vector<Request> Log() {
    std::vector<Request> log;
    for (const QJsonValue& v : market_->State()["served"].toArray()) {
      log.push_back({v["method"].toString().toStdString(), v["path"].toString().toStdString(),
                     v["query"].toString().toStdString()});
    }
    return log;
  }

  // The tips text is asked for once, a moment after the window shows: not during the run.
  static bool TipsAsked() {
    return QTest::qWaitFor(
        [] {
          for (const Request& r : Log()) {
            if (r.path.ends_with("/DOROVU.asp")) return true;
          }
          return false;
        },
        10000);
  }

  static std::vector<Shipment> Shipments() {
    std::vector<Shipment> out;
    for (const QJsonValue& v : market_->State()["shipments"].toArray()) {
      auto text = [&](const char* name) { return v[name].toString().toStdString(); };
      out.push_back({text("order"), text("code"), text("company"), text("courier"), text("mailNo"),
                     text("identCode"), text("via")});
    }
    return out;
  }

  // Shows every status, checks every row and runs; waits until the run is over.
  void Run(TfrmMain& w, int orders) {
    for (int code = 1; code <= 5; ++code) test::StatusBox(w, Side::Sold, code)->setChecked(true);
    test::Of<ListsController>(w)->RefreshData(Side::Sold);
    auto& model =
        *qobject_cast<OrderListModel*>(test::Find<QTableView>(w, "_RzListViewObject")->model());
    ASSERT_EQ(model.rowCount(), orders);
    model.setAllChecked(true);
    prog.prompter.ExpectAsk(kTip, Icon::Question,
                            QStringLiteral("是否开始执行批量发货?  (订单数:%1)").arg(orders), true);
    prog.prompter.ExpectInform(kTip, Icon::Information, "完成批量发货，请确认.");
    ShippingRun* run = test::Of<ShippingRun>(w);
    QTest::mouseClick(test::Find<QToolButton>(w, "_Send"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          return prog.prompter.AllShown() && test::Find<QFrame>(w, "_ProcessPanel")->isHidden() &&
                 !run->TimerBizOrderSend.isActive() && !run->TimerUpload.isActive();
        },
        300000));
    prog.prompter.Verify();
    for (int r = 0; r < model.rowCount(); ++r) {
      EXPECT_FALSE(model.isChecked(r)) << r;
      EXPECT_EQ(model.text(r, col::kStatus), QStringLiteral("卖家已发货")) << r;
    }
  }

  std::vector<PaidOrder> paid_;
};

// The web way: for each row from the top, the consign page and then its form, nothing else.
TEST_F(ShippingOrder, WebWayRequestsFollowTheListAndSubmitWhatTheRowsSay) {
  const std::vector<Row> rows = Rows();
  ASSERT_EQ(rows.size(), 12u);
  Store(rows);
  AddAccount(test::kSimSeller);
  prog.SetPara(para::kLastSeller, test::kSimSeller.name);
  TfrmMain& w = Open();
  ConsignPage* page = w.findChild<ConsignPage*>("ConsignPage");
  ASSERT_NE(page, nullptr);
  page->LinkPauseMs = page->ResultPauseMs = 30;
  QToolButton* login = test::Find<QToolButton>(w, "_LoginObject");
  QTest::mouseClick(login, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return login->text() == "注销登录"; }, 90000));
  ASSERT_TRUE(TipsAsked());
  const std::size_t before = Log().size();
  Run(w, static_cast<int>(rows.size()));

  std::vector<Request> expected;
  std::vector<Shipment> shipments;
  for (const Row& r : rows) {
    expected.push_back({"GET", "/user/consign.htm", "trade_id=" + r.order.id});
    expected.push_back({"POST", "/user/consign.htm", ""});
    shipments.push_back(Expected(r, "consign"));
  }
  const std::vector<Request> log = Log();
  ASSERT_GE(log.size(), before);
  EXPECT_EQ(std::vector<Request>(log.begin() + static_cast<std::ptrdiff_t>(before), log.end()),
            expected);
  EXPECT_EQ(Shipments(), shipments);
}

// The API way: one signed call per row from the top, then the quota once; each call carries the
// row's lines and no others.
TEST_F(ShippingOrder, ApiWayCallsFollowTheListAndCarryWhatTheRowsSay) {
  const std::vector<Row> rows = Rows();
  ASSERT_EQ(rows.size(), 12u);
  Store(rows);
  prog.SetPara(KeyOf(Setting::ApiWay), "1");
  const ApiCredentials pairs = DemoApiCredentials();
  std::string authorisation;
  const auto tokens = market_->Authorize(kShop, "luming#shop1", pairs.appKeyA, &authorisation);
  ASSERT_FALSE(tokens.session.empty()) << authorisation.substr(0, 300);
  AccountRow account;
  account.ntype = 1;
  account.userName = kShop;
  account.password = EncipherAccountPassword(prog.context().store.keys, kShop, std::string("x"));
  account.appkey = pairs.appKeyA;
  account.session = tokens.session;
  account.refreshToken = tokens.refreshToken;
  SaveAccount(prog.context().db(), account);
  prog.SetPara(para::kLastSeller, kShop);
  TfrmMain& w = Open();
  ASSERT_TRUE(TipsAsked());

  const std::size_t before = Log().size();
  Run(w, static_cast<int>(rows.size()));

  std::vector<Request> expected;
  std::vector<Shipment> shipments;
  for (const Row& r : rows) {
    expected.push_back({"POST", "/openapi/getdata.aspx", ""});
    shipments.push_back(Expected(r, "api"));
  }
  const std::vector<Request> log = Log();
  ASSERT_GE(log.size(), before + 1);
  // The quota is asked for once, at the end; its query names the shop.
  EXPECT_EQ(log.back().path, "/DovecartHub/getflow.asp");
  EXPECT_EQ(std::vector<Request>(log.begin() + static_cast<std::ptrdiff_t>(before), log.end() - 1),
            expected);
  EXPECT_EQ(Shipments(), shipments);

  // Each call's lines, with the time and the signature left out (the signature is checked).
  const QJsonArray calls = market_->State()["apiCalls"].toArray();
  ASSERT_EQ(calls.size(), static_cast<qsizetype>(rows.size()));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& r = rows[i];
    const QJsonObject call = calls[static_cast<qsizetype>(i)].toObject();
    SCOPED_TRACE(r.order.id);
    EXPECT_TRUE(call["signatureOk"].toBool());
    std::vector<std::string> lines;
    for (const QJsonValue& v : call["lines"].toArray()) {
      std::string line = v.toString().toStdString();
      for (const char* masked : {"timestamp=", "sign=", "codeid="}) {
        if (line.starts_with(masked)) line = std::string(masked) + "*";
      }
      lines.push_back(line);
    }
    const Shipment s = Expected(r, "api");
    std::vector<std::string> want;
    if (r.method == kVirtual) {
      want = {"app_key=" + pairs.appKeyA,
              "format=xml",
              "method=taobao.logistics.dummy.send",
              "session=" + tokens.session,
              "sign_method=md5",
              "tid=" + r.order.id,
              "timestamp=*",
              "v=2.0"};
    } else {
      want = {"app_key=" + pairs.appKeyA,
              "company_code=" + s.code,
              "format=xml",
              "method=taobao.logistics.offline.send",
              "out_sid=" + r.tracking,
              "session=" + tokens.session,
              "sign_method=md5",
              "tid=" + r.order.id,
              "timestamp=*",
              "v=2.0"};
    }
    want.insert(want.end(), {"sign=*", "codeid=*", "qxversion=" + prog.context().versionText});
    EXPECT_EQ(lines, want);
  }
}

}  // namespace
}  // namespace dovecart
