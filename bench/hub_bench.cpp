// Load test of dovecart-hub: many clients post API calls at once, first straight to the
// gateway, then through the hub (the built program) in front of it, each call on a connection
// of its own as Dovecart makes them. Reports calls per second through the hub, the median and
// 99th-percentile latency the hub adds over calling the gateway directly, and checks that no
// call failed and that the hub counted every call it forwarded.
//
//   hub_bench [--seconds 30] [--clients 50] [--gateway marketsim|echo] [--shops 10]
//
// The gateway is the simulated open platform (marketsim, in this program: it checks each call's
// signature and answers a page of ten trades), or with --gateway echo a loopback server that
// answers every call at once with a fixed answer, so the figures are the hub's own cost.

#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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
  HubProcess(const fs::path& program, const fs::path& folder, const std::string& gateway) {
    fs::create_directories(folder / "release");
    std::ofstream(folder / "tips.txt") << "tip\r\n";
    std::ofstream(folder / "hub.conf")
        << "listen = 127.0.0.1:0\ngateway = " << gateway
        << "\nmonthly_allowance = 1000000000\ncounter_db = counters.db\n"
           "release_folder = release\ntips_file = tips.txt\nlog_file = requests.log\nthreads = "
           "64\n";
    const fs::path out = folder / "stdout.txt";
    pid = fork();
    if (pid == 0) {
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

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    const int value = std::atoi(argv[i + 1]);
    if (flag == "--seconds")
      o.seconds = value;
    else if (flag == "--clients")
      o.clients = value;
    else if (flag == "--shops")
      o.shops = value;
    else {
      std::fprintf(stderr, "usage: hub_bench [--seconds N] [--clients N] [--shops N]\n");
      return 2;
    }
  }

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
  return rc;
}
