// The demo folder: a database made like mkdb makes it, pointed at the running simulator and
// holding its accounts.

#include "Demo.h"
#include "SimSupport.h"
#include "common/Endpoints.h"
#include "crypto/Keys.h"
#include "store/DataStore.h"
#include "store/Schema.h"
#include "store/Settings.h"
#include "support/TestPaths.h"

namespace simtest {
namespace {

class DemoTest : public SimTest {};

TEST_F(DemoTest, DemoFolderPointsAtTheSimulatorAndHoldsItsAccounts) {
  dovecart::test::TempDir dir;
  // Made as mkdb makes a normal build: no credential pairs until the demo folder is prepared.
  dovecart::MakeDataStore(dir.str(), dovecart::ApiCredentials{}, false);
  // Twice: the second run replaces the accounts instead of adding them again.
  marketsim::PrepareDemoFolder(dir.str(), Base(), market());
  marketsim::PrepareDemoFolder(dir.str(), Base(), market());

  auto store = dovecart::OpenDataStore(dir.str());
  auto& db = *store.db;
  auto endpoints = dovecart::LoadEndpoints(db);
  for (const std::string* role :
       {&endpoints.login, &endpoints.personal, &endpoints.portal, &endpoints.trade,
        &endpoints.tmallTrade, &endpoints.tradeArchive, &endpoints.unitBuyerTrade,
        &endpoints.buyerTrade, &endpoints.logistics, &endpoints.oauth, &endpoints.service,
        &endpoints.webHost}) {
    EXPECT_EQ(*role, Base());
  }
  EXPECT_EQ(endpoints.tipsBase, Base() + "/tips/");
  EXPECT_EQ(Get(endpoints.tipsBase.substr(Base().size()) + "DOROVU.asp").status, 200);

  auto rows = db.Query("select * from _Account order by uniqid");
  ASSERT_EQ(rows.size(), market().accounts.size());
  std::string appKey = dovecart::GetParaValue(db, dovecart::para::kAppKeyA);
  EXPECT_EQ(appKey, dovecart::DemoApiCredentials().appKeyA);
  EXPECT_EQ(dovecart::GetParaValue(db, dovecart::para::kAppSecretB),
            dovecart::DemoApiCredentials().appSecretB);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& a = market().accounts[i];
    const auto& row = rows[i];
    SCOPED_TRACE(a.name);
    EXPECT_EQ(row.text("UserName"), a.name);
    EXPECT_EQ(row.integer("ntype"), a.seller ? 1 : 0);
    EXPECT_NE(row.text("Password"), a.password);
    EXPECT_EQ(dovecart::DecipherAccountPassword(store.keys, a.name, row.text("Password")),
              a.password);
    EXPECT_EQ(row.text("appkey"), appKey);
    EXPECT_EQ(row.text("session"),
              a.seller ? marketsim::AccessToken(market(), a.nick(), appKey) : "");
    // The stored password signs in on the simulator.
    EXPECT_NE(
        SignIn(a.name, dovecart::DecipherAccountPassword(store.keys, a.name, row.text("Password"))),
        "");
  }
  EXPECT_EQ(dovecart::GetParaValue(db, dovecart::para::kLastBuyer), "江南采购01");
  EXPECT_EQ(dovecart::GetParaValue(db, dovecart::para::kLastSeller), "鹿鸣小铺");
}

}  // namespace
}  // namespace simtest
