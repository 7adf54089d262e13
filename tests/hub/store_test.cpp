#include <gtest/gtest.h>

#include <thread>

#include "HubSupport.h"
#include "PostgresCluster.h"

namespace hub::test {
namespace {

// The same promises of both stores: an SQLite file, and a database of a real PostgreSQL server.
class CounterStores : public testing::TestWithParam<CounterStoreKind> {
 protected:
  void SetUp() override {
    if (GetParam() == CounterStoreKind::Postgresql)
      conninfo_ = SharedPostgresCluster().NewDatabase();
  }
  // A new connection to the same counters, as a second hub has.
  std::unique_ptr<CounterStore> Open() {
    if (GetParam() == CounterStoreKind::Postgresql) return OpenPostgresCounterStore(conninfo_, 8);
    return OpenSqliteCounterStore((dir_.path() / "c.db").string());
  }
  TempDir dir_;
  std::string conninfo_;
};

INSTANTIATE_TEST_SUITE_P(Both, CounterStores,
                         testing::Values(CounterStoreKind::Sqlite, CounterStoreKind::Postgresql),
                         [](const auto& info) {
                           return info.param == CounterStoreKind::Sqlite ? "Sqlite" : "Postgresql";
                         });

TEST_P(CounterStores, CountEachShopAndMonthApartUpToTheAllowance) {
  auto store = Open();
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(store->TryTake("鹿鸣小铺", "2026-12", 3)) << i;
  EXPECT_FALSE(store->TryTake("鹿鸣小铺", "2026-12", 3));
  EXPECT_EQ(store->Used("鹿鸣小铺", "2026-12"), 3) << "a refused call is not counted";
  // Another shop, another month, a raised allowance: each counts on its own.
  EXPECT_TRUE(store->TryTake("柠檬生活旗舰店", "2026-12", 3));
  EXPECT_TRUE(store->TryTake("鹿鸣小铺", "2027-01", 3));
  EXPECT_TRUE(store->TryTake("鹿鸣小铺", "2026-12", 4));
  EXPECT_EQ(store->Used("鹿鸣小铺", "2026-12"), 4);
  EXPECT_EQ(store->Used("柠檬生活旗舰店", "2026-12"), 1);
  EXPECT_EQ(store->Used("鹿鸣小铺", "2027-01"), 1);
  EXPECT_EQ(store->Used("nobody", "2026-12"), 0);
  // A lowered allowance below what is used refuses, and counts nothing more.
  EXPECT_FALSE(store->TryTake("鹿鸣小铺", "2026-12", 2));
  EXPECT_EQ(store->Used("鹿鸣小铺", "2026-12"), 4);
}

TEST_P(CounterStores, NoAllowanceRefusesAndGivingBackStopsAtZero) {
  auto store = Open();
  EXPECT_FALSE(store->TryTake("a", "2026-12", 0));
  EXPECT_EQ(store->Used("a", "2026-12"), 0) << "a first refused call must not make a row of 1";
  EXPECT_TRUE(store->TryTake("a", "2026-12", 2));
  store->GiveBack("a", "2026-12");
  store->GiveBack("a", "2026-12");
  store->GiveBack("b", "2026-12");
  EXPECT_EQ(store->Used("a", "2026-12"), 0);
  EXPECT_EQ(store->Used("b", "2026-12"), 0);
  EXPECT_TRUE(store->TryTake("a", "2026-12", 1));
}

TEST_P(CounterStores, SurviveReopening) {
  {
    auto store = Open();
    for (int i = 0; i < 5; ++i) store->TryTake("鹿鸣小铺", "2026-12", 100);
  }
  EXPECT_EQ(Open()->Used("鹿鸣小铺", "2026-12"), 5);
}

// Many request threads of two hubs sharing the counters never go past the allowance, and every
// call they were granted is counted.
TEST_P(CounterStores, ConcurrentTakersFromTwoConnectionsNeverPassTheAllowance) {
  auto first = Open();
  auto second = Open();
  constexpr int kThreads = 8, kTries = 150, kAllowance = 700;
  std::atomic<int> granted{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      CounterStore& store = t % 2 ? *first : *second;
      for (int i = 0; i < kTries; ++i)
        if (store.TryTake("鹿鸣小铺", "2026-12", kAllowance)) ++granted;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(granted.load(), kAllowance);
  EXPECT_EQ(first->Used("鹿鸣小铺", "2026-12"), kAllowance);
}

TEST(SqliteCounterStore, IsAWalFile) {
  TempDir dir;
  const std::string path = (dir.path() / "c.db").string();
  OpenSqliteCounterStore(path)->TryTake("鹿鸣小铺", "2026-12", 100);
  // The journal mode is kept in the file: the sqlite3 shell sees it too.
  const std::string mode = ReadFileBytes(path).substr(18, 2);
  EXPECT_EQ(mode, std::string("\x02\x02", 2)) << "file format bytes of a WAL database";
}

TEST(SqliteCounterStore, AnUnusableFileIsReportedAtOpening) {
  TempDir dir;
  WriteFileBytes(dir.path() / "c.db", std::string(4096, 'x'));
  EXPECT_THROW(OpenSqliteCounterStore((dir.path() / "c.db").string()), std::runtime_error);
  EXPECT_THROW(OpenSqliteCounterStore((dir.path() / "gone" / "c.db").string()), std::runtime_error);
}

// A server that is not there is reported at start, and the message leaks no password.
TEST(PostgresCounterStore, AnUnreachableServerIsReportedWithoutItsPassword) {
  TempDir dir;
  const std::string conninfo =
      "host=" + dir.str() + " port=5 dbname=hub user=hub password=s3cr3t-pw connect_timeout=2";
  try {
    OpenPostgresCounterStore(conninfo, 4);
    FAIL() << "opened a store on no server";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("cannot connect"), std::string::npos) << e.what();
    EXPECT_EQ(std::string(e.what()).find("s3cr3t-pw"), std::string::npos) << e.what();
  }
  EXPECT_EQ(WithoutPassword(conninfo).find("s3cr3t-pw"), std::string::npos);
  EXPECT_EQ(WithoutPassword("postgresql://hub:s3cr3t-pw@db.example.com/hub").find("s3cr3t"),
            std::string::npos);
  EXPECT_EQ(CheckPostgresConninfo(conninfo), "");
  EXPECT_NE(CheckPostgresConninfo("host=x nonsense"), "");
}

}  // namespace
}  // namespace hub::test
