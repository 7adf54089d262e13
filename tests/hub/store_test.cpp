#include <gtest/gtest.h>

#include <thread>

#include "HubSupport.h"

namespace hub::test {
namespace {

TEST(CounterStore, CountsEachShopAndMonthApartUpToTheAllowance) {
  TempDir dir;
  auto store = OpenSqliteCounterStore((dir.path() / "c.db").string());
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

TEST(CounterStore, NoAllowanceRefusesAndGivingBackStopsAtZero) {
  TempDir dir;
  auto store = OpenSqliteCounterStore((dir.path() / "c.db").string());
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

TEST(CounterStore, SurvivesReopeningAndIsAWalFile) {
  TempDir dir;
  const std::string path = (dir.path() / "c.db").string();
  {
    auto store = OpenSqliteCounterStore(path);
    for (int i = 0; i < 5; ++i) store->TryTake("鹿鸣小铺", "2026-12", 100);
  }
  auto reopened = OpenSqliteCounterStore(path);
  EXPECT_EQ(reopened->Used("鹿鸣小铺", "2026-12"), 5);
  // The journal mode is kept in the file: the sqlite3 shell sees it too.
  const std::string mode = ReadFileBytes(path).substr(18, 2);
  EXPECT_EQ(mode, std::string("\x02\x02", 2)) << "file format bytes of a WAL database";
}

// Many request threads of two hubs sharing the file never go past the allowance, and every
// call they were granted is counted.
TEST(CounterStore, ConcurrentTakersFromTwoConnectionsNeverPassTheAllowance) {
  TempDir dir;
  const std::string path = (dir.path() / "c.db").string();
  auto first = OpenSqliteCounterStore(path);
  auto second = OpenSqliteCounterStore(path);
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

TEST(CounterStore, AnUnusableFileIsReportedAtOpening) {
  TempDir dir;
  WriteFileBytes(dir.path() / "c.db", std::string(4096, 'x'));
  EXPECT_THROW(OpenSqliteCounterStore((dir.path() / "c.db").string()), std::runtime_error);
  EXPECT_THROW(OpenSqliteCounterStore((dir.path() / "gone" / "c.db").string()), std::runtime_error);
}

}  // namespace
}  // namespace hub::test
