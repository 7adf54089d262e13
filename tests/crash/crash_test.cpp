// Sudden death: an operation of the program runs in a child process (crash_driver) against the
// real SQLCipher file and the simulated marketplace, and is killed with SIGKILL at a random
// moment, many times over on the same database. After every kill the database opens as the
// program opens it, SQLite finds it whole, no order row is half written, an import is there
// whole or not at all, and every shipment the marketplace made is on record.
//
// The kill moments come from a seed, printed; DOVECART_CRASH_SEED repeats a run.

#include <gtest/gtest.h>
#include <signal.h>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTest>
#include <QUrl>
#include <chrono>
#include <cstdint>
#include <functional>
#include <iostream>
#include <random>
#include <set>
#include <string>

#include "accounts/AccountStore.h"
#include "common/Encode64.h"
#include "common/Gbk.h"
#include "common/Side.h"
#include "crypto/Keys.h"
#include "store/Config.h"
#include "store/DataStore.h"
#include "store/Database.h"
#include "store/Settings.h"
#include "support/OrderDb.h"
#include "support/SimulatedMarketplace.h"
#include "support/TestPaths.h"
#include "support/TestStore.h"
#include "ui/Http.h"

namespace dovecart {
namespace {

using test::TempDir;
const std::string kShop = "鹿鸣小铺";
const QString kShopPassword = "luming#shop1";

std::uint32_t Seed() {
  const QByteArray given = qgetenv("DOVECART_CRASH_SEED");
  if (!given.isEmpty()) return static_cast<std::uint32_t>(given.toULongLong());
  return static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count() &
                                    0xFFFFFFFF);
}

std::string Text(const DbValue& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  if (const auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
  return {};
}

// One run of the driver: started, and killed `killAfterMs` after it said "begin" (never, when
// negative). Gives how long the operation ran, or -1 when it was killed or did not get to "end".
struct DriverRun {
  qint64 operationMs = -1;
  bool killed = false;
  QString output;
};

DriverRun RunDriver(const QStringList& args, int killAfterMs) {
  DriverRun run;
  QProcess driver;
  driver.setProcessChannelMode(QProcess::SeparateChannels);
  driver.setStandardErrorFile(QProcess::nullDevice());
  driver.start(QString::fromStdString(CRASH_DRIVER), args);
  if (!driver.waitForStarted(10000)) return run;
  QElapsedTimer sinceBegin;
  bool begun = false;
  QElapsedTimer total;
  total.start();
  while (driver.state() == QProcess::Running && total.elapsed() < 400000) {
    driver.waitForReadyRead(begun ? 5 : 50);
    while (driver.canReadLine()) {
      const QString line = QString::fromUtf8(driver.readLine()).trimmed();
      run.output += line + "\n";
      if (line == "begin") {
        begun = true;
        sinceBegin.start();
      } else if (line == "end") {
        run.operationMs = sinceBegin.elapsed();
      }
    }
    if (begun && killAfterMs >= 0 && sinceBegin.elapsed() >= killAfterMs) {
      // Only a child still running (not yet reaped: nothing reaps it between the check and the
      // kill); a process id of 0 would kill this whole process group.
      const qint64 pid = driver.processId();
      if (driver.state() != QProcess::Running || pid <= 0) break;
      ::kill(static_cast<pid_t>(pid), SIGKILL);
      run.killed = true;
      break;
    }
  }
  if (!driver.waitForFinished(30000)) {
    driver.kill();
    driver.waitForFinished();
  }
  run.output += QString::fromUtf8(driver.readAllStandardOutput());
  if (run.killed) run.operationMs = -1;
  return run;
}

// A shipment the marketplace made is on record when its order is marked shipped, or when the
// shipment journal holds its attempt (written before the order goes out) or its success.
bool ShipmentOnRecord(Database& db, const std::string& order) {
  const auto rows =
      db.Query("select trade_status from TB_Order_Object where bizOrderId=?", {order});
  for (const DbRow& r : rows) {
    if (Text(r[std::size_t{0}]) == "1") return true;
  }
  const auto journal = db.Query(
      "select count(*) from TB_Ship_Journal where bizOrderId=? and outcome in "
      "('attempting','shipped')",
      {order});
  return Text(journal[0][std::size_t{0}]) != "0";
}

// What every operation must leave after a kill.
void CheckAfterKill(const TempDir& folder, test::SimulatedMarketplace& market,
                    const std::function<void(Database&)>& operationCheck) {
  DataStore store;
  ASSERT_NO_THROW(store = OpenDataStore(folder.str() + "/"));
  Database& db = *store.db;
  const auto check = db.Query("PRAGMA integrity_check");
  ASSERT_EQ(check.size(), 1u);
  EXPECT_EQ(Text(check[0][std::size_t{0}]), "ok");
  // A half-written order row: one without its number, kind, status or deal time (every insert
  // of the program sets them all in one statement).
  for (Side side : kBothSides) {
    const auto half = db.Query(std::string("select uniqid from ") + OrderTable(side) +
                               " where bizOrderId is null or bizOrderId='' or doctype is null"
                               " or trade_status is null or dealtime is null");
    EXPECT_TRUE(half.empty()) << half.size() << " half-written rows in " << OrderTable(side);
  }
  // Every shipment the marketplace made is on record.
  for (const QJsonValue& s : market.State()["shipments"].toArray()) {
    const std::string order = s.toObject()["order"].toString().toStdString();
    EXPECT_TRUE(ShipmentOnRecord(db, order))
        << "the marketplace shipped " << order << " but the database does not say so";
  }
  if (operationCheck) operationCheck(db);
}

class CrashKill : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    market_ = new test::SimulatedMarketplace({"--seed", "5", "--days", "4"});
  }
  static void TearDownTestSuite() {
    delete market_;
    market_ = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(market_->base().startsWith("http://127.0.0.1:"));
    market_->Control("reset");
    DataStore store = test::MakeTestDataStore(folder.path());
    Database& db = *store.db;
    const std::string base = market_->base().toStdString();
    for (int key = KeyOf(Setting::LoginHost); key <= KeyOf(Setting::WebHost); ++key) {
      SetParaValue(db, key, base);
    }
    SetParaValue(db, KeyOf(Setting::TipsBase), Encode64(Encode64(base + "/tips/")));
    SetParaValue(db, para::kLastSeller, kShop);
    AccountRow shop;
    shop.ntype = 1;
    shop.userName = kShop;
    shop.password = EncipherAccountPassword(store.keys, kShop, kShopPassword.toStdString());
    SaveAccount(db, shop);
  }

  // One unkilled run first (it must end and tells how long the operation takes), then `kills`
  // runs killed at a random moment within that time, each followed by the checks. `prepare`
  // runs before every run (work for the operation to do again).
  void KillMany(const QStringList& args, int kills,
                const std::function<void(Database&)>& operationCheck = {},
                const std::function<void()>& prepare = {}) {
    const std::uint32_t seed = Seed();
    std::cout << "kill seed " << seed << " (DOVECART_CRASH_SEED repeats it)" << std::endl;
    std::mt19937 random(seed);
    const QStringList full = QStringList{QString::fromStdString(folder.str())} + args;
    if (prepare) prepare();
    const DriverRun first = RunDriver(full, -1);
    ASSERT_GE(first.operationMs, 0) << first.output.toStdString();
    CheckAfterKill(folder, *market_, operationCheck);
    const int window = static_cast<int>(first.operationMs) + 50;
    int killedRuns = 0;
    for (int k = 1; k <= kills && !HasFailure(); ++k) {
      const int at = std::uniform_int_distribution<int>(0, window)(random);
      SCOPED_TRACE("kill " + std::to_string(k) + " at " + std::to_string(at) + " ms");
      if (prepare) prepare();
      const DriverRun run = RunDriver(full, at);
      killedRuns += run.killed;
      CheckAfterKill(folder, *market_, operationCheck);
      if (HasFailure()) std::cout << run.output.toStdString();
    }
    std::cout << killedRuns << " of " << kills
              << " runs killed mid-operation; an unkilled one took " << first.operationMs << " ms"
              << std::endl;
  }

  // Six paid orders of the shop on the sold list, with a courier and tracking number to ship.
  void StoreSixPaidOrders() {
    const QString query =
        "orders?side=sold&owner=" + QString::fromUtf8(QUrl::toPercentEncoding(kShop.c_str()));
    std::vector<std::string> paid;
    for (const QJsonValue& v : market_->Control(query).array()) {
      if (v.toObject()["status"].toInt() == 2)
        paid.push_back(v.toObject()["id"].toString().toStdString());
    }
    ASSERT_GE(paid.size(), 6u);
    {
      DataStore store = OpenDataStore(folder.str() + "/");
      for (std::size_t i = 0; i < 6; ++i) {
        test::OrderSpec o;
        o.sellerNick = kShop;
        o.nick = "买家";
        o.bizOrderId = paid[i];
        o.dealtime = QDate::currentDate().toString("yyyy-MM-dd").toStdString() + " 09:00:0" +
                     std::to_string(i);
        o.logisticsType = "快递";
        o.logisticsCompany = "中通快递";
        o.logisticsId = "7730" + std::to_string(10000000 + i);  // 中通's 12-digit form
        test::InsertOrder(*store.db, Side::Sold, o);
      }
    }
  }

  // Every run ships the same orders afresh: the marketplace forgets its shipments (after the
  // check has compared them with the record) and the rows are paid and waiting again.
  void ShipAgainAndAgain(const QString& operation, int kills) {
    // Unkilled, a run ships all six: the kills below cut a run that works.
    market_->Control("reset");
    const DriverRun whole = RunDriver({QString::fromStdString(folder.str()), operation}, -1);
    ASSERT_GE(whole.operationMs, 0) << whole.output.toStdString();
    ASSERT_EQ(market_->State()["shipments"].toArray().size(), 6) << whole.output.toStdString();
    KillMany({operation}, kills, {}, [this] {
      market_->Control("reset");
      DataStore store = OpenDataStore(folder.str() + "/");
      store.db->Execute("update TB_Order_Object set trade_status=2 where seller_nick=?", {kShop});
      // The journal would otherwise hold the orders back as shipped before.
      store.db->Execute("delete from TB_Ship_Journal");
    });
  }

  static inline test::SimulatedMarketplace* market_ = nullptr;
  TempDir folder;
};

TEST_F(CrashKill, OrderDownload) {
  KillMany({"download"}, 20);
}

TEST_F(CrashKill, CsvImportIsThereWholeOrNotAtAll) {
  constexpr int kLines = 3000;
  std::string csv =
      "\xEF\xBB\xBF订单编号,关联订单,运送方式,物流公司,运单号,地址,收货人,手机,电话\r\n";
  for (int i = 0; i < kLines; ++i) {
    const std::string n = std::to_string(900000 + i);
    csv += "T" + n + ",B" + n + ",快递,中通快递,ZT" + n + ",浙江省杭州市西湖区文三路" + n +
           "号,收货人" + n + ",138" + n + "00,\r\n";
  }
  const std::filesystem::path file = folder.path() / "orders.csv";
  test::WriteFileBytes(file, csv);
  KillMany({"import", QString::fromStdString(file.string())}, 25, [](Database& db) {
    // The first run imported the file; a killed import leaves that set as it was.
    const auto n = db.Query("select count(*) from TB_Order_Object where bizOrderId like 'T9%'");
    EXPECT_EQ(Text(n[0][std::size_t{0}]), std::to_string(kLines));
  });
}

// Kills find the window between the marketplace's accepting the consign form and the update
// of the sold row; the journal's row, written before the form is sent, keeps such an order on
// record.
TEST_F(CrashKill, WebShippingRun) {
  StoreSixPaidOrders();
  ShipAgainAndAgain("ship", 15);
}

// The API way: one signed call an order; the journal's row is written before each call.
TEST_F(CrashKill, ApiShippingRun) {
  {
    DataStore store = OpenDataStore(folder.str() + "/");
    SetParaValue(*store.db, KeyOf(Setting::ApiWay), "1");
    // The shop authorised for the first key: the tokens the marketplace's page shows.
    const std::string appKey = DemoApiCredentials().appKeyA;
    std::string page;
    const auto tokens = market_->Authorize(kShop, kShopPassword.toStdString(), appKey, &page);
    AccountRow shop = LoadAccountList(*store.db, true).at(0);
    shop.appkey = appKey;
    shop.session = tokens.session;
    shop.refreshToken = tokens.refreshToken;
    ASSERT_FALSE(shop.session.empty()) << page.substr(0, 300);
    SaveAccount(*store.db, shop);
  }
  StoreSixPaidOrders();
  ShipAgainAndAgain("ship-api", 12);
}

}  // namespace
}  // namespace dovecart
