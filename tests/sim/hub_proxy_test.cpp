// dovecart-hub (the built program) in front of the simulated open platform: the calls are built
// and signed by the client's own code, go through the hub and must reach the platform exactly as
// signed, be accepted, and count against the shop's allowance.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "SimSupport.h"
#include "api/ApiCore.h"
#include "api/ApiSigning.h"
#include "store/Schema.h"
#include "support/TestPaths.h"

namespace simtest {
namespace {

namespace fs = std::filesystem;
// The shop every call is made for. Its name also produces the codeid and the seller_nick the
// answer must carry.
constexpr const char* kShop = "鹿鸣小铺";

// The built hub with the simulator as its gateway, on a free port; stopped with SIGTERM.
class HubInFront {
 public:
  // Port 0 in the config lets the OS choose a free port. The hub prints its address, which is read
  // back from the redirected output below.
  HubInFront(const std::string& gateway, int allowance) {
    // The release folder and tips file are created because the config names them.
    fs::create_directories(dir_.path() / "release");
    std::ofstream(dir_.path() / "tips.txt") << "tip\r\n";
    std::ofstream(dir_.path() / "hub.conf")
        << "listen = 127.0.0.1:0\ngateway = " << gateway << "\nmonthly_allowance = " << allowance
        << "\ncounter_db = counters.db\nrelease_folder = release\ntips_file = tips.txt\n"
           "log_file = hub.log\n";
    const fs::path out = dir_.path() / "stdout.txt";
    const std::string program = (dovecart::test::BinDir() / "dovecart-hub").string();
    const std::string config = (dir_.path() / "hub.conf").string();
    // The child sends stdout and stderr into stdout.txt and then runs the hub. If execl fails,
    // _exit(127) keeps the child from running on as a copy of the test process.
    pid_ = fork();
    if (pid_ == 0) {
      const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(fd, 1);
      dup2(fd, 2);
      execl(program.c_str(), program.c_str(), "--config", config.c_str(), nullptr);
      _exit(127);
    }
    // Polls every 20 ms, up to 500 times (about 10 s), for the first output line. A line counts
    // only when its newline has been written and it starts with "http". If it never appears, base_
    // stays empty and the tests assert on that.
    for (int i = 0; i < 500 && base_.empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      std::ifstream in(out);
      std::string line;
      if (std::getline(in, line) && !in.eof() && line.rfind("http", 0) == 0) base_ = line;
    }
  }
  // SIGTERM is followed by waitpid, so the hub has exited before dir_ is destroyed after this
  // body, and no zombie is left.
  ~HubInFront() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  const std::string& base() const { return base_; }
  // Reads the log_file that the config names.
  std::string Log() const { return dovecart::test::ReadFileBytes(dir_.path() / "hub.log"); }

 private:
  dovecart::test::TempDir dir_;
  pid_t pid_ = -1;
  std::string base_;
};

class HubProxyTest : public SimTest {
 protected:
  // Resetting the simulator makes the apiCalls and shipments counts start from zero in each test.
  void SetUp() override { sim().Reset(); }

  // The lines the client signs for a call of the shop (as its API client builds them).
  std::vector<std::string> Signed(const std::string& method, std::vector<std::string> lines) {
    // Adds each common line (method, access token, fixed timestamp, app key) unless the same text
    // is already present, then signs the lines with the app secret.
    for (std::string& line :
         dovecart::ApiCommonLines(method, marketsim::AccessToken(market(), kShop, pairs.appKeyA),
                                  "2024-06-30 10:00:00", pairs.appKeyA)) {
      if (std::find(lines.begin(), lines.end(), line) == lines.end()) lines.push_back(line);
    }
    return dovecart::SignApiParams(lines, pairs.appSecretA);
  }
  // Posts the signed lines through the hub with the client's own two lines.
  std::string Post(const std::string& base, std::vector<std::string> lines) {
    // codeid and qxversion are added after signing. The hub has to remove them before forwarding,
    // and the hasCodeId and hasVersion checks below test that.
    lines.push_back("codeid=" + dovecart::EncodeCodeId(kShop));
    lines.push_back("qxversion=1.0.0.1");
    httplib::Client client(base);
    client.set_read_timeout(std::chrono::seconds(10));
    const auto res = client.Post("/openapi/getdata.aspx", dovecart::FormBody(lines),
                                 "application/x-www-form-urlencoded");
    EXPECT_TRUE(res);
    return res ? res->body : std::string();
  }
  // Asks the hub how much of the shop's allowance is left. A failed call returns "(failed)", so it
  // can never match an expected count.
  std::string Flow(const std::string& base) {
    httplib::Client client(base);
    const auto res = client.Get("/DovecartHub/getflow.asp?codeid=" + dovecart::EncodeCodeId(kShop));
    return res ? res->body : "(failed)";
  }

  const dovecart::ApiCredentials pairs = dovecart::DemoApiCredentials();
};

TEST_F(HubProxyTest, DownloadAndShippingReachThePlatformExactlyAsSigned) {
  HubInFront hub(Base() + "/openapi/getdata.aspx", 10);
  ASSERT_FALSE(hub.base().empty()) << "dovecart-hub did not start";

  const auto soldGet = Signed("taobao.trades.sold.get",
                              dovecart::TradesSoldGetLines(1, false, "2024-05-01", "2024-06-30"));
  const std::string trades = Post(hub.base(), soldGet);
  ASSERT_FALSE(Has(trades, "<error_response>")) << trades;
  // The trade number from the sold-trades answer becomes the target of the shipping call.
  const std::string tid = Cut(trades, "<tid>", "</tid>");
  ASSERT_FALSE(tid.empty()) << trades;
  EXPECT_TRUE(Has(trades, "<seller_nick>鹿鸣小铺</seller_nick>")) << "UTF-8 passed back unchanged";

  const auto ship = Signed("taobao.logistics.offline.send",
                           dovecart::LogisticsSendLines(tid, "ZT7301234567", "快递", "ZTO"));
  const std::string shipped = Post(hub.base(), ship);
  EXPECT_TRUE(Has(shipped, "<is_success>true</is_success>")) << shipped;

  const auto state = sim().state();
  ASSERT_EQ(state.apiCalls.size(), 2u);
  // Pointers pair each recorded platform call, in order, with the lines signed for it.
  const std::vector<std::string>* sent[] = {&soldGet, &ship};
  for (std::size_t i = 0; i < 2; ++i) {
    const marketsim::ApiCall& call = state.apiCalls[i];
    SCOPED_TRACE(call.method);
    // Equality with the signed lines shows the hub added, removed and reordered nothing.
    EXPECT_EQ(call.lines, *sent[i]) << "the platform must see the signed lines, no more";
    EXPECT_TRUE(call.signatureOk);
    EXPECT_FALSE(call.hasCodeId);
    EXPECT_FALSE(call.hasVersion);
    EXPECT_EQ(call.shop, kShop);
    EXPECT_EQ(call.errorCode, "");
  }
  ASSERT_EQ(state.shipments.size(), 1u);
  EXPECT_EQ(state.shipments[0].via, "api");
  EXPECT_EQ(state.shipments[0].mailNo, "ZT7301234567");

  // Two forwarded calls against an allowance of 10 leave 8.
  EXPECT_EQ(Flow(hub.base()), "8");
  const std::string log = hub.Log();
  EXPECT_TRUE(Has(log, "method=taobao.logistics.offline.send outcome=forwarded")) << log;
  // The access token the client signed with must never be written to the hub's log.
  EXPECT_FALSE(Has(log, marketsim::AccessToken(market(), kShop, pairs.appKeyA))) << log;
}

TEST_F(HubProxyTest, ThePlatformsOwnRefusalPassesThroughFreeAndASpentAllowanceStopsAtTheHub) {
  // An allowance of 2, so two accepted calls use it all up.
  HubInFront hub(Base() + "/openapi/getdata.aspx", 2);
  ASSERT_FALSE(hub.base().empty());
  auto call = Signed("taobao.trades.sold.get",
                     dovecart::TradesSoldGetLines(1, false, "2024-05-01", "2024-06-30"));
  auto forged = call;
  // Replaces the last signed line with a wrong signature, so the platform refuses the call.
  forged.back() = "sign=00000000000000000000000000000000";
  const std::string refused = Post(hub.base(), forged);
  EXPECT_EQ(dovecart::ApiErrorSummary(refused).find("isv.invalid-signature") != std::string::npos,
            true)
      << refused;
  // A call the platform refuses for its signature is given back: a caller without the shop's
  // credentials spends nothing of its allowance.
  EXPECT_EQ(Flow(hub.base()), "2");
  EXPECT_FALSE(Has(Post(hub.base(), call), "<error_response>"));
  EXPECT_FALSE(Has(Post(hub.base(), call), "<error_response>"));
  // The third accepted call finds the allowance at 0 and is answered by the hub itself with an
  // error summary.
  const std::string spent = Post(hub.base(), call);
  EXPECT_TRUE(Has(dovecart::ApiErrorSummary(spent), "已用完")) << spent;
  // The platform saw three calls: the forged one and the two accepted ones.
  EXPECT_EQ(sim().state().apiCalls.size(), 3u) << "the spent call must not reach the platform";
  // Both accepted calls were charged and the refused one was not, so 2 − 2 = 0.
  EXPECT_EQ(Flow(hub.base()), "0");
}

}  // namespace
}  // namespace simtest
