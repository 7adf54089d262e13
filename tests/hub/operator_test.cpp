// What the hub gives its operators: /healthz and /metrics for the addresses the configuration
// allows, and a reload that opens the log again and checks the release folder.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <signal.h>

#include <fstream>

#include "HubSupport.h"
#include "PostgresCluster.h"

namespace hub::test {
namespace {

using namespace std::chrono_literals;

std::string StatusLine(const std::string& answer) {
  return answer.substr(0, answer.find("\r\n"));
}

// A GET from a chosen loopback address: the status line and the body.
std::pair<std::string, std::string> GetFrom(int port, const std::string& from,
                                            const std::string& path,
                                            const std::string& headers = "") {
  RawClient client(port, from);
  client.Send("GET " + path + " HTTP/1.1\r\nHost: hub\r\nConnection: close\r\n" + headers + "\r\n");
  const std::string answer = client.Read(5000ms);
  const auto body = answer.find("\r\n\r\n");
  return {StatusLine(answer), body == std::string::npos ? "" : answer.substr(body + 4)};
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The metrics count what the hub did, in the Prometheus text format; they, and the health check,
// answer the configured addresses only (the client a trusted proxy names, not the proxy).
TEST(HubOperator, HealthAndMetricsAnswerTheAllowedAddressesOnly) {
  HubFolder folder;
  TestGateway gateway;
  RunningHub hub(folder.Config(gateway.Address(), 2, "trusted_proxies = 127.0.0.9\n"));
  const int port = PortOf(hub.base());
  ASSERT_TRUE(PostLines(hub.base(), ClientLines("shop")));
  gateway.Answer("<html>maintenance</html>", "text/html");
  ASSERT_TRUE(PostLines(hub.base(), ClientLines("shop")));  // given back
  gateway.Answer("<trades_sold_get_response></trades_sold_get_response>");
  ASSERT_TRUE(PostLines(hub.base(), ClientLines("shop")));
  ASSERT_TRUE(PostLines(hub.base(), ClientLines("shop")));  // spent

  const auto [health, ok] = GetFrom(port, "127.0.0.1", "/healthz");
  EXPECT_EQ(health, "HTTP/1.1 200 OK");
  EXPECT_EQ(ok, "ok\n");
  const auto [status, metrics] = GetFrom(port, "127.0.0.1", "/metrics");
  EXPECT_EQ(status, "HTTP/1.1 200 OK");
  for (const char* line : {
           "# TYPE dovecart_hub_requests_total counter\n",
           "dovecart_hub_requests_total{route=\"api\",outcome=\"forwarded\"} 2\n",
           "dovecart_hub_requests_total{route=\"api\",outcome=\"failed:gateway-not-xml\"} 1\n",
           "dovecart_hub_requests_total{route=\"api\",outcome=\"refused:allowance\"} 1\n",
           "dovecart_hub_requests_total{route=\"healthz\",outcome=\"healthy\"} 1\n",
           "dovecart_hub_calls_refused_total{reason=\"allowance\"} 1\n",
           "dovecart_hub_calls_forwarded_total 3\n",
           "dovecart_hub_calls_given_back_total 1\n",
           "dovecart_hub_calls_in_flight 0\n",
           "# TYPE dovecart_hub_gateway_seconds histogram\n",
           "dovecart_hub_gateway_seconds_bucket{le=\"+Inf\"} 3\n",
           "dovecart_hub_gateway_seconds_count 3\n",
           "# TYPE dovecart_hub_counter_store_seconds histogram\n",
       })
    EXPECT_TRUE(Has(metrics, line)) << line << "\nin\n" << metrics;
  // At least the asking connection (those of the calls may not have been seen closing yet).
  const auto open = metrics.find("\ndovecart_hub_open_connections ");
  ASSERT_NE(open, std::string::npos);
  EXPECT_GE(std::stoi(metrics.substr(open + 31)), 1);

  // Another address, and an outside client named by a trusted proxy: refused, and not counted
  // as health.
  for (const auto& [from, headers] : std::vector<std::pair<std::string, std::string>>{
           {"127.0.0.2", ""}, {"127.0.0.9", "X-Real-IP: 203.0.113.9\r\n"}}) {
    SCOPED_TRACE(from);
    EXPECT_EQ(GetFrom(port, from, "/metrics", headers).first, "HTTP/1.1 403 Forbidden");
    EXPECT_EQ(GetFrom(port, from, "/healthz", headers).first, "HTTP/1.1 403 Forbidden");
  }
  EXPECT_TRUE(Has(GetFrom(port, "127.0.0.1", "/metrics").second,
                  "dovecart_hub_requests_total{route=\"metrics\",outcome=\"refused:operator-"
                  "address\"} 2\n"));

  // A network of operators.
  HubFolder other;
  RunningHub allowing(other.Config(gateway.Address(), 2, "operator_addresses = 127.0.0.0/24\n"));
  EXPECT_EQ(GetFrom(PortOf(allowing.base()), "127.0.0.2", "/metrics").first, "HTTP/1.1 200 OK");
  EXPECT_EQ(GetFrom(PortOf(allowing.base()), "127.0.1.2", "/metrics").first,
            "HTTP/1.1 403 Forbidden");
}

// The health check says 503 when the counter store stalls (its table held by another program)
// or is gone (the server stopped), and answers at once either way.
TEST(HubOperator, HealthSaysWhenTheCounterStoreStallsOrIsGone) {
  PostgresCluster cluster;
  const std::string conninfo = cluster.NewDatabase();
  HubFolder folder;
  TestGateway gateway;
  RunningHub hub(folder.Config(
      gateway.Address(), 2, "counter_store = postgresql\ncounter_postgresql = " + conninfo + "\n"));
  const int port = PortOf(hub.base());
  EXPECT_EQ(GetFrom(port, "127.0.0.1", "/healthz").first, "HTTP/1.1 200 OK");

  PGconn* holder = PQconnectdb(conninfo.c_str());
  PQclear(PQexec(holder, "BEGIN; LOCK TABLE counters IN ACCESS EXCLUSIVE MODE"));
  std::atomic<bool> answered{false};
  std::string stalled;
  std::thread asking([&] {
    stalled = GetFrom(port, "127.0.0.1", "/healthz").first;
    answered = true;
  });
  // The table stays held until the check has answered, or for 10 s.
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (!answered && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(answered) << "the health check waited for the counter store";
  PQclear(PQexec(holder, "ROLLBACK"));
  PQfinish(holder);
  asking.join();
  EXPECT_EQ(stalled, "HTTP/1.1 503 Service Unavailable");
  EXPECT_EQ(GetFrom(port, "127.0.0.1", "/healthz").first, "HTTP/1.1 200 OK");

  cluster.Stop();
  EXPECT_EQ(GetFrom(port, "127.0.0.1", "/healthz").first, "HTTP/1.1 503 Service Unavailable");
  cluster.Start();
  EXPECT_EQ(GetFrom(port, "127.0.0.1", "/healthz").first, "HTTP/1.1 200 OK");
  const std::string log = hub.Log();
  EXPECT_TRUE(Has(log, "outcome=unhealthy:counter-deadline")) << log;
  EXPECT_TRUE(Has(log, "outcome=unhealthy:counter ")) << log;
}

// systemctl reload (SIGHUP): nothing is cached, so the hub opens its log file again (after
// rotation) and checks the release folder, saying what is wrong with it; it goes on serving.
TEST(HubReload, AReloadOpensTheLogAgainAndChecksTheRelease) {
  HubFolder folder;
  TestGateway gateway;
  HubProcess hub(folder.WriteConfig(gateway.Address(), 2));
  ASSERT_FALSE(hub.base().empty());
  httplib::Client client(hub.base());
  ASSERT_TRUE(client.Get("/DOROVU.asp"));
  std::filesystem::rename(folder.path() / "hub.log", folder.path() / "hub.log.1");
  WriteFileBytes(folder.release() / "version.txt", "1.0.0.3\n");  // without its program

  kill(hub.pid(), SIGHUP);
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (!Has(ReadFileBytes(folder.path() / "stdout.txt"), "reload:") &&
         std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(20ms);
  const std::string said = ReadFileBytes(folder.path() / "stdout.txt");
  EXPECT_TRUE(Has(said, "reload: version.txt announces a release but Dovecart.exe is missing"))
      << said;

  const auto tips = client.Get("/DOROVU.asp");
  ASSERT_TRUE(tips);
  EXPECT_EQ(tips->status, 200);
  const std::string rotated = ReadFileBytes(folder.path() / "hub.log.1");
  EXPECT_EQ(std::count(rotated.begin(), rotated.end(), '\n'), 1) << rotated;
  EXPECT_TRUE(Has(ReadFileBytes(folder.path() / "hub.log"), "path=\"/DOROVU.asp\""));
}

}  // namespace
}  // namespace hub::test
