#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "store/DataStore.h"
#include "support/TestPaths.h"
#include "support/TestStore.h"

namespace dovecart {
namespace {

using test::TempDir;

// Two accounts on each side, each order on a deal time of its own, some without one (they never
// show in a list); the addresses make the rows fill many pages.
void AddOrders(Database& db, int perAccount) {
  Transaction transaction(db);
  for (const char* table : {"TB_Order_Source", "TB_Order_Object"}) {
    const std::string nick = std::string(table) == "TB_Order_Source" ? "nick" : "seller_nick";
    DbPrepared insert = db.Prepared("insert into " + std::string(table) + "(" + nick +
                                    ",trade_status,dealtime,addr) values (?,?,?,?)");
    for (const char* account : {"店铺甲", "店铺乙"}) {
      for (int i = 0; i < perAccount; ++i) {
        char time[32];
        std::snprintf(time, sizeof time, "2026-%02d-%02d %02d:%02d:%02d", 1 + i / 100000 % 12,
                      1 + i / 3600 % 28, i / 60 % 60 % 24, i / 60 % 60, i % 60);
        insert.Execute(
            {std::string(account), std::int64_t{i % 5 + 1},
             i % 97 == 0 ? DbValue() : DbValue(std::string(time)),
             "浙江省杭州市西湖区文三路" + std::to_string(i) + "号" + std::string(80, 'x')});
      }
    }
  }
  transaction.Commit();
}

bool WaitFinished(const CacheWarmUp& warmUp) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!warmUp.Finished() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return warmUp.Finished();
}

// What the lists read at start: an account's orders with a deal time, newest first.
void ReadAsTheListsDo(Database& db) {
  for (const auto& [table, nick] :
       {std::pair{"TB_Order_Source", "nick"}, std::pair{"TB_Order_Object", "seller_nick"}}) {
    for (const char* account : {"店铺甲", "店铺乙"}) {
      DbCursor rows = db.Cursor(std::string("select * from ") + table + " where " + nick +
                                    "=? and dealtime is not null order by dealtime desc",
                                {std::string(account)});
      while (rows.step()) {
      }
    }
  }
}

TEST(CacheWarmUp, TheListsFindTheirPagesAlreadyRead) {
  TempDir dir;
  DataStore store = test::MakeTestDataStore(dir.path());
  AddOrders(*store.db, 3000);
  DataStore reopened = OpenDataStore(dir.str());  // a cold cache
  Database& db = *reopened.db;
  const std::int64_t before = db.CacheUsedBytes();
  reopened.StartWarmUp();
  ASSERT_TRUE(WaitFinished(*reopened.warmUp));
  const std::int64_t warmed = db.CacheUsedBytes();
  ReadAsTheListsDo(db);
  const std::int64_t growth = db.CacheUsedBytes() - warmed;
  EXPECT_GT(warmed - before, 1 << 20);
  EXPECT_LT(growth, (warmed - before) / 20) << "the lists had to read pages the warm-up left";
}

TEST(CacheWarmUp, EndsOnEmptyTablesAndOnAFullCache) {
  TempDir dir;
  {
    DataStore store = test::MakeTestDataStore(dir.path());
    store.StartWarmUp();
    EXPECT_TRUE(WaitFinished(*store.warmUp));
    AddOrders(*store.db, 3000);
  }
  DataStore store = OpenDataStore(dir.str());
  store.db->Execute("PRAGMA cache_size=-512");  // far less than the orders
  store.StartWarmUp();
  EXPECT_TRUE(WaitFinished(*store.warmUp));
}

// The warm-up shares the program's connection: what the program writes meanwhile reaches the file
// at once (another connection sees it), and stopping it, also by closing the store while it reads,
// leaves everything usable.
TEST(CacheWarmUp, ChangesMadeMeanwhileAreCommittedAtOnce) {
  TempDir dir;
  {
    DataStore store = test::MakeTestDataStore(dir.path());
    AddOrders(*store.db, 20000);
  }
  DataStore other = OpenDataStore(dir.str());
  bool overlapped = false;
  for (int attempt = 0; attempt < 5 && !overlapped; ++attempt) {
    DataStore store = OpenDataStore(dir.str());
    store.StartWarmUp();
    const std::string value = "changed " + std::to_string(attempt);
    store.db->Execute("update _parameter set ParaValue=? where NM=90", {value});
    const std::vector<DbRow> seen = other.db->Query("select ParaValue from _parameter where NM=90");
    overlapped = !store.warmUp->Finished();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text(std::size_t{0}), value);
    {
      Transaction transaction(*store.db);
      store.db->Execute("update _parameter set ParaValue='1' where NM=90");
      transaction.Commit();
    }
    if (attempt % 2 == 0) {
      store.StopWarmUp();
      EXPECT_EQ(store.db->Query("select count(*) from TB_Order_Source")[0].text(std::size_t{0}),
                "40000");
    }
  }
  if (!overlapped) GTEST_SKIP() << "the warm-up always ended before the change";
}

}  // namespace
}  // namespace dovecart
