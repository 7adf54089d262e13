// The hub against hostile clients: real hub processes on loopback, bare sockets for what no
// ordinary client sends. Small limits in the configuration keep each test within a few seconds.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

#include "ClientAddress.h"
#include "HubSupport.h"

namespace hub::test {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> LogLines(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class HubUnderAttack : public testing::Test {
 protected:
  // A hub process with a one-second request deadline and `extra` configuration lines.
  std::unique_ptr<HubProcess> Start(const std::string& extra = "") {
    auto hub = std::make_unique<HubProcess>(
        folder.WriteConfig(gateway.Address(), 100, "request_timeout_ms = 1000\n" + extra));
    EXPECT_FALSE(hub->base().empty()) << ReadFileBytes(folder.path() / "stdout.txt");
    return hub;
  }
  std::vector<std::string> Log() { return LogLines(folder.path() / "hub.log"); }

  HubFolder folder;
  TestGateway gateway;
};

// The first line of what came back, "HTTP/1.1 413 Payload Too Large".
std::string StatusLine(const std::string& answer) {
  return answer.substr(0, answer.find("\r\n"));
}

// A body or header stream without end is cut off just past its limit: the refusal comes while
// the client is still sending, and the hub's memory does not grow with what was sent.
TEST_F(HubUnderAttack, EndlessBodiesAndHeadersAreCutOffAndMemoryStaysFlat) {
  const auto hub = Start();
  const struct {
    const char* what;
    std::string head;
    std::string piece;  // sent again and again
    const char* status;
  } cases[] = {
      {"chunked body",
       "POST /openapi/getdata.aspx HTTP/1.1\r\nHost: hub\r\nTransfer-Encoding: chunked\r\n"
       "Content-Type: application/x-www-form-urlencoded\r\n\r\n",
       "4000\r\n" + std::string(0x4000, 'a') + "\r\n", "HTTP/1.1 413"},
      {"declared length of 300 MiB",
       "POST /openapi/getdata.aspx HTTP/1.1\r\nHost: hub\r\nContent-Length: 314572800\r\n\r\n",
       std::string(0x4000, 'a'), "HTTP/1.1 413"},
      {"header lines without end", "GET /DovecartHub/getflow.asp?codeid=a HTTP/1.1\r\n",
       "X-Filler: " + std::string(1000, 'b') + "\r\n", "HTTP/1.1 431"},
  };
  const long before = ResidentKiB(hub->pid());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RawClient client(PortOf(hub->base()));
    ASSERT_TRUE(client.Send(c.head));
    std::size_t sent = 0;
    std::string answer;
    while (sent < (64u << 20) && answer.empty()) {
      if (!client.Send(c.piece)) break;
      sent += c.piece.size();
      answer = client.Read(0ms);
    }
    answer += client.Read(1000ms);
    EXPECT_EQ(StatusLine(answer).substr(0, 12), c.status) << answer.substr(0, 200);
    EXPECT_LT(sent, 16u << 20) << "the hub went on reading";
    EXPECT_TRUE(client.Closed(2000ms));
  }
  const long after = ResidentKiB(hub->pid());
  EXPECT_LT(after - before, 20 * 1024) << before << " KiB before, " << after << " KiB after";
  EXPECT_TRUE(gateway.Seen().empty());
}

// Requests refused before any handler: each is answered with its status and an error answer
// that says it went nowhere, and leaves one log line with the client's address.
TEST_F(HubUnderAttack, RequestsRefusedByTheServerEachLeaveALogLine) {
  const auto hub = Start();
  std::string gzipBody(2000, '\x1f');
  const struct {
    const char* what;
    std::string request;
    const char* status;
    const char* outcome;
  } cases[] = {
      {"compressed body (a gzip bomb unpacks to 1000 times its size)",
       "POST /openapi/getdata.aspx HTTP/1.1\r\nHost: hub\r\nContent-Encoding: gzip\r\n"
       "Content-Length: 2000\r\n\r\n" +
           gzipBody,
       "HTTP/1.1 415", "refused:content-encoding"},
      {"17 KB of headers",
       "GET /DOROVU.asp HTTP/1.1\r\nHost: hub\r\nX-Filler: " + std::string(17 * 1024, 'c') +
           "\r\n\r\n",
       "HTTP/1.1 431", "refused:headers-too-large"},
      {"a body one byte past 64 KB",
       "POST /openapi/getdata.aspx HTTP/1.1\r\nHost: hub\r\nContent-Length: 65537\r\n\r\n" +
           std::string(65537, 'd'),
       "HTTP/1.1 413", "refused:body-too-large"},
      {"a line break inside the path", "GET /DOROVU\r.asp HTTP/1.1\r\nHost: hub\r\n\r\n",
       "HTTP/1.1 400", "refused:bad-request"},
      {"a request that stops half-way", "GET /DOROVU.asp HTTP/1.1\r\nHost: hub\r\n", "HTTP/1.1 408",
       "refused:deadline"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RawClient client(PortOf(hub->base()));
    client.Send(c.request);
    const std::string answer = client.Read(2000ms);
    EXPECT_EQ(StatusLine(answer).substr(0, 12), c.status) << answer.substr(0, 200);
    EXPECT_NE(answer.find("\r\n\r\n<?xml version=\"1.0\" encoding=\"utf-8\" ?><error_response>"
                          "<code>hub.not-forwarded</code><msg>"),
              std::string::npos)
        << answer;
  }
  const auto lines = Log();
  ASSERT_EQ(lines.size(), std::size(cases));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_NE(lines[i].find("client=127.0.0.1 "), std::string::npos) << lines[i];
    EXPECT_NE(lines[i].find(std::string("outcome=") + cases[i].outcome), std::string::npos)
        << lines[i];
    EXPECT_NE(lines[i].find(std::string("status=") + (cases[i].status + 9)), std::string::npos)
        << lines[i];
  }
  EXPECT_TRUE(gateway.Seen().empty());
}

// A path with controls of the second set, direction marks and bytes that are no UTF-8 reaches the
// log only escaped: a terminal that shows the log acts on none of them.
TEST_F(HubUnderAttack, APathsControlCharactersReachTheLogEscaped) {
  const auto hub = Start();
  RawClient client(PortOf(hub->base()));
  client.Send(
      "GET /x\xc2\x9b"
      "31m\xe2\x80\xae\xff\xc2\x85/DOROVU.asp HTTP/1.1\r\nHost: hub\r\n"
      "Connection: close\r\n\r\n");
  EXPECT_EQ(StatusLine(client.Read(2000ms)).substr(0, 12), "HTTP/1.1 200");
  const auto lines = Log();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("path=\"/x\\xc2\\x9b31m\\xe2\\x80\\xae\\xff\\xc2\\x85/DOROVU.asp\""),
            std::string::npos)
      << lines[0];
  for (const char* raw : {"\xc2\x9b", "\xe2\x80\xae", "\xff", "\xc2\x85"})
    EXPECT_EQ(lines[0].find(raw), std::string::npos) << lines[0];
}

// Sixteen clients that send a header line now and then, more than the hub has threads: ordinary
// requests are answered at once meanwhile, and each slow one is cut off at the deadline.
TEST_F(HubUnderAttack, SlowClientsNeitherHoldUpOthersNorOutliveTheDeadline) {
  const auto hub = Start("threads = 2\nconnections_per_address = 4\n");
  const int port = PortOf(hub->base());
  std::vector<std::unique_ptr<RawClient>> slow;
  for (int i = 0; i < 16; ++i) {
    slow.push_back(std::make_unique<RawClient>(port, "127.0.0." + std::to_string(10 + i / 4)));
    ASSERT_TRUE(slow.back()->connected());
    slow.back()->Send("GET /DOROVU.asp HTTP/1.1\r\n");
  }
  std::atomic<bool> done{false};
  std::thread dripping([&] {
    for (int n = 0; !done && n < 40; ++n) {
      for (auto& c : slow) c->Send("X-Slow: " + std::to_string(n) + "\r\n");
      std::this_thread::sleep_for(100ms);
    }
  });
  httplib::Client honest(hub->base());
  honest.set_read_timeout(2s);
  for (int i = 0; i < 10; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const auto res = honest.Get("/DovecartHub/getflow.asp?codeid=shop");
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->body, "100");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 300ms);
  }
  // Every slow client is answered 408 and closed at its one-second deadline.
  for (auto& c : slow) {
    const std::string answer = c->Read(2000ms);
    EXPECT_EQ(StatusLine(answer).substr(0, 12), "HTTP/1.1 408") << answer.substr(0, 100);
  }
  done = true;
  dripping.join();
}

// One address gets its share of connections and of requests a second; another address is
// served meanwhile.
TEST_F(HubUnderAttack, OneAddressIsCappedInConnectionsAndRequestRate) {
  const auto hub = Start("connections_per_address = 4\naddress_rate = 5\naddress_burst = 5\n");
  const int port = PortOf(hub->base());
  const std::string get = "GET /DovecartHub/getflow.asp?codeid=shop HTTP/1.1\r\nHost: hub\r\n";

  std::vector<std::unique_ptr<RawClient>> held;
  for (int i = 0; i < 4; ++i) {
    held.push_back(std::make_unique<RawClient>(port, "127.0.0.5"));
    held.back()->Send(get);  // unfinished: the connection stays open until the deadline
  }
  RawClient fifth(port, "127.0.0.5");
  EXPECT_EQ(StatusLine(fifth.Read(1000ms)).substr(0, 12), "HTTP/1.1 503");
  RawClient other(port, "127.0.0.6");
  other.Send(get + "Connection: close\r\n\r\n");
  EXPECT_EQ(StatusLine(other.Read(1000ms)).substr(0, 12), "HTTP/1.1 200");

  // Requests one after the other from one address: the burst passes, then the rate holds.
  int served = 0, refused = 0;
  for (int i = 0; i < 12; ++i) {
    RawClient client(port, "127.0.0.7");
    client.Send(get + "Connection: close\r\n\r\n");
    const std::string status = StatusLine(client.Read(1000ms)).substr(0, 12);
    served += status == "HTTP/1.1 200";
    refused += status == "HTTP/1.1 429";
  }
  EXPECT_GE(served, 5);
  EXPECT_LE(served, 6);
  EXPECT_EQ(served + refused, 12);
  RawClient again(port, "127.0.0.8");
  again.Send(get + "Connection: close\r\n\r\n");
  EXPECT_EQ(StatusLine(again.Read(1000ms)).substr(0, 12), "HTTP/1.1 200");
}

TEST(HubLimitGroup, IPv6AddressesCountByTheirNetwork) {
  const struct {
    const char* address;
    int prefix;
    const char* group;
  } cases[] = {
      {"203.0.113.7", 64, "203.0.113.7"},
      {"2001:db8:1::5", 64, "2001:db8:1::/64"},
      {"2001:db8:1:0:ffff:ffff:ffff:ffff", 64, "2001:db8:1::/64"},
      {"2001:db8:1:1::5", 64, "2001:db8:1:1::/64"},
      {"2001:db8:1:ff::5", 56, "2001:db8:1::/56"},
      {"2001:db8:1:1ff::5", 56, "2001:db8:1:100::/56"},
      {"2001:db8:1::5", 128, "2001:db8:1::5"},
      {"::1", 64, "::/64"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(LimitGroup(c.address, c.prefix), c.group) << c.address << "/" << c.prefix;
}

// One IPv6 host commonly holds a whole /64: its addresses share one address's connections and
// requests a second, while another network is served. In a network namespace of the test's own,
// on its loopback.
TEST(HubIpv6, TheAddressesOfOneNetworkShareOneAddresssLimits) {
  std::vector<std::string> addresses;
  for (const char* network : {"2001:db8:1::", "2001:db8:2::", "2001:db8:3::"})
    for (int i = 0x100; i < 0x10c; ++i) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "%x", i);
      addresses.push_back(network + std::string(hex));
    }
  NetworkNamespace ns(addresses);
  if (!ns.ok()) GTEST_SKIP() << "no IPv6 network of the test's own: " << ns.why();

  HubFolder folder;
  HubConfig config = folder.Config(
      "http://127.0.0.1:9/router/rest", 10,
      "connections_per_address = 4\naddress_rate = 5\naddress_burst = 5\nrequest_timeout_ms = "
      "2000\n");
  config.listenHost = "::";
  std::unique_ptr<RunningHub> hub;
  ns.Run([&] { hub = std::make_unique<RunningHub>(config); });
  const int port = PortOf(hub->base());
  const std::string get = "GET /DovecartHub/getflow.asp?codeid=shop HTTP/1.1\r\nHost: hub\r\n";
  ns.Run([&] {
    // Twelve addresses of one network, each with an unfinished request: four connections are
    // held, the others refused.
    std::vector<std::unique_ptr<RawClient>> held;
    for (int i = 0; i < 12; ++i) {
      held.push_back(std::make_unique<RawClient>(port, addresses[static_cast<std::size_t>(i)]));
      ASSERT_TRUE(held.back()->connected());
      held.back()->Send(get);
    }
    int refused = 0;
    for (auto& c : held) refused += StatusLine(c->Read(1000ms)).substr(0, 12) == "HTTP/1.1 503";
    EXPECT_EQ(refused, 8);
    RawClient other(port, addresses[12]);
    other.Send(get + "Connection: close\r\n\r\n");
    EXPECT_EQ(StatusLine(other.Read(2000ms)).substr(0, 12), "HTTP/1.1 200");

    // Requests one after the other from twelve addresses of a third network: the burst passes,
    // then the rate holds.
    int served = 0, limited = 0;
    for (int i = 24; i < 36; ++i) {
      RawClient client(port, addresses[static_cast<std::size_t>(i)]);
      client.Send(get + "Connection: close\r\n\r\n");
      const std::string status = StatusLine(client.Read(2000ms)).substr(0, 12);
      served += status == "HTTP/1.1 200";
      limited += status == "HTTP/1.1 429";
    }
    EXPECT_GE(served, 5);
    EXPECT_LE(served, 6);
    EXPECT_EQ(served + limited, 12);
  });
  // The log names each address as it is.
  EXPECT_NE(hub->Log().find("client=2001:db8:3::10b "), std::string::npos) << hub->Log();
  hub.reset();
}

// An address that keeps knocking after twenty refusals in a row gets its next refusals only after
// a pause, while other addresses are served at once; an allowed request ends the pauses.
TEST_F(HubUnderAttack, AnAddressThatKeepsKnockingIsRefusedSlowly) {
  const auto hub = Start("address_rate = 1\naddress_burst = 1\n");
  const int port = PortOf(hub->base());
  const std::string get =
      "GET /DovecartHub/getflow.asp?codeid=shop HTTP/1.1\r\nHost: hub\r\nConnection: close\r\n\r\n";
  const auto ask = [&](const char* from, std::chrono::milliseconds* took = nullptr) {
    const auto start = std::chrono::steady_clock::now();
    RawClient client(port, from);
    client.Send(get);
    const std::string status = StatusLine(client.Read(3000ms)).substr(0, 12);
    if (took)
      *took = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - start);
    return status;
  };

  // Refusals come at once up to the twentieth in a row (a token that comes back meanwhile is
  // allowed and starts the count anew); the first slow one comes after them.
  int inARow = 0, slowAfter = -1;
  for (int i = 0; i < 200 && slowAfter < 0; ++i) {
    std::chrono::milliseconds took{};
    const std::string status = ask("127.0.0.9", &took);
    if (status == "HTTP/1.1 200") {
      inARow = 0;
      continue;
    }
    ASSERT_EQ(status, "HTTP/1.1 429");
    ++inARow;
    if (took >= 900ms) slowAfter = inARow;
  }
  EXPECT_GT(slowAfter, 20);
  EXPECT_EQ(ask("127.0.0.10"), "HTTP/1.1 200");
}

// Behind trusted proxies (127.0.0.1 and a second one, 10.0.0.10) the client comes from the one
// configured header. With X-Forwarded-For, to which each proxy appends where the request came
// from, it is the last address that is not a trusted proxy: what a client wrote itself, in that
// header or in an X-Real-IP the proxy passed on, names no one. A peer that is no trusted proxy is
// the client, whatever it writes.
TEST(HubBehindAProxy, TheClientComesFromTheConfiguredHeaderOnly) {
  const struct {
    const char* header;  // client_address_header
    const char* from;    // the peer
    std::string lines;   // header lines of the request
    const char* client;
  } cases[] = {
      {"X-Forwarded-For", "127.0.0.1", "X-Forwarded-For: 203.0.113.5\r\n", "203.0.113.5"},
      {"X-Forwarded-For", "127.0.0.1",
       "X-Real-IP: 198.51.100.1\r\nX-Forwarded-For: 198.51.100.2, 203.0.113.5\r\n", "203.0.113.5"},
      {"X-Forwarded-For", "127.0.0.1", "X-Forwarded-For: 203.0.113.5, 10.0.0.10\r\n",
       "203.0.113.5"},
      {"X-Forwarded-For", "127.0.0.1",
       "X-Forwarded-For: 198.51.100.2\r\nX-Forwarded-For: 203.0.113.7\r\n", "203.0.113.7"},
      {"X-Forwarded-For", "127.0.0.1", "X-Forwarded-For: not-an-address, 203.0.113.5\r\n",
       "203.0.113.5"},
      {"X-Forwarded-For", "127.0.0.1", "X-Forwarded-For: 203.0.113.5, not-an-address\r\n",
       "127.0.0.1"},
      {"X-Forwarded-For", "127.0.0.1", "X-Real-IP: 198.51.100.1\r\n", "127.0.0.1"},
      {"X-Forwarded-For", "127.0.0.3", "X-Forwarded-For: 203.0.113.5\r\n", "127.0.0.3"},
      {"X-Real-IP", "127.0.0.1", "X-Real-IP: 203.0.113.9\r\nX-Forwarded-For: 198.51.100.2\r\n",
       "203.0.113.9"},
      {"X-Real-IP", "127.0.0.1", "X-Forwarded-For: 198.51.100.2\r\n", "127.0.0.1"},
      {"X-Real-IP", "127.0.0.1", "X-Real-IP: ::ffff:203.0.113.9\r\n", "203.0.113.9"},
      {"X-Real-IP", "127.0.0.3", "X-Real-IP: 203.0.113.9\r\n", "127.0.0.3"},
  };
  TestGateway gateway;
  for (const char* header : {"X-Forwarded-For", "X-Real-IP"}) {
    HubFolder folder;
    HubProcess hub(folder.WriteConfig(gateway.Address(), 10,
                                      "trusted_proxies = 127.0.0.1, 10.0.0.10\n"
                                      "client_address_header = " +
                                          std::string(header) + "\n"));
    ASSERT_FALSE(hub.base().empty()) << ReadFileBytes(folder.path() / "stdout.txt");
    std::vector<const char*> expected;
    for (const auto& c : cases) {
      if (std::string(c.header) != header) continue;
      RawClient client(PortOf(hub.base()), c.from);
      client.Send("GET /DOROVU.asp HTTP/1.1\r\nHost: hub\r\nConnection: close\r\n" + c.lines +
                  "\r\n");
      EXPECT_EQ(StatusLine(client.Read(2000ms)).substr(0, 12), "HTTP/1.1 200");
      expected.push_back(c.client);
    }
    const auto lines = LogLines(folder.path() / "hub.log");
    ASSERT_EQ(lines.size(), expected.size());
    for (std::size_t i = 0; i < lines.size(); ++i)
      EXPECT_NE(lines[i].find(std::string(" client=") + expected[i] + " "), std::string::npos)
          << header << ": " << lines[i];
  }
}

// An address that keeps opening connections past its share gets its refusals slowly, as one that
// keeps sending requests past its rate does; and past its first twenty lines the log counts its
// refusals into one line per address and minute (written at the latest when the hub stops).
// Another address is served meanwhile.
TEST(HubFlood, ConnectionsPastTheCapAreRefusedSlowlyAndSummarisedInTheLog) {
  HubFolder folder;
  TestGateway gateway;
  HubProcess hub(folder.WriteConfig(gateway.Address(), 10,
                                    "connections_per_address = 2\nrequest_timeout_ms = 20000\n"));
  ASSERT_FALSE(hub.base().empty()) << ReadFileBytes(folder.path() / "stdout.txt");
  const int port = PortOf(hub.base());
  const std::string get = "GET /DovecartHub/getflow.asp?codeid=shop HTTP/1.1\r\nHost: hub\r\n";
  std::vector<std::unique_ptr<RawClient>> held;
  for (int i = 0; i < 2; ++i) {
    held.push_back(std::make_unique<RawClient>(port, "127.0.0.21"));
    held.back()->Send(get);
  }
  // Eight connections at a time from the same address for three seconds, each waiting for its
  // refusal.
  std::atomic<int> attempts{0}, refused{0};
  std::vector<std::thread> flood;
  const auto until = std::chrono::steady_clock::now() + 3s;
  for (int t = 0; t < 8; ++t)
    flood.emplace_back([&] {
      while (std::chrono::steady_clock::now() < until && attempts < 5000) {
        RawClient client(port, "127.0.0.21");
        if (!client.connected()) continue;
        ++attempts;
        refused += StatusLine(client.Read(5000ms)).substr(0, 12) == "HTTP/1.1 503";
      }
    });
  RawClient other(port, "127.0.0.22");
  other.Send(get + "Connection: close\r\n\r\n");
  EXPECT_EQ(StatusLine(other.Read(2000ms)).substr(0, 12), "HTTP/1.1 200");
  for (auto& t : flood) t.join();
  EXPECT_EQ(refused.load(), attempts.load());
  EXPECT_LT(attempts.load(), 100) << "the refusals were not slowed";

  hub.Stop();
  int lines = 0;
  long long summarised = 0;
  for (const std::string& line : LogLines(folder.path() / "hub.log")) {
    if (line.find(" client=127.0.0.21 ") == std::string::npos) continue;
    const auto count = line.find(" outcome=refused:connections count=");
    if (count != std::string::npos)
      summarised += std::stoll(line.substr(count + 35));
    else if (line.find(" outcome=refused:connections status=503 ") != std::string::npos)
      ++lines;
  }
  EXPECT_EQ(lines, 20);
  EXPECT_EQ(lines + summarised, attempts.load()) << "every refusal is in the log, or counted";
}

// A hub that cannot listen ends at once, non-zero, saying where it could not listen.
TEST(HubProgramStart, AnAddressInUseEndsTheProgramWithAReason) {
  const int taken = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&address), size), 0);
  ASSERT_EQ(listen(taken, 4), 0);
  getsockname(taken, reinterpret_cast<sockaddr*>(&address), &size);
  const std::string port = std::to_string(ntohs(address.sin_port));

  HubFolder folder;
  std::string config = folder.WriteConfig("http://127.0.0.1:9/router/rest", 10);
  std::string text = ReadFileBytes(config);
  text.replace(text.find("127.0.0.1:0"), 11, "127.0.0.1:" + port);
  WriteFileBytes(config, text);
  const ProgramRun run = RunHubProgram({"--config", config});
  close(taken);
  EXPECT_NE(run.exitCode, 0);
  EXPECT_NE(run.output.find("cannot listen on 127.0.0.1:" + port), std::string::npos) << run.output;
}

}  // namespace
}  // namespace hub::test
