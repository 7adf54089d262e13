#include <gtest/gtest.h>

#include <libpq-fe.h>
#include <sqlite3.h>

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
  std::unique_ptr<CounterStore> Open(int inFlightMs = 10000) {
    if (GetParam() == CounterStoreKind::Postgresql)
      return OpenPostgresCounterStore(conninfo_, 8, 3000, inFlightMs);
    return OpenSqliteCounterStore((dir_.path() / "c.db").string(), 5000, inFlightMs);
  }
  // The counters table as an earlier hub made it, holding one row.
  void MakeEarlierTable(const std::string& shop, const std::string& month, int used) {
    const std::string make =
        "CREATE TABLE counters (shop TEXT NOT NULL, month TEXT NOT NULL, used BIGINT NOT NULL, "
        "PRIMARY KEY (shop, month)); INSERT INTO counters VALUES ('" +
        shop + "', '" + month + "', " + std::to_string(used) + ")";
    if (GetParam() == CounterStoreKind::Postgresql) {
      PGconn* c = PQconnectdb(conninfo_.c_str());
      PGresult* r = PQexec(c, make.c_str());
      EXPECT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << PQerrorMessage(c);
      PQclear(r);
      PQfinish(c);
      return;
    }
    sqlite3* db = nullptr;
    sqlite3_open((dir_.path() / "c.db").c_str(), &db);
    EXPECT_EQ(sqlite3_exec(db, make.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  TempDir dir_;
  std::string conninfo_;
};

INSTANTIATE_TEST_SUITE_P(Both, CounterStores,
                         testing::Values(CounterStoreKind::Sqlite, CounterStoreKind::Postgresql),
                         [](const auto& info) {
                           return info.param == CounterStoreKind::Sqlite ? "Sqlite" : "Postgresql";
                         });

// One call as the platform carried it out: taken, then settled as kept.
Take Charge(CounterStore& store, const std::string& shop, const std::string& month,
            long long allowance) {
  const Take take = store.TryTake(shop, month, allowance);
  if (take == Take::Taken) store.Settle(shop, month, true);
  return take;
}

TEST_P(CounterStores, CountEachShopAndMonthApartUpToTheAllowance) {
  auto store = Open();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Charge(*store, "鹿鸣小铺", "2026-12", 3), Take::Taken) << i;
  EXPECT_EQ(Charge(*store, "鹿鸣小铺", "2026-12", 3), Take::Spent);
  EXPECT_EQ(store->Used("鹿鸣小铺", "2026-12"), 3) << "a refused call is not counted";
  // Another shop, another month, a raised allowance: each counts on its own.
  EXPECT_EQ(Charge(*store, "柠檬生活旗舰店", "2026-12", 3), Take::Taken);
  EXPECT_EQ(Charge(*store, "鹿鸣小铺", "2027-01", 3), Take::Taken);
  EXPECT_EQ(Charge(*store, "鹿鸣小铺", "2026-12", 4), Take::Taken);
  EXPECT_EQ(store->Used("鹿鸣小铺", "2026-12"), 4);
  EXPECT_EQ(store->Used("柠檬生活旗舰店", "2026-12"), 1);
  EXPECT_EQ(store->Used("鹿鸣小铺", "2027-01"), 1);
  EXPECT_EQ(store->Used("nobody", "2026-12"), 0);
  // A lowered allowance below what is used refuses, and counts nothing more.
  EXPECT_EQ(Charge(*store, "鹿鸣小铺", "2026-12", 2), Take::Spent);
  EXPECT_EQ(store->Used("鹿鸣小铺", "2026-12"), 4);
}

TEST_P(CounterStores, NoAllowanceRefusesAndGivingBackStopsAtZero) {
  auto store = Open();
  EXPECT_EQ(store->TryTake("a", "2026-12", 0), Take::Spent);
  EXPECT_EQ(store->Used("a", "2026-12"), 0) << "a first refused call must not make a row of 1";
  EXPECT_EQ(store->TryTake("a", "2026-12", 2), Take::Taken);
  store->Settle("a", "2026-12", false);
  store->Settle("a", "2026-12", false);
  store->Settle("b", "2026-12", false);
  EXPECT_EQ(store->Used("a", "2026-12"), 0);
  EXPECT_EQ(store->Used("b", "2026-12"), 0);
  EXPECT_EQ(store->TryTake("a", "2026-12", 1), Take::Taken);
}

// A call in flight holds its unit, but the allowance is spent only when answered calls spent
// it: while a call that may be given back is in flight, the next one is told to wait, and it
// gets the unit the other gives back.
TEST_P(CounterStores, CallsInFlightHoldTheAllowanceUntilTheySettle) {
  auto store = Open();
  auto other = Open();  // a second hub
  EXPECT_EQ(store->TryTake("a", "2026-12", 2), Take::Taken);
  EXPECT_EQ(other->TryTake("a", "2026-12", 2), Take::Taken);
  EXPECT_EQ(store->TryTake("a", "2026-12", 2), Take::InFlight);
  EXPECT_EQ(store->Used("a", "2026-12"), 2);
  other->Settle("a", "2026-12", false);
  EXPECT_EQ(store->TryTake("a", "2026-12", 2), Take::Taken);
  EXPECT_EQ(other->TryTake("a", "2026-12", 2), Take::InFlight);
  store->Settle("a", "2026-12", true);
  EXPECT_EQ(other->TryTake("a", "2026-12", 2), Take::InFlight) << "one call is still in flight";
  store->Settle("a", "2026-12", true);
  EXPECT_EQ(other->TryTake("a", "2026-12", 2), Take::Spent);
  EXPECT_EQ(store->Used("a", "2026-12"), 2);
}

// A hub that went away with a call in flight never settles it: past the in-flight time the call
// stays counted (the platform may have carried it out) and the allowance is spent.
TEST_P(CounterStores, ACallInFlightOfAHubThatWentAwayStaysCounted) {
  Open(300)->TryTake("a", "2026-12", 1);
  auto store = Open(300);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  Take take = store->TryTake("a", "2026-12", 1);
  while (take == Take::InFlight && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    take = store->TryTake("a", "2026-12", 1);
  }
  EXPECT_EQ(take, Take::Spent);
  EXPECT_EQ(store->Used("a", "2026-12"), 1);
  // A unit given back later by the hub that counted it is free again.
  store->Settle("a", "2026-12", false);
  EXPECT_EQ(store->TryTake("a", "2026-12", 1), Take::Taken);
}

// The counters of an earlier hub's table stay when the table gains the calls in flight.
TEST_P(CounterStores, AnEarlierTableKeepsItsCounts) {
  MakeEarlierTable("鹿鸣小铺", "2026-12", 3);
  auto store = Open();
  EXPECT_EQ(store->Used("鹿鸣小铺", "2026-12"), 3);
  EXPECT_EQ(store->TryTake("鹿鸣小铺", "2026-12", 4), Take::Taken);
  EXPECT_EQ(store->TryTake("鹿鸣小铺", "2026-12", 4), Take::InFlight);
  store->Settle("鹿鸣小铺", "2026-12", true);
  EXPECT_EQ(Open()->TryTake("鹿鸣小铺", "2026-12", 4), Take::Spent);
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
        if (Charge(store, "鹿鸣小铺", "2026-12", kAllowance) == Take::Taken) ++granted;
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
