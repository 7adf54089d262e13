// The fault switches of the control path, the state read-back, and loopback-only listening.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "SimSupport.h"

namespace simtest {
namespace {

using marketsim::Order;

class FaultsTest : public SimTest {
 protected:
  // Goes through the market's orders in list order and returns the first one with that owner. It
  // throws instead of returning, so a test that names an unknown owner stops with that message.
  const Order& FirstOrderOf(const std::string& owner) {
    for (const Order& o : market().orders)
      if (o.owner == owner) return o;
    throw std::runtime_error("no order of " + owner);
  }
  // Sends a GET to a simulator control path and requires a 200 answer. If there is no answer, it
  // records a failure and returns an empty body, so the caller's Has checks fail as well instead
  // of reading a missing response.
  static std::string Control(const std::string& target) {
    auto r = Client().Get(target);
    EXPECT_TRUE(r);
    // The target is streamed into the failure message, so the output names the control call that
    // failed.
    EXPECT_EQ(r ? r->status : 0, 200) << target;
    return r ? r->body : std::string();
  }
};

TEST_F(FaultsTest, SessionExpiresAfterTheGivenNumberOfRequests) {
  std::string cookie = SignInAs("江南采购01");
  // Sets expiry after two requests; the control answer echoes the switch back as JSON.
  EXPECT_TRUE(Has(Control("/__sim/faults?expire_after=2"), "\"expireAfter\":2"));
  EXPECT_EQ(Get("/my_taobao.htm", cookie).status, 200);
  EXPECT_EQ(Get("/trade/itemlist/listBoughtItems.htm", cookie).status, 200);
  // The third request on the same cookie is past the count of two. It is redirected to the sign-in
  // page, and the session count drops to 0.
  Page third = Get("/trade/itemlist/listBoughtItems.htm", cookie);
  EXPECT_EQ(third.status, 302);
  EXPECT_EQ(third.location, Base() + "/member/login.jhtml");
  EXPECT_EQ(sim().state().sessions, 0);
  // A new sign-in works again and is not expired by the spent switch.
  std::string again = SignInAs("江南采购01");
  // Five requests are more than the old count of two, so any count left over would show up here as
  // a redirect.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Get("/my_taobao.htm", again).status, 200);
}

TEST_F(FaultsTest, AddressesLoadOnlyAfterTheGivenNumberOfFetches) {
  std::string cookie = SignInAs("鹿鸣小铺");
  const Order& o = FirstOrderOf("鹿鸣小铺");
  // With loading=2, the first two detail fetches show the loading text in place of the address,
  // but the order number is already on the page.
  Control("/__sim/faults?loading=2");
  for (int i = 0; i < 2; ++i) {
    Page p = Get(marketsim::DetailPath(o), cookie);
    EXPECT_TRUE(Has(p.body, "正在加载中"));
    EXPECT_FALSE(Has(p.body, o.expect.addr));
    EXPECT_TRUE(Has(p.body, o.id));
  }
  Page loaded = Get(marketsim::DetailPath(o), cookie);
  EXPECT_FALSE(Has(loaded.body, "正在加载中"));
  EXPECT_TRUE(Has(loaded.body, o.expect.addr));
  // Every detail fetch of the order is counted, the placeholder ones included: 2 + 1 = 3.
  EXPECT_EQ(sim().state().detailFetches.at(o.id), 3);
}

TEST_F(FaultsTest, DroppedConnectionsGiveNoAnswerThenServiceResumes) {
  // The simulator closes the next two connections without answering, so the httplib result is
  // empty.
  Control("/__sim/faults?drop=2");
  for (int i = 0; i < 2; ++i) {
    auto r = Client().Get("/member/login.jhtml");
    EXPECT_FALSE(r) << "answered " << (r ? r->status : 0);
  }
  EXPECT_EQ(Get("/member/login.jhtml").status, 200);
  auto state = sim().state();
  EXPECT_EQ(state.dropped, 2);
  // The served record holds both dropped requests and the answered one, oldest first. A dropped
  // request is logged with status 0.
  ASSERT_EQ(state.served.size(), 3u);
  EXPECT_EQ(state.served[0].status, 0);
  EXPECT_EQ(state.served[2].status, 200);
}

TEST_F(FaultsTest, ErrorStatusForAPathUntilCleared) {
  std::string cookie = SignInAs("鹿鸣小铺");
  const Order& o = FirstOrderOf("鹿鸣小铺");
  // The error switch takes path:status pairs and can be repeated. The detail page fails with 500,
  // while /my_taobao.htm is left alone.
  Control("/__sim/faults?error=/trade/detail:500&error=/member/reg.htm:404");
  Page failed = Get(marketsim::DetailPath(o), cookie);
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(failed.contentType, "text/html; charset=gbk");
  EXPECT_FALSE(Has(failed.body, o.id));
  EXPECT_EQ(Get("/my_taobao.htm", cookie).status, 200);
  // Status 0 removes the entry for that path only, so the /member/reg.htm entry is still there.
  Control("/__sim/faults?error=/trade/detail:0");
  EXPECT_EQ(Get(marketsim::DetailPath(o), cookie).status, 200);
  EXPECT_EQ(sim().faults().errors.size(), 1u);
}

TEST_F(FaultsTest, AnswersWaitTheGivenDelay) {
  Control("/__sim/faults?delay_ms=300");
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Get("/member/login.jhtml").status, 200);
  // steady_clock cannot jump with wall-clock changes. Only the lower bound of the wait is checked.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  // Reset clears every fault switch, so the delay goes back to 0.
  Control("/__sim/reset");
  EXPECT_EQ(sim().faults().delayMs, 0);
}

TEST_F(FaultsTest, StateReportsWhatWasSeenAsJson) {
  SignInAs("江南采购01");
  // The wrong password is recorded as a failed sign-in next to the successful one.
  SignIn("江南采购01", "wrong");
  // A path the market has no page for is still counted in the per-path tallies.
  Get("/tips/DOROVU.asp");
  std::string json = Control("/__sim/state");
  EXPECT_TRUE(Has(json, "{\"user\":\"江南采购01\",\"ok\":true,\"where\":\"login\"}"));
  EXPECT_TRUE(Has(json, "{\"user\":\"江南采购01\",\"ok\":false,\"where\":\"login\"}"));
  EXPECT_TRUE(Has(json, "\"/member/login.jhtml\":2"));
  EXPECT_TRUE(Has(json, "\"/tips/DOROVU.asp\":1"));
  EXPECT_TRUE(Has(json, "\"sessions\":1"));
  Control("/__sim/reset");
  // After reset, the sign-in record is an empty array.
  EXPECT_TRUE(Has(Control("/__sim/state"), "\"signIns\":[]"));
  // The market's orders and accounts, with what their pages read as.
  std::string orders =
      Control("/__sim/orders?side=sold&owner=%E9%B9%BF%E9%B8%A3%E5%B0%8F%E9%93%BA");
  // The owner query is the percent-encoded UTF-8 of this shop's name, and side=sold keeps bought
  // orders out of the answer.
  const Order& o = FirstOrderOf("鹿鸣小铺");
  EXPECT_TRUE(Has(orders, "\"id\":\"" + o.id + "\""));
  EXPECT_TRUE(Has(orders, "\"receiver_name\":\"" + o.expect.receiverName + "\""));
  EXPECT_FALSE(Has(orders, "\"side\":\"bought\""));
  EXPECT_TRUE(Has(Control("/__sim/accounts"), "\"name\":\"鹿鸣小铺:小美\""));
}

TEST_F(FaultsTest, ListensOnLoopbackAddressOnly) {
  // The base address is the loopback address followed by the port, so the port is the text after
  // it.
  int port = std::stoi(After(Base(), "127.0.0.1:"));
  auto connects = [port](const char* address) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address, &to.sin_addr);
    // Each probe uses a fresh socket, which is closed whether or not connect returned 0.
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    close(fd);
    return ok;
  };
  EXPECT_TRUE(connects("127.0.0.1"));
  // Any other address of this machine, 127.0.0.2 included, is refused: the socket is bound to
  // 127.0.0.1 alone.
  EXPECT_FALSE(connects("127.0.0.2"));
}

}  // namespace
}  // namespace simtest
