// Load test of dovecart-hub: many clients post API calls at once, first straight to the
// gateway, then through the hub (the built program) in front of it, each call on a connection
// of its own as Dovecart makes them. Reports calls per second through the hub, the median and
// 99th-percentile latency the hub adds over calling the gateway directly, and checks that no
// call failed and that the hub counted every call it forwarded.
//
//   hub_bench [--part single|scale|all] [--seconds 30] [--clients 50] [--shops 10]
//
// The scale part starts a throw-away PostgreSQL cluster and two hubs sharing it: honest clients
// (each from a loopback address of its own) through both hubs against the same calls straight to
// the gateway; a burst of 3,000 concurrent calls for a shop with an allowance of 1,000, which
// must forward exactly 1,000; the honest load again while 16 slow clients and one flooding
// client attack the first hub, with the honest clients' added latency and the attacked hub's
// resident memory; and the honest load while 16 idle connections from each of 70 addresses hold
// the first hub's descriptors, both hubs started with the 1024 open files systemd gives a
// service (which the hub raises).
//
// The gateway is the simulated open platform (marketsim, in this program: it checks each call's
// signature and answers a page of ten trades), or with --gateway echo a loopback server that
// answers every call at once with a fixed answer, so the figures are the hub's own cost.

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../tests/hub/PostgresCluster.h"
#include "Server.h"
#include "api/ApiSigning.h"
#include "store/Schema.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Options {
  int seconds = 30;
  int clients = 50;
  int shops = 10;
  bool marketsim = true;
  int paceMs = 0;  // the scale part: pause of each honest client between calls (Dovecart: 100)
};

// The signed lines of each shop's call (without the hub's own two), when marketsim answers.
std::vector<std::string> gSignedForms;
std::vector<std::string> gShops;

struct Phase {
  std::vector<double> latenciesMs;
  long long failed = 0;
  std::vector<long long> perShop;  // calls answered without error, by shop
  double seconds = 0;
};

std::string Shop(int i) {
  return gShops.empty() ? "bench-shop-" + std::to_string(i) : dovecart::EncodeCodeId(gShops[i]);
}

std::string Form(int shop, long long n) {
  if (!gSignedForms.empty())
    return gSignedForms[shop] + "&codeid=" + Shop(shop) + "&qxversion=1.0.0.1";
  return "app_key=12345678&fields=tid,status&format=xml&method=taobao.trades.sold.get"
         "&session=6201bench" +
         std::to_string(n) +
         "&sign_method=md5&timestamp=2026-12-13 20:15:07&v=2.0"
         "&sign=0F3A5B8C9D1E2F3A4B5C6D7E8F901234&codeid=" +
         Shop(shop) + "&qxversion=1.0.0.1";
}

// `clients` threads post for `seconds` to base+path; each call a fresh connection.
Phase Run(const std::string& base, const std::string& path, const Options& o) {
  Phase phase;
  phase.perShop.assign(o.shops, 0);
  std::mutex mu;
  const auto start = Clock::now();
  const auto until = start + std::chrono::seconds(o.seconds);
  std::vector<std::thread> threads;
  for (int c = 0; c < o.clients; ++c) {
    threads.emplace_back([&, c] {
      std::vector<double> mine;
      std::vector<long long> shops(o.shops, 0);
      long long failed = 0;
      for (long long n = 0; Clock::now() < until; ++n) {
        const int shop = static_cast<int>((c + n) % o.shops);
        httplib::Client client(base);
        client.set_read_timeout(std::chrono::seconds(5));
        const auto t0 = Clock::now();
        const auto res = client.Post(path, Form(shop, n), "application/x-www-form-urlencoded");
        const auto t1 = Clock::now();
        if (!res || res->status != 200 || res->body.find("<error_response>") != std::string::npos) {
          ++failed;
          if (std::getenv("HUB_BENCH_VERBOSE"))
            std::fprintf(
                stderr, "%s\n",
                res ? (std::to_string(res->status) + " " + res->body.substr(0, 200)).c_str()
                    : httplib::to_string(res.error()).c_str());
          continue;
        }
        mine.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        ++shops[shop];
      }
      std::lock_guard<std::mutex> lock(mu);
      phase.latenciesMs.insert(phase.latenciesMs.end(), mine.begin(), mine.end());
      phase.failed += failed;
      for (int s = 0; s < o.shops; ++s) phase.perShop[s] += shops[s];
    });
  }
  for (auto& t : threads) t.join();
  phase.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::sort(phase.latenciesMs.begin(), phase.latenciesMs.end());
  return phase;
}

double Percentile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return 0;
  const std::size_t i = std::min(sorted.size() - 1, static_cast<std::size_t>(p * sorted.size()));
  return sorted[i];
}

// The library listens with a backlog of 5; fifty clients at once need more.
class Gateway : public httplib::Server {
 public:
  void RaiseBacklog() { ::listen(svr_sock_, 1024); }
};

// The built hub, started on a free port with a configuration in `folder`.
struct HubProcess {
  pid_t pid = -1;
  std::string base;
  // `openFiles`: the soft limit of open files it starts with (0: this program's).
  HubProcess(
      const fs::path& program, const fs::path& folder, const std::string& gateway,
      const std::string& extra = "address_rate = 0\nconnections_per_address = 1000\nthreads = 64\n",
      long long allowance = 1000000000, long openFiles = 0) {
    fs::create_directories(folder / "release");
    std::ofstream(folder / "tips.txt") << "tip\r\n";
    std::ofstream(folder / "hub.conf")
        << "listen = 127.0.0.1:0\ngateway = " << gateway << "\nmonthly_allowance = " << allowance
        << "\ncounter_db = counters.db\n"
           "release_folder = release\ntips_file = tips.txt\nlog_file = requests.log\n"
        << extra;
    const fs::path out = folder / "stdout.txt";
    // The child's copy of an unwritten buffer would be written twice.
    std::fflush(stdout);
    pid = fork();
    if (pid == 0) {
      if (openFiles > 0) {
        rlimit limit{};
        getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = static_cast<rlim_t>(openFiles);
        setrlimit(RLIMIT_NOFILE, &limit);
      }
      FILE* f = std::freopen(out.c_str(), "w", stdout);
      (void)f;
      execl(program.c_str(), program.c_str(), "--config", (folder / "hub.conf").c_str(), nullptr);
      _exit(127);
    }
    for (int i = 0; i < 500 && base.empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      std::ifstream in(out);
      std::string line;
      if (std::getline(in, line) && !in.eof()) base = line;
    }
  }
  ~HubProcess() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
};

// ---- Several hubs on one PostgreSQL server, and a hub under attack ----

struct RawAnswer {
  int status = 0;  // 0: no answer
  std::string body;
};

int Connect(int port, const std::string& from) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  inet_pton(AF_INET, from.c_str(), &local.sin_addr);
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(static_cast<std::uint16_t>(port));
  remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval wait{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
  if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// One form post on a connection of its own from a chosen loopback address, as Dovecart makes
// it; each honest client has an address of its own, as real shops do.
RawAnswer RawPost(int port, const std::string& from, const std::string& path,
                  const std::string& form) {
  RawAnswer answer;
  const int fd = Connect(port, from);
  if (fd < 0) return answer;
  const std::string request = "POST " + path +
                              " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                              "application/x-www-form-urlencoded\r\nContent-Length: " +
                              std::to_string(form.size()) + "\r\nConnection: close\r\n\r\n" + form;
  if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
      static_cast<ssize_t>(request.size())) {
    std::string got;
    char buffer[16384];
    for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;)
      got.append(buffer, static_cast<std::size_t>(n));
    const auto end = got.find("\r\n\r\n");
    if (got.rfind("HTTP/1.1 ", 0) == 0 && end != std::string::npos) {
      answer.status = std::atoi(got.c_str() + 9);
      answer.body = got.substr(end + 4);
    }
  }
  close(fd);
  return answer;
}

long ResidentKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

std::string ScaleForm(const std::string& shop, long long n) {
  return "app_key=12345678&fields=tid,status&format=xml&method=taobao.trades.sold.get&session=s-" +
         shop + "-" + std::to_string(n) +
         "&sign_method=md5&timestamp=2026-12-13 20:15:07&v=2.0"
         "&sign=0F3A5B8C9D1E2F3A4B5C6D7E8F901234&codeid=" +
         shop + "&qxversion=1.0.0.1";
}

struct ScalePhase {
  std::vector<double> latenciesMs;
  long long failed = 0, refused = 0;
  double seconds = 0;
};

// `clients` honest clients post for `seconds`, each from its own address, spread over `ports`.
ScalePhase Honest(const std::vector<int>& ports, const std::string& path, int clients, int seconds,
                  const std::string& shop, int paceMs) {
  ScalePhase phase;
  std::mutex mu;
  const auto start = Clock::now();
  const auto until = start + std::chrono::seconds(seconds);
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      const std::string from = "127.0.1." + std::to_string(c + 1);
      std::vector<double> mine;
      long long failed = 0;
      for (long long n = 0; Clock::now() < until; ++n) {
        const auto t0 = Clock::now();
        // Ten shops, as many shops share a hub: not one counter row for everybody.
        const RawAnswer a = RawPost(ports[(c + n) % ports.size()], from, path,
                                    ScaleForm(shop + std::to_string(c % 10), n));
        const auto t1 = Clock::now();
        if (a.status != 200 || a.body.find("<error_response>") != std::string::npos) {
          ++failed;
          continue;
        }
        mine.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        if (paceMs) std::this_thread::sleep_for(std::chrono::milliseconds(paceMs));
      }
      std::lock_guard<std::mutex> lock(mu);
      phase.latenciesMs.insert(phase.latenciesMs.end(), mine.begin(), mine.end());
      phase.failed += failed;
    });
  }
  for (auto& t : threads) t.join();
  phase.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::sort(phase.latenciesMs.begin(), phase.latenciesMs.end());
  return phase;
}

int RunScaleOut(const Options& o) {
  // The gateway: answers at once and counts the calls of each shop (named in the session line).
  std::mutex mu;
  std::map<std::string, long long> seen;
  Gateway gateway;
  gateway.new_task_queue = [] { return new httplib::ThreadPool(64); };
  gateway.Post("/router/rest", [&](const httplib::Request& req, httplib::Response& res) {
    const auto at = req.body.find("session=s-");
    const std::string shop = at == std::string::npos
                                 ? "?"
                                 : req.body.substr(at + 10, req.body.find('-', at + 10) - at - 10);
    {
      std::lock_guard<std::mutex> lock(mu);
      ++seen[shop];
    }
    res.set_content(
        "<trades_sold_get_response><total_results>0</total_results>"
        "</trades_sold_get_response>",
        "text/xml;charset=UTF-8");
  });
  const int gatewayPort = gateway.bind_to_any_port("127.0.0.1");
  gateway.RaiseBacklog();
  std::thread gatewayThread([&] { gateway.listen_after_bind(); });
  const std::string address = "http://127.0.0.1:" + std::to_string(gatewayPort) + "/router/rest";
  // The calls of a shop, or of the ten shops of an honest phase ("load0".."load9").
  auto seenOf = [&](const std::string& shop) {
    std::lock_guard<std::mutex> lock(mu);
    long long n = 0;
    for (const auto& [name, count] : seen)
      if (name == shop || (name.size() == shop.size() + 1 && name.rfind(shop, 0) == 0 &&
                           std::isdigit(static_cast<unsigned char>(name.back()))))
        n += count;
    return n;
  };

  int rc = 0;
  {
    hub::test::PostgresCluster cluster;
    const std::string database = cluster.NewDatabase();
    const fs::path program = fs::path(DOVECART_BIN_DIR) / "dovecart-hub";
    const fs::path folder =
        fs::temp_directory_path() / ("hub-bench-pg-" + std::to_string(getpid()));
    // Honest clients have addresses of their own; a flooding one is held to its rate.
    const std::string extra = "counter_store = postgresql\ncounter_postgresql = " + database +
                              "\nthreads = 64\naddress_rate = 200\naddress_burst = 200\n";
    auto startHubs = [&](long long allowance, int round, long openFiles = 0) {
      std::vector<std::unique_ptr<HubProcess>> hubs;
      for (int h = 0; h < 2; ++h) {
        const fs::path own = folder / (std::to_string(round) + "-" + std::to_string(h));
        fs::create_directories(own);
        hubs.push_back(
            std::make_unique<HubProcess>(program, own, address, extra, allowance, openFiles));
      }
      return hubs;
    };
    auto portOf = [](const HubProcess& h) {
      return std::atoi(h.base.c_str() + h.base.rfind(':') + 1);
    };
    std::printf(
        "hub_bench: two hubs on one PostgreSQL server, %d clients, %d s a phase, "
        "%d ms between a client's calls\n",
        o.clients, o.seconds, o.paceMs);

    const ScalePhase direct =
        Honest({gatewayPort}, "/router/rest", o.clients, o.seconds, "direct", o.paceMs);
    auto line = [&](const char* what, const ScalePhase& p) {
      std::printf("  %-22s %8zu calls %7.0f calls/s  median %6.2f ms  p99 %6.2f ms  failed %lld\n",
                  what, p.latenciesMs.size(), p.latenciesMs.size() / p.seconds,
                  Percentile(p.latenciesMs, 0.5), Percentile(p.latenciesMs, 0.99), p.failed);
    };
    auto added = [&](const ScalePhase& p) {
      std::printf("  %-22s added median %.2f ms, p99 %.2f ms\n", "",
                  Percentile(p.latenciesMs, 0.5) - Percentile(direct.latenciesMs, 0.5),
                  Percentile(p.latenciesMs, 0.99) - Percentile(direct.latenciesMs, 0.99));
    };
    line("direct", direct);
    {
      auto hubs = startHubs(1000000000, 1);
      const std::vector<int> ports = {portOf(*hubs[0]), portOf(*hubs[1])};
      const ScalePhase both =
          Honest(ports, "/openapi/getdata.aspx", o.clients, o.seconds, "load", o.paceMs);
      line("two hubs", both);
      added(both);
      const long long forwarded = seenOf("load");
      std::printf("  %-22s gateway saw %lld, clients got %zu answers: %s\n", "", forwarded,
                  both.latenciesMs.size(),
                  forwarded == static_cast<long long>(both.latenciesMs.size()) ? "exact" : "WRONG");
      if (both.failed || forwarded != static_cast<long long>(both.latenciesMs.size())) rc = 1;
    }
    {
      // 3,000 calls at once for a shop with an allowance of 1,000, spread over both hubs.
      auto hubs = startHubs(1000, 2);
      const std::vector<int> ports = {portOf(*hubs[0]), portOf(*hubs[1])};
      std::atomic<long long> ok{0}, refused{0}, failed{0};
      std::vector<std::thread> threads;
      constexpr int kThreads = 150, kEach = 20;
      for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
          const std::string from = "127.0.4." + std::to_string(t + 1);
          for (int i = 0; i < kEach; ++i) {
            const RawAnswer a =
                RawPost(ports[(t + i) % 2], from, "/openapi/getdata.aspx", ScaleForm("burst", i));
            if (a.status != 200)
              ++failed;
            else if (a.body.find("已用完") != std::string::npos)
              ++refused;
            else if (a.body.find("<error_response>") == std::string::npos)
              ++ok;
            else
              ++failed;
          }
        });
      }
      for (auto& t : threads) t.join();
      httplib::Client flow(hubs[1]->base);
      const auto left = flow.Get("/DovecartHub/getflow.asp?codeid=burst");
      const bool exact = ok == 1000 && refused == 2000 && failed == 0 && seenOf("burst") == 1000 &&
                         left && left->body == "0";
      std::printf(
          "  burst of 3000 calls, allowance 1000: forwarded %lld, refused %lld, failed %lld, "
          "gateway saw %lld, left %s: %s\n",
          ok.load(), refused.load(), failed.load(), seenOf("burst"),
          left ? left->body.c_str() : "?", exact ? "exact" : "WRONG");
      if (!exact) rc = 1;
    }
    {
      auto hubs = startHubs(1000000000, 3);
      const std::vector<int> ports = {portOf(*hubs[0]), portOf(*hubs[1])};
      const int target = ports[0];
      std::atomic<bool> stop{false};
      std::atomic<long long> slowCut{0}, floodServed{0}, floodRefused{0};
      std::vector<std::thread> attackers;
      // 16 slow clients: a header line every 200 ms, again when cut off.
      for (int i = 0; i < 16; ++i) {
        attackers.emplace_back([&, i] {
          const std::string from = "127.0.2." + std::to_string(i + 1);
          while (!stop) {
            const int fd = Connect(target, from);
            if (fd < 0) break;
            std::string head = "POST /openapi/getdata.aspx HTTP/1.1\r\n";
            bool open = send(fd, head.data(), head.size(), MSG_NOSIGNAL) > 0;
            while (open && !stop) {
              std::this_thread::sleep_for(std::chrono::milliseconds(200));
              open = send(fd, "X-Slow: 1\r\n", 11, MSG_NOSIGNAL) > 0;
              pollfd p{fd, POLLIN, 0};
              if (poll(&p, 1, 0) > 0) open = false;  // the 408
            }
            if (open == false) ++slowCut;
            close(fd);
          }
        });
      }
      // One flooding client: eight connections at a time from one address, without pause.
      for (int i = 0; i < 8; ++i) {
        attackers.emplace_back([&] {
          for (long long n = 0; !stop; ++n) {
            const RawAnswer a =
                RawPost(target, "127.0.3.1", "/openapi/getdata.aspx", ScaleForm("flood", n));
            (a.status == 200 ? floodServed : floodRefused)++;
          }
        });
      }
      long rssBefore = ResidentKiB(hubs[0]->pid), rssMost = rssBefore;
      std::thread sampling([&] {
        while (!stop) {
          rssMost = std::max(rssMost, ResidentKiB(hubs[0]->pid));
          std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
      });
      const ScalePhase attacked =
          Honest(ports, "/openapi/getdata.aspx", o.clients, o.seconds, "honest", o.paceMs);
      stop = true;
      for (auto& t : attackers) t.join();
      sampling.join();
      line("under attack", attacked);
      added(attacked);
      const double p99Added =
          Percentile(attacked.latenciesMs, 0.99) - Percentile(direct.latenciesMs, 0.99);
      std::printf(
          "  %-22s slow clients cut off %lld times; flooder served %lld, refused %lld; "
          "attacked hub %ld KiB resident before, at most %ld KiB during\n",
          "", slowCut.load(), floodServed.load(), floodRefused.load(), rssBefore, rssMost);
      const long long forwarded = seenOf("honest");
      std::printf(
          "  %-22s gateway saw %lld honest calls, clients got %zu answers: %s; p99 added "
          "%s 50 ms\n",
          "", forwarded, attacked.latenciesMs.size(),
          forwarded == static_cast<long long>(attacked.latenciesMs.size()) ? "exact" : "WRONG",
          p99Added < 50 ? "under" : "OVER");
      if (attacked.failed || forwarded != static_cast<long long>(attacked.latenciesMs.size()) ||
          p99Added >= 50)
        rc = 1;
    }
    {
      // Both hubs started with the soft limit systemd gives a service; 16 idle connections (the
      // most one address may hold) from each of 70 addresses on the first, opened again whenever
      // the hub cuts them off.
      auto hubs = startHubs(1000000000, 4, 1024);
      const std::vector<int> ports = {portOf(*hubs[0]), portOf(*hubs[1])};
      std::atomic<bool> stop{false};
      std::atomic<long long> cut{0}, refused{0};
      std::atomic<int> held{0};
      std::thread holding([&] {
        struct Idle {
          std::string from;
          int fd;
        };
        std::vector<Idle> idle;
        for (int a = 0; a < 70; ++a)
          for (int i = 0; i < 16; ++i) {
            const std::string from = "127.0.5." + std::to_string(a + 1);
            idle.push_back({from, Connect(ports[0], from)});
          }
        while (!stop) {
          std::vector<pollfd> polls;
          for (const Idle& c : idle) polls.push_back({c.fd, POLLIN, 0});
          held = static_cast<int>(
              std::count_if(idle.begin(), idle.end(), [](const Idle& c) { return c.fd >= 0; }));
          poll(polls.data(), polls.size(), 100);
          for (std::size_t i = 0; i < idle.size(); ++i) {
            if (idle[i].fd >= 0 && !(polls[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            if (idle[i].fd >= 0) {
              char answer[16];
              const ssize_t n = recv(idle[i].fd, answer, sizeof answer, MSG_DONTWAIT);
              (n > 12 && std::string(answer, 12) == "HTTP/1.1 503" ? refused : cut)++;
              close(idle[i].fd);
            }
            idle[i].fd = Connect(ports[0], idle[i].from);
          }
        }
        for (const Idle& c : idle)
          if (c.fd >= 0) close(c.fd);
      });
      const auto until = Clock::now() + std::chrono::seconds(10);
      while (held < 70 * 16 && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      const ScalePhase attacked =
          Honest(ports, "/openapi/getdata.aspx", o.clients, o.seconds, "fd", o.paceMs);
      const int heldAtEnd = held;
      stop = true;
      holding.join();
      line("descriptor attack", attacked);
      added(attacked);
      const double p99Added =
          Percentile(attacked.latenciesMs, 0.99) - Percentile(direct.latenciesMs, 0.99);
      const long long forwarded = seenOf("fd");
      std::printf(
          "  %-22s %d idle connections held; cut off %lld times and opened again, refused %lld; "
          "gateway saw %lld honest calls, clients got %zu answers: %s; p99 added %s 50 ms\n",
          "", heldAtEnd, cut.load(), refused.load(), forwarded, attacked.latenciesMs.size(),
          forwarded == static_cast<long long>(attacked.latenciesMs.size()) ? "exact" : "WRONG",
          p99Added < 50 ? "under" : "OVER");
      if (attacked.failed || forwarded != static_cast<long long>(attacked.latenciesMs.size()) ||
          p99Added >= 50)
        rc = 1;
    }
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  gateway.stop();
  gatewayThread.join();
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  // The clients and attackers of the scale part hold well over a thousand connections.
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }
  Options o;
  std::string part = "all";
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    const int value = std::atoi(argv[i + 1]);
    if (flag == "--part")
      part = argv[i + 1];
    else if (flag == "--pace-ms")
      o.paceMs = value;
    else if (flag == "--seconds")
      o.seconds = value;
    else if (flag == "--clients")
      o.clients = value;
    else if (flag == "--shops")
      o.shops = value;
    else {
      std::fprintf(stderr,
                   "usage: hub_bench [--part single|scale|all] [--seconds N] [--clients N] "
                   "[--shops N] [--pace-ms N]\n");
      return 2;
    }
  }
  if (part == "scale") return RunScaleOut(o);

  // The gateway: answers every form post at once, counting what it got.
  std::atomic<long long> gatewaySeen{0};
  Gateway gateway;
  gateway.new_task_queue = [] { return new httplib::ThreadPool(64); };
  const std::string answer =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><trades_sold_get_response><total_results>1"
      "</total_results><trades><trade><tid>3512345678901234</tid><receiver_name>张三</"
      "receiver_name>"
      "</trade></trades></trades_sold_get_response>";
  gateway.Post("/router/rest", [&](const httplib::Request&, httplib::Response& res) {
    ++gatewaySeen;
    res.set_content(answer, "text/xml;charset=UTF-8");
  });
  const int gatewayPort = gateway.bind_to_any_port("127.0.0.1");
  gateway.RaiseBacklog();
  std::thread gatewayThread([&] { gateway.listen_after_bind(); });
  std::string gatewayBase = "http://127.0.0.1:" + std::to_string(gatewayPort);
  std::string gatewayPath = "/router/rest";

  // The simulated platform: a page of ten paid trades of each seller shop, signed as the client
  // signs it, with the shop's session key for the demo key A.
  std::unique_ptr<marketsim::Simulator> sim;
  if (o.marketsim) {
    marketsim::Options options;
    options.seed = 7;
    options.today = {2024, 6, 30};
    sim = std::make_unique<marketsim::Simulator>(options);
    sim->Start(0);
    gatewayBase = sim->BaseUrl();
    gatewayPath = "/openapi/getdata.aspx";
    const dovecart::ApiCredentials pairs = dovecart::DemoApiCredentials();
    gShops = {"鹿鸣小铺", "柠檬生活旗舰店"};
    o.shops = static_cast<int>(gShops.size());
    for (const std::string& shop : gShops) {
      std::vector<std::string> lines = {
          "method=taobao.trades.sold.get",
          "session=" + marketsim::AccessToken(sim->market(), shop, pairs.appKeyA),
          "timestamp=2024-06-30 10:00:00",
          "format=xml",
          "app_key=" + pairs.appKeyA,
          "v=2.0",
          "sign_method=md5",
          "page_no=1",
          "page_size=10",
          "status=WAIT_SELLER_SEND_GOODS",
          "fields=status,tid,created,total_fee,post_fee,receiver_address,receiver_name,"
          "receiver_mobile,receiver_phone,buyer_nick,seller_nick",
          "start_created=2024-05-01 00:00:00",
          "end_created=2024-06-30 23:59:59"};
      std::string form;
      for (const std::string& line : dovecart::SignApiParams(lines, pairs.appSecretA))
        form += (form.empty() ? "" : "&") + line;
      gSignedForms.push_back(form);
    }
  }

  const fs::path folder = fs::temp_directory_path() / ("hub-bench-" + std::to_string(getpid()));
  fs::create_directories(folder);
  int rc = 0;
  {
    HubProcess hub(fs::path(DOVECART_BIN_DIR) / "dovecart-hub", folder, gatewayBase + gatewayPath);
    if (hub.base.empty()) {
      std::fprintf(stderr, "dovecart-hub did not start\n");
      rc = 1;
    } else {
      std::printf("hub_bench: %d clients, %d s a phase, %d shops, gateway %s\n", o.clients,
                  o.seconds, o.shops, o.marketsim ? "marketsim" : "echo");
      const Phase direct = Run(gatewayBase, gatewayPath, o);
      const long long seenBefore =
          sim ? static_cast<long long>(sim->state().apiCalls.size()) : gatewaySeen.load();
      const Phase viaHub = Run(hub.base, "/openapi/getdata.aspx", o);
      const long long forwarded =
          (sim ? static_cast<long long>(sim->state().apiCalls.size()) : gatewaySeen.load()) -
          seenBefore;

      long long answered = 0;
      bool countsRight = true;
      for (int s = 0; s < o.shops; ++s) {
        answered += viaHub.perShop[s];
        httplib::Client client(hub.base);
        const auto flow = client.Get("/DovecartHub/getflow.asp?codeid=" + Shop(s));
        const long long used = flow ? 1000000000LL - std::atoll(flow->body.c_str()) : -1;
        if (used != viaHub.perShop[s]) {
          std::printf("  %s: hub counted %lld, clients got %lld answers\n", Shop(s).c_str(), used,
                      viaHub.perShop[s]);
          countsRight = false;
        }
      }
      const auto line = [](const char* what, const Phase& p) {
        std::printf(
            "  %-12s %8zu calls %8.0f calls/s  median %7.2f ms  p99 %7.2f ms  failed %lld\n", what,
            p.latenciesMs.size(), p.latenciesMs.size() / p.seconds, Percentile(p.latenciesMs, 0.5),
            Percentile(p.latenciesMs, 0.99), p.failed);
      };
      line("direct", direct);
      line("through hub", viaHub);
      std::printf("  added by the hub: median %.2f ms, p99 %.2f ms\n",
                  Percentile(viaHub.latenciesMs, 0.5) - Percentile(direct.latenciesMs, 0.5),
                  Percentile(viaHub.latenciesMs, 0.99) - Percentile(direct.latenciesMs, 0.99));
      std::printf("  gateway saw %lld forwarded calls, clients got %lld answers, counts %s\n",
                  forwarded, answered, countsRight ? "right" : "WRONG");
      if (viaHub.failed || direct.failed || !countsRight || forwarded != answered) rc = 1;
    }
  }
  if (sim) sim->Stop();
  gateway.stop();
  gatewayThread.join();
  std::error_code ec;
  fs::remove_all(folder, ec);
  if (part == "all" && RunScaleOut(o) != 0) rc = 1;
  return rc;
}
