#include "support/MarketplaceTest.h"

#include "accounts/AccountStore.h"
#include "crypto/Keys.h"

namespace dovecart::test {

void StoreAccount(TestProgram& program, int ntype, const std::string& name,
                  const std::string& password) {
  AccountRow row;
  row.ntype = ntype;
  row.userName = name;
  row.password = EncipherAccountPassword(program.context().store.keys, name, password);
  SaveAccount(program.context().db(), row);
}

void MarketplaceTest::StartMarketplace(const QStringList& arguments) {
  market_ = new SimulatedMarketplace(arguments);
}

void MarketplaceTest::TearDownTestSuite() {
  delete market_;
  market_ = nullptr;
}

void MarketplaceTest::SetUp() {
  ASSERT_TRUE(market_->base().startsWith("http://127.0.0.1:")) << market_->base().toStdString();
  market_->Control("reset");
  market_->PointAt(prog);
}

TfrmMain& MarketplaceTest::Open() {
  TfrmMain& w = prog.OpenWindow();
  EXPECT_TRUE(prog.WaitForSetup());
  return w;
}

}  // namespace dovecart::test
