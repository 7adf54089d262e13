#include <gtest/gtest.h>

#include "ApiProxy.h"
#include "HubSupport.h"

namespace hub::test {
namespace {

using namespace std::chrono_literals;

const std::string kShop = "鹿鸣小铺";
const std::string kShopEncoded = "%E9%B9%BF%E9%B8%A3%E5%B0%8F%E9%93%BA";

std::string Flow(const std::string& base, const std::string& shopEncoded = kShopEncoded) {
  httplib::Client client(base);
  const auto res = client.Get("/DovecartHub/getflow.asp?codeid=" + shopEncoded);
  return res && res->status == 200 ? res->body : "(failed)";
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string body;
  for (const auto& l : lines) body += (body.empty() ? "" : "&") + l;
  return body;
}

TEST(HubForm, SplitsLinesAndDecodesTheShop) {
  EXPECT_EQ(SplitFormBody("a=1&&b=x=y&timestamp=2026-12-13 20:15:07&"),
            (std::vector<std::string>{"a=1", "b=x=y", "timestamp=2026-12-13 20:15:07"}));
  EXPECT_TRUE(SplitFormBody("").empty());
  EXPECT_EQ(LineName("sign=AB=C"), "sign");
  EXPECT_EQ(LineValue("sign=AB=C"), "AB=C");
  EXPECT_EQ(LineValue("flag"), "");
  const struct {
    const char* in;
    std::string out;
  } cases[] = {
      {"%E9%B9%BF", "鹿"}, {"abc123", "abc123"}, {"a%20b+c", "a b c"}, {"a%2Bb", "a+b"},
      {"100%", "100%"},    {"%4", "%4"},         {"%zz", "%zz"},       {"%e9%b9%bf", "鹿"},
  };
  for (const auto& c : cases) EXPECT_EQ(PercentDecode(c.in), c.out) << c.in;
}

class HubForwarding : public testing::Test {
 protected:
  HubFolder folder;
  TestGateway gateway;
};

// The gateway gets the client's signed lines byte for byte, in their order, as a form post —
// without the hub's own two lines — and the client gets the gateway's UTF-8 answer unchanged.
TEST_F(HubForwarding, ForwardsTheSignedLinesUnchangedAndPassesTheAnswerBack) {
  RunningHub hub(folder.Config(gateway.Address(), 100));
  const std::string answer =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><trades_sold_get_response><trades><trade>"
      "<receiver_name>张三</receiver_name><receiver_address>浙江省 杭州市 西湖区 文三路 "
      "\"88\"号</receiver_address></trade></trades></trades_sold_get_response>";
  gateway.Answer(answer);

  // Values as the client writes them: not escaped, a blank in the time, "=" inside a value.
  std::vector<std::string> lines = ClientLines(kShopEncoded);
  lines.insert(lines.begin() + 1, "company_code=OTHER");
  lines.insert(lines.begin() + 2, "memo=a=b%c");
  const auto res = PostLines(hub.base(), lines);
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, answer);
  EXPECT_EQ(res->get_header_value("Content-Type"), "text/xml; charset=utf-8");

  const auto seen = gateway.Seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].path, "/router/rest");
  EXPECT_EQ(seen[0].contentType, "application/x-www-form-urlencoded");
  std::vector<std::string> expected(lines.begin(), lines.end() - 2);  // no codeid, no qxversion
  EXPECT_EQ(seen[0].body, Joined(expected));
}

TEST_F(HubForwarding, AGatewayAnswerInAChineseCodePageArrivesAsUtf8) {
  RunningHub hub(folder.Config(gateway.Address(), 100));
  const struct {
    const char* contentType;
    std::string body;
    std::string expected;
  } cases[] = {
      {"text/xml; charset=GBK", "<a_response>\xd5\xc5\xc8\xfd</a_response>",
       "<a_response>张三</a_response>"},
      {"text/xml;charset=\"gb2312\"", "<a_response>\xd5\xc5\xc8\xfd</a_response>",
       "<a_response>张三</a_response>"},
      {"text/xml; charset=utf-8", "<a_response>张三</a_response>", "<a_response>张三</a_response>"},
      {"text/xml", "<a_response>张三</a_response>", "<a_response>张三</a_response>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.contentType);
    gateway.Answer(c.body, c.contentType);
    const auto res = PostLines(hub.base(), ClientLines(kShopEncoded));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, c.expected);
  }
}

TEST_F(HubForwarding, ACallWithoutAPlatformLineIsRefusedUnforwardedAndUncounted) {
  RunningHub hub(folder.Config(gateway.Address(), 100));
  const struct {
    const char* dropped;  // the line left out (or emptied: "name=")
    const char* named;
  } cases[] = {
      {"sign=", "sign"},     {"app_key=", "app_key"}, {"session=", "session"},
      {"method=", "method"}, {"codeid=", "codeid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dropped);
    for (bool emptied : {false, true}) {
      std::vector<std::string> lines;
      for (const auto& l : ClientLines(kShopEncoded)) {
        if (l.rfind(c.dropped, 0) != 0)
          lines.push_back(l);
        else if (emptied)
          lines.push_back(c.dropped);
      }
      const auto res = PostLines(hub.base(), lines);
      ASSERT_TRUE(res);
      EXPECT_EQ(res->status, 200);
      EXPECT_EQ(res->body, ErrorResponse(kNotForwarded, std::string("请求缺少参数: ") + c.named));
    }
  }
  EXPECT_TRUE(gateway.Seen().empty());
  EXPECT_EQ(Flow(hub.base()), "100");
}

// The hub reads and counts the platform's XML answers only: a call that asks for another format
// is refused before it is counted or forwarded.
TEST_F(HubForwarding, ACallForAnotherFormatThanXmlIsRefusedUnforwardedAndUncounted) {
  RunningHub hub(folder.Config(gateway.Address(), 100));
  const struct {
    std::vector<std::string> formats;  // in place of the client's "format=xml"
    bool forwarded;
  } cases[] = {
      {{"format=json"}, false},
      {{"format=JSON"}, false},
      {{"format=xml2"}, false},
      {{"format="}, false},
      {{"format=xml", "format=json"}, false},
      {{"format=xml"}, true},
      {{}, true},  // the platform's default is XML
  };
  int forwarded = 0;
  for (const auto& c : cases) {
    std::vector<std::string> lines;
    for (const auto& l : ClientLines(kShopEncoded)) {
      if (l != "format=xml")
        lines.push_back(l);
      else
        lines.insert(lines.end(), c.formats.begin(), c.formats.end());
    }
    SCOPED_TRACE(Joined(lines));
    const auto res = PostLines(hub.base(), lines);
    ASSERT_TRUE(res);
    if (c.forwarded) {
      ++forwarded;
      EXPECT_EQ(res->body.find("<error_response>"), std::string::npos) << res->body;
    } else {
      EXPECT_EQ(res->body, ErrorResponse(kNotForwarded, "API服务只转发format=xml的请求."));
    }
  }
  EXPECT_EQ(gateway.Seen().size(), static_cast<std::size_t>(forwarded));
  EXPECT_EQ(Flow(hub.base()), std::to_string(100 - forwarded));
  EXPECT_NE(hub.Log().find("outcome=refused:format"), std::string::npos);
}

TEST_F(HubForwarding, TheAllowanceCountsDownPerShopAndRefusesWhenSpent) {
  RunningHub hub(folder.Config(gateway.Address(), 3));
  EXPECT_EQ(Flow(hub.base()), "3");
  for (const char* left : {"2", "1", "0"}) {
    const auto res = PostLines(hub.base(), ClientLines(kShopEncoded));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body.find("<error_response>"), std::string::npos) << res->body;
    EXPECT_EQ(Flow(hub.base()), left);
  }
  const auto refused = PostLines(hub.base(), ClientLines(kShopEncoded));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 200);
  EXPECT_EQ(refused->body,
            ErrorResponse(kNotForwarded,
                          "本店铺本月的API调用次数(3次)已用完，请下月再试或联系软件客服."));
  EXPECT_EQ(gateway.Seen().size(), 3u) << "a refused call must not reach the platform";
  EXPECT_EQ(Flow(hub.base()), "0");

  // Another shop has its own allowance; a shop encoded with lower-case digits is the same shop.
  EXPECT_EQ(Flow(hub.base(), "tb_hzbuyer88"), "3");
  EXPECT_EQ(Flow(hub.base(), "%e9%b9%bf%e9%b8%a3%e5%b0%8f%e9%93%ba"), "0");
  ASSERT_TRUE(PostLines(hub.base(), ClientLines("tb_hzbuyer88")));
  EXPECT_EQ(Flow(hub.base(), "tb_hzbuyer88"), "2");
  EXPECT_EQ(gateway.Seen().size(), 4u);
}

// A burst of clients at once, more than the allowance: exactly the allowance reaches the
// platform, every other call is refused, none is lost on the way.
TEST_F(HubForwarding, ABurstOfClientsGetsExactlyTheAllowanceForwarded) {
  constexpr int kClients = 80, kAllowance = 50;
  RunningHub hub(folder.Config(gateway.Address(), kAllowance));
  std::atomic<int> ready{0}, forwarded{0}, refused{0}, other{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&] {
      ++ready;
      while (ready < kClients) std::this_thread::yield();
      const auto res = PostLines(hub.base(), ClientLines(kShopEncoded));
      if (!res)
        ++other;
      else if (res->body.find("已用完") != std::string::npos)
        ++refused;
      else if (res->body.find("<error_response>") == std::string::npos)
        ++forwarded;
      else
        ++other;
    });
  }
  for (auto& c : clients) c.join();
  EXPECT_EQ(forwarded.load(), kAllowance);
  EXPECT_EQ(refused.load(), kClients - kAllowance);
  EXPECT_EQ(other.load(), 0);
  EXPECT_EQ(gateway.Seen().size(), static_cast<std::size_t>(kAllowance));
  EXPECT_EQ(Flow(hub.base()), "0");
}

TEST_F(HubForwarding, ANewMonthBringsAFreshAllowance) {
  std::mutex mu;
  std::string month = "2026-12";
  RunningHub hub(folder.Config(gateway.Address(), 1), [&] {
    std::lock_guard<std::mutex> lock(mu);
    return month;
  });
  ASSERT_TRUE(PostLines(hub.base(), ClientLines(kShopEncoded)));
  EXPECT_NE(PostLines(hub.base(), ClientLines(kShopEncoded))->body.find("已用完"),
            std::string::npos);
  {
    std::lock_guard<std::mutex> lock(mu);
    month = "2027-01";
  }
  EXPECT_EQ(Flow(hub.base()), "1");
  EXPECT_EQ(PostLines(hub.base(), ClientLines(kShopEncoded))->body.find("<error_response>"),
            std::string::npos);
  EXPECT_EQ(gateway.Seen().size(), 2u);
}

// What the client sees when the gateway fails: an error answer with a reason and whether the
// call may have reached the gateway, in less time than the client waits (3.5 s), and the call
// given back unless the platform may have done it.
TEST_F(HubForwarding, EveryGatewayFailureIsAnErrorAnswerInTime) {
  const struct {
    const char* what;
    bool closed;
    int status;
    std::chrono::milliseconds stall;
    const char* code;
    const char* message;
    const char* left;  // of 10 calls after the failure
  } cases[] = {
      {"stalled longer than the client waits", false, 200, 4000ms, "hub.no-answer",
       "淘宝开放平台网关应答超时", "9"},
      {"error status", false, 502, 0ms, "hub.no-answer", "淘宝开放平台网关返回错误状态502", "10"},
      {"not found", false, 404, 0ms, "hub.no-answer", "淘宝开放平台网关返回错误状态404", "10"},
      {"connection refused", true, 200, 0ms, "hub.not-forwarded", "无法连接淘宝开放平台网关", "10"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HubFolder own;
    TestGateway failing;
    failing.Answer("<html>bad gateway</html>", "text/html", c.status);
    failing.StallFor(c.stall);
    RunningHub hub(own.Config(c.closed ? ClosedAddress() : failing.Address(), 10));

    const auto start = std::chrono::steady_clock::now();
    const auto res = PostLines(hub.base(), ClientLines(kShopEncoded));
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_LT(took, 3500ms);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body.rfind(std::string("<?xml version=\"1.0\" encoding=\"utf-8\" ?>"
                                          "<error_response><code>") +
                                  c.code + "</code><msg>",
                              0),
              0u)
        << res->body;
    EXPECT_NE(res->body.find(c.message), std::string::npos) << res->body;
    EXPECT_EQ(Flow(hub.base()), c.left);
  }
}

// The counters are in the file, not in the process: a restarted hub goes on counting.
TEST_F(HubForwarding, CountersSurviveARestartOfTheProgram) {
  const std::string config = folder.WriteConfig(gateway.Address(), 5);
  {
    HubProcess first(config);
    ASSERT_FALSE(first.base().empty()) << ReadFileBytes(folder.path() / "stdout.txt");
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(PostLines(first.base(), ClientLines(kShopEncoded)));
    EXPECT_EQ(Flow(first.base()), "3");
  }
  HubProcess second(config);
  ASSERT_FALSE(second.base().empty());
  EXPECT_EQ(Flow(second.base()), "3");
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(PostLines(second.base(), ClientLines(kShopEncoded)));
  EXPECT_NE(PostLines(second.base(), ClientLines(kShopEncoded))->body.find("已用完"),
            std::string::npos);
  EXPECT_EQ(gateway.Seen().size(), 5u);
}

}  // namespace
}  // namespace hub::test
