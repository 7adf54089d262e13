/*
 * Sets up a demo program folder's database so the client reaches the simulator, with endpoint
 * settings, demo credential pairs, the market's accounts and the remembered buyer and seller. All
 * writes go through the opened store's one database handle, and passwords are enciphered with that
 * store's keys.
 */
#include "Demo.h"

#include "common/Encode64.h"
#include "crypto/Keys.h"
#include "store/DataStore.h"
#include "store/Schema.h"
#include "store/Settings.h"

namespace marketsim {

void PrepareDemoFolder(const std::string& folder, const std::string& baseUrl,
                       const Market& market) {
  using namespace dovecart;
  DataStore store = OpenDataStore(folder);
  Database& db = *store.db;
  // Thirteen consecutive settings get the plain base address. The write after the loop then
  // replaces the twelfth, so the loop must run first.
  for (int key = para::kEndpointFirst; key <= para::kEndpointFirst + 12; ++key) {
    SetParaValue(db, key, baseUrl);
  }
  SetParaValue(db, para::kEndpointFirst + 11, Encode64(Encode64(baseUrl + "/tips/")));
  // The demo credential pairs, which the simulator's open platform knows; a delivered database
  // holds none.
  const ApiCredentials demo = DemoApiCredentials();
  SetParaValue(db, para::kAppKeyA, demo.appKeyA);
  SetParaValue(db, para::kAppSecretA, demo.appSecretA);
  SetParaValue(db, para::kAppKeyB, demo.appKeyB);
  SetParaValue(db, para::kAppSecretB, demo.appSecretB);
  std::string appKey = demo.appKeyA;

  std::string firstBuyer, firstSeller;
  for (const Account& a : market.accounts) {
    std::int64_t type = a.seller ? 1 : 0;
    // Deleting by name and type before inserting is what keeps a rerun from duplicating rows.
    db.Execute("delete from _Account where UserName=? and ntype=?", {a.name, type});
    std::string session = a.seller ? AccessToken(market, a.nick(), appKey) : std::string();
    std::string refresh = a.seller ? RefreshToken(market, a.nick(), appKey) : std::string();
    db.Execute(
        "insert into _Account(ntype,UserName,Password,session,refresh_token,appkey,remark) "
        "select ?,?,?,?,?,?,?",
        {type, a.name, EncipherAccountPassword(store.keys, a.name, a.password), session, refresh,
         appKey, std::string("模拟市场演示账号")});
    // Market order decides which account is first of each kind. Either name stays empty if the
    // market has no account of that kind.
    std::string& first = a.seller ? firstSeller : firstBuyer;
    if (first.empty()) first = a.name;
  }
  SetParaValue(db, para::kLastBuyer, firstBuyer);
  SetParaValue(db, para::kLastSeller, firstSeller);
}

}  // namespace marketsim
