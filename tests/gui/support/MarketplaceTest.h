#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <functional>
#include <string>
#include <vector>

#include "support/SimulatedMarketplace.h"
#include "support/TestProgram.h"

namespace dovecart {
class TfrmMain;
}

namespace dovecart::test {

// An account of the simulated marketplace (tools/marketsim/README.md).
struct SimAccount {
  const char* name;
  const char* password;
  int ntype;  // 0 buyer, 1 seller
};
inline constexpr SimAccount kSimBuyer{"江南采购01", "jn@2024buy", 0};
inline constexpr SimAccount kSimOtherBuyer{"tb_hzbuyer88", "Hz88buyer!", 0};
inline constexpr SimAccount kSimSeller{"鹿鸣小铺", "luming#shop1", 1};

// Stores an account as the account dialog does, its password enciphered.
void StoreAccount(TestProgram& program, int ntype, const std::string& name,
                  const std::string& password);

// Window tests against the simulated marketplace: one simulator for the whole suite (a suite
// with other seeded data starts its own with StartMarketplace in its SetUpTestSuite), reset and
// pointed at by a fresh program before every test.
class MarketplaceTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { StartMarketplace({}); }
  static void TearDownTestSuite();
  static void StartMarketplace(const QStringList& arguments);

  void SetUp() override;

  void AddAccount(const SimAccount& account) {
    StoreAccount(prog, account.ntype, account.name, account.password);
  }
  // The window with every feature, once its set-up after start has run.
  TfrmMain& Open();
  // The same with the account stored, chosen on its side and signed in with the side's "登录"
  // (waits until the button reads "注销登录"). `beforeSignIn` runs on the opened window first:
  // shorter pauses of the pages the test drives.
  TfrmMain& OpenSignedIn(const SimAccount& account,
                         const std::function<void(TfrmMain&)>& beforeSignIn = {});
  // The marketplace's orders of a shop that are paid and wait for shipment, in its order.
  static std::vector<QString> PaidOrders(const std::string& shop);

  static inline SimulatedMarketplace* market_ = nullptr;
  TestProgram prog;
};

}  // namespace dovecart::test
