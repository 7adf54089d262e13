/*
 * Support for window tests against the simulated marketplace. One simulator for the whole suite is
 * held in a static pointer; SetUp resets it and points each test's fresh program at it. Helpers
 * store accounts, open the main window, sign in on one side, and read paid orders back through the
 * simulator's control path. StartMarketplace must have run before SetUp, because SetUp
 * dereferences market_.
 */
#include "support/MarketplaceTest.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include "accounts/AccountStore.h"
#include "app/MainWindow.h"
#include "crypto/Keys.h"
#include "store/Settings.h"
#include "support/Widgets.h"

namespace dovecart::test {

void StoreAccount(TestProgram& program, int ntype, const std::string& name,
                  const std::string& password) {
  AccountRow row;
  row.ntype = ntype;
  row.userName = name;
  // The password is enciphered with the store's keys and the account name, so the row reads back
  // like one the account dialog wrote.
  row.password = EncipherAccountPassword(program.context().store.keys, name, password);
  SaveAccount(program.context().db(), row);
}

void MarketplaceTest::StartMarketplace(const QStringList& arguments) {
  market_ = new SimulatedMarketplace(arguments);
}

void MarketplaceTest::TearDownTestSuite() {
  // Deleting the simulator stops its process, and clearing the pointer leaves no stale simulator
  // for a later suite.
  delete market_;
  market_ = nullptr;
}

void MarketplaceTest::SetUp() {
  // A simulator that did not start has an empty base(), and this stops the test before any request
  // is sent to it.
  ASSERT_TRUE(market_->base().startsWith("http://127.0.0.1:")) << market_->base().toStdString();
  market_->Control("reset");
  market_->PointAt(prog);
}

TfrmMain& MarketplaceTest::Open() {
  TfrmMain& w = prog.OpenWindow();
  EXPECT_TRUE(prog.WaitForSetup());
  return w;
}

TfrmMain& MarketplaceTest::OpenSignedIn(const SimAccount& account,
                                        const std::function<void(TfrmMain&)>& beforeSignIn) {
  AddAccount(account);
  // ntype 0 is the buyer side, so the last-buyer setting gets the name; a seller name goes into
  // the last-seller setting.
  prog.SetPara(account.ntype == 0 ? para::kLastBuyer : para::kLastSeller, account.name);
  TfrmMain& w = Open();
  if (beforeSignIn) beforeSignIn(w);
  QToolButton* login = Find<QToolButton>(w, account.ntype == 0 ? "_LoginSource" : "_LoginObject");
  QTest::mouseClick(login, Qt::LeftButton);
  // Signing in goes through the real browser and the simulator's pages, so the wait allows up to
  // 90 seconds.
  EXPECT_TRUE(QTest::qWaitFor([&] { return login->text() == "注销登录"; }, 90000));
  return w;
}

std::vector<QString> MarketplaceTest::PaidOrders(const std::string& shop) {
  const QString query =
      "orders?side=sold&owner=" + QString::fromUtf8(QUrl::toPercentEncoding(shop.c_str()));
  std::vector<QString> paid;
  for (const QJsonValue& v : market_->Control(query).array()) {
    // Status 2 is the paid state waiting for shipment; ids are kept in the order the simulator
    // lists them.
    if (v.toObject()["status"].toInt() == 2) paid.push_back(v.toObject()["id"].toString());
  }
  return paid;
}

}  // namespace dovecart::test
