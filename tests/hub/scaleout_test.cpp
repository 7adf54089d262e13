// Several hubs on one PostgreSQL server, as a deployment behind a load balancer runs them.
#include <gtest/gtest.h>

#include "HubSupport.h"
#include "PostgresCluster.h"

namespace hub::test {
namespace {

// Two hub processes share one allowance: a burst of concurrent calls spread over both forwards
// exactly the allowance, and both hubs count every call of the other.
TEST(HubScaleOut, TwoHubsOnOnePostgresqlServerForwardExactlyTheAllowance) {
  const std::string conninfo = SharedPostgresCluster().NewDatabase();
  TestGateway gateway;
  constexpr int kAllowance = 60, kClients = 16, kEach = 10;
  HubFolder first, second;
  const std::string extra =
      "counter_store = postgresql\ncounter_postgresql = " + conninfo + "\nthreads = 16\n";
  HubProcess a(first.WriteConfig(gateway.Address(), kAllowance, extra));
  HubProcess b(second.WriteConfig(gateway.Address(), kAllowance, extra));
  ASSERT_FALSE(a.base().empty()) << ReadFileBytes(first.path() / "stdout.txt");
  ASSERT_FALSE(b.base().empty()) << ReadFileBytes(second.path() / "stdout.txt");

  std::atomic<int> forwarded{0}, refused{0}, failed{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      for (int i = 0; i < kEach; ++i) {
        const auto res = PostLines((c + i) % 2 ? a.base() : b.base(), ClientLines("shop-a"));
        if (!res || res->status != 200)
          ++failed;
        else if (res->body.find("已用完") != std::string::npos)
          ++refused;
        else if (res->body.find("<error_response>") == std::string::npos)
          ++forwarded;
        else
          ++failed;
      }
    });
  }
  for (auto& t : clients) t.join();
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(forwarded.load(), kAllowance);
  EXPECT_EQ(refused.load(), kClients * kEach - kAllowance);
  EXPECT_EQ(gateway.Seen().size(), static_cast<std::size_t>(kAllowance));
  for (const HubProcess* hub : {&a, &b}) {
    httplib::Client client(hub->base());
    EXPECT_EQ(client.Get("/DovecartHub/getflow.asp?codeid=shop-a")->body, "0");
    EXPECT_EQ(client.Get("/DovecartHub/getflow.asp?codeid=shop-b")->body,
              std::to_string(kAllowance));
  }
}

// Forged calls, which the platform refuses slowly, are in flight when the shop's own call comes:
// they hold the last unit of its allowance but will give it back. The shop's call waits for them
// instead of being refused as spent, and the shop gets its whole allowance across two hubs that
// share the counters (an SQLite file, or a PostgreSQL database).
class HubsSharingCounters : public testing::TestWithParam<CounterStoreKind> {};

INSTANTIATE_TEST_SUITE_P(Both, HubsSharingCounters,
                         testing::Values(CounterStoreKind::Sqlite, CounterStoreKind::Postgresql),
                         [](const auto& info) {
                           return info.param == CounterStoreKind::Sqlite ? "Sqlite" : "Postgresql";
                         });

TEST_P(HubsSharingCounters, ForgedCallsInFlightDoNotSpendTheShopsLastCalls) {
  TestGateway gateway;
  gateway.AnswerBy([](const std::string& form) {
    if (form.find("session=forged") != std::string::npos)
      return TestGateway::Reply{
          "<error_response><code>27</code><msg>Invalid session</msg><sub_code>"
          "invalid-sessionkey</sub_code></error_response>",
          "text/xml;charset=UTF-8", 200, std::chrono::milliseconds(400)};
    return TestGateway::Reply{
        "<logistics_offline_send_response><shipping><is_success>true"
        "</is_success></shipping></logistics_offline_send_response>"};
  });
  HubFolder first, second;
  std::string store;
  if (GetParam() == CounterStoreKind::Postgresql)
    store = "counter_store = postgresql\ncounter_postgresql = " +
            SharedPostgresCluster().NewDatabase() + "\n";
  RunningHub a(first.Config(gateway.Address(), 5, store));
  HubConfig otherConfig = second.Config(gateway.Address(), 5, store);
  otherConfig.counterDb = a.config().counterDb;
  RunningHub b(otherConfig);
  const auto forwarded = [](const httplib::Result& res) {
    return res && res->body.find("<logistics_offline_send_response>") != std::string::npos;
  };

  for (int i = 0; i < 4; ++i)
    ASSERT_TRUE(forwarded(PostLines((i % 2 ? a : b).base(), ClientLines("shop"))));
  std::vector<std::thread> forgers;
  for (int i = 0; i < 3; ++i)
    forgers.emplace_back([&, i] {
      // Refused by the platform, or, once the shop's call took the last unit, by the hub.
      const auto res = PostLines((i % 2 ? a : b).base(), ClientLines("shop", "forged"));
      ASSERT_TRUE(res);
      EXPECT_TRUE(res->body.find("<code>27</code>") != std::string::npos ||
                  res->body.find("已用完") != std::string::npos)
          << res->body;
    });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (gateway.Seen().size() < 5 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(gateway.Seen().size(), 5u) << "a forged call in flight";

  const auto last = PostLines(a.base(), ClientLines("shop"));
  EXPECT_TRUE(forwarded(last)) << (last ? last->body : "no answer");
  for (auto& t : forgers) t.join();
  const auto spent = PostLines(b.base(), ClientLines("shop"));
  ASSERT_TRUE(spent);
  EXPECT_NE(spent->body.find("已用完"), std::string::npos) << spent->body;
  for (const RunningHub* hub : {&a, &b}) {
    httplib::Client client(hub->base());
    EXPECT_EQ(client.Get("/DovecartHub/getflow.asp?codeid=shop")->body, "0");
  }
}

// --check reads the PostgreSQL settings without connecting; the password never shows.
TEST(HubScaleOut, TheCheckNamesABadConnectionStringWithoutItsPassword) {
  HubFolder folder;
  const ProgramRun missing = RunHubProgram(
      {"--config", folder.WriteConfig("http://127.0.0.1:9/", 5, "counter_store = postgresql\n"),
       "--check"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.output.find("\"counter_postgresql\" is missing"), std::string::npos)
      << missing.output;
  const ProgramRun bad =
      RunHubProgram({"--config",
                     folder.WriteConfig("http://127.0.0.1:9/", 5,
                                        "counter_store = postgresql\ncounter_postgresql = host=db "
                                        "password=s3cr3t-pw bogus_option=1\n"),
                     "--check"});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_NE(bad.output.find("counter_postgresql does not parse"), std::string::npos) << bad.output;
  EXPECT_EQ(bad.output.find("s3cr3t-pw"), std::string::npos) << bad.output;
  // A server that cannot be reached ends the start with a reason, not the password.
  const ProgramRun unreachable = RunHubProgram(
      {"--config", folder.WriteConfig("http://127.0.0.1:9/", 5,
                                      "counter_store = postgresql\ncounter_postgresql = host=" +
                                          folder.path().string() +
                                          " port=5 password=s3cr3t-pw connect_timeout=2\n")});
  EXPECT_EQ(unreachable.exitCode, 1);
  EXPECT_NE(unreachable.output.find("counter database: cannot connect"), std::string::npos)
      << unreachable.output;
  EXPECT_EQ(unreachable.output.find("s3cr3t-pw"), std::string::npos) << unreachable.output;
}

}  // namespace
}  // namespace hub::test
