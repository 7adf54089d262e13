// Whose allowance a call spends, and what of the gateway's answer reaches the client.
#include <gtest/gtest.h>

#include <signal.h>

#include "ApiProxy.h"
#include "HubSupport.h"

namespace hub::test {
namespace {

using namespace std::chrono_literals;

const std::string kShopEncoded = "%E9%B9%BF%E9%B8%A3%E5%B0%8F%E9%93%BA";  // 鹿鸣小铺

std::string Flow(const std::string& base, const std::string& shopEncoded = kShopEncoded) {
  httplib::Client client(base);
  const auto res = client.Get("/DovecartHub/getflow.asp?codeid=" + shopEncoded);
  return res && res->status == 200 ? res->body : "(failed)";
}

// The platform's own refusal, as the gateway words it.
std::string PlatformError(int code, const std::string& msg, const std::string& subCode) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\" ?><error_response><code>" +
         std::to_string(code) + "</code><msg>" + msg + "</msg><sub_code>" + subCode +
         "</sub_code><sub_msg>x</sub_msg></error_response>";
}

std::string Repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

TEST(HubShopName, IsAShortNameOfLettersOfAnyScript) {
  const struct {
    std::string name;
    bool ok;
  } cases[] = {
      {"鹿鸣小铺", true},
      {"tb_12345", true},
      {"柠檬生活旗舰店:客服01", true},  // a sub-account
      {"shop 1", true},
      {"Ｍｕｊｉ·无印（上海）", true},
      {Repeat("店", 21), true},  // 63 bytes
      {std::string(64, 'a'), true},
      {"", false},
      {std::string(65, 'a'), false},
      {Repeat("店", 22), false},  // 66 bytes
      {" shop", false},
      {"shop ", false},
      {"a\nb", false},
      {"a\"b", false},
      {"<script>", false},
      {"a&b=c", false},
      {"100%", false},
      {"\xff\xfe", false},              // no UTF-8
      {"\xc0\xaf", false},              // an overlong "/"
      {"\xed\xa0\x80", false},          // a surrogate
      {"shop\xe2\x80\xae", false},      // right-to-left override
      {"sh\xe2\x80\x8bop", false},      // zero-width space
      {"\xe5\xba\x97\xe5\xba", false},  // cut inside a character
  };
  for (const auto& c : cases) EXPECT_EQ(IsShopName(c.name), c.ok) << c.name;
}

class HubCaller : public testing::Test {
 protected:
  HubFolder folder;
  TestGateway gateway;
};

// Calls the platform refuses before the method runs spend nothing: its checks of the caller
// (session key, signature, app key), and whatever it answers before them, such as the call limit
// ("App Call Limited", which it gives before it looks at key, signature or session). A caller
// without the shop's session key cannot use up its allowance. A call the method itself answered
// with an error was carried out by the platform and counts.
TEST_F(HubCaller, ACallerWithoutTheShopsSessionKeySpendsNothingOfItsAllowance) {
  RunningHub hub(folder.Config(gateway.Address(), 10));
  const struct {
    const char* what;
    std::string answer;
    int spent;
  } refusals[] = {
      {"invalid session", PlatformError(27, "Invalid session", "invalid-sessionkey"), 0},
      {"invalid signature", PlatformError(25, "Invalid signature", "isv.invalid-signature"), 0},
      {"unknown app key", PlatformError(29, "Invalid app Key", "isv.appkey-not-exists"), 0},
      {"missing session", PlatformError(26, "Missing session", ""), 0},
      {"the call limit", PlatformError(7, "App Call Limited", "accesscontrol.limited-by-app"), 0},
      {"no permission", PlatformError(11, "Insufficient isv permissions", "isv.permission-api"), 0},
      {"missing arguments", PlatformError(40, "Missing required arguments:tid", ""), 0},
      {"the method's error with a refused session",
       PlatformError(15, "Remote service error", "isv.session-expired"), 0},
      {"an error without a code",
       "<?xml version=\"1.0\" encoding=\"utf-8\" ?><error_response><msg>x</msg></error_response>",
       0},
      {"the method's own error",
       PlatformError(15, "Remote service error", "isv.logistics-offline-service-error:B01"), 1},
      {"the method's service timed out",
       PlatformError(15, "Remote service error", "isp.remote-service-timeout"), 1},
  };
  int spent = 0;
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.what);
    gateway.Answer(r.answer);
    for (int i = 0; i < 5; ++i) {
      const auto res = PostLines(hub.base(), ClientLines(kShopEncoded, "bogus"));
      ASSERT_TRUE(res);
      EXPECT_EQ(res->body, r.answer) << "the platform's answer reaches the client as it is";
    }
    spent += 5 * r.spent;
  }
  EXPECT_EQ(Flow(hub.base()), std::to_string(10 - spent));
  EXPECT_NE(hub.Log().find("outcome=refused-by-platform:27"), std::string::npos) << hub.Log();
  EXPECT_NE(hub.Log().find("outcome=refused-by-platform:7"), std::string::npos) << hub.Log();
}

TEST_F(HubCaller, ASpoofedCodeidLeavesTheShopItsAllowance) {
  RunningHub hub(folder.Config(gateway.Address(), 5));
  gateway.Answer(PlatformError(27, "Invalid session", "invalid-sessionkey"));
  for (int i = 0; i < 20; ++i)
    ASSERT_TRUE(PostLines(hub.base(), ClientLines(kShopEncoded, "bogus-session")));
  gateway.Answer(
      "<trades_sold_get_response><total_results>0</total_results>"
      "</trades_sold_get_response>");
  // The shop itself still has every call of the month.
  for (int i = 0; i < 5; ++i) {
    const auto res = PostLines(hub.base(), ClientLines(kShopEncoded));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body.find("<error_response>"), std::string::npos) << res->body;
  }
  EXPECT_NE(PostLines(hub.base(), ClientLines(kShopEncoded))->body.find("已用完"),
            std::string::npos);
}

// A codeid that is no shop name is refused before it reaches the counters or the log: a
// megabyte one does not get past the body limit, a long or strange one is refused by form.
TEST_F(HubCaller, ACodeidThatIsNoShopNameTouchesNeitherCountersNorLog) {
  RunningHub hub(folder.Config(gateway.Address(), 5));
  const std::string huge(1 << 20, 'x');
  const auto res = PostLines(hub.base(), ClientLines(huge));
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 413);
  for (const std::string& bad : {std::string(65, 'y'), std::string("a%0Ab"), std::string("%FF")}) {
    const auto answer = PostLines(hub.base(), ClientLines(bad));
    ASSERT_TRUE(answer);
    EXPECT_NE(answer->body.find("<error_response><code>hub.not-forwarded</code>"),
              std::string::npos);
    EXPECT_EQ(Flow(hub.base(), bad), "(failed)") << "the quota page refuses it too";
  }
  EXPECT_TRUE(gateway.Seen().empty());
  const std::string log = hub.Log();
  EXPECT_LT(log.size(), 3000u) << log;
  EXPECT_EQ(log.find("yyyyyyyy"), std::string::npos);
  EXPECT_NE(log.find("outcome=refused:bad-codeid"), std::string::npos);
  // The counters hold nothing but what a real shop used.
  EXPECT_LT(std::filesystem::file_size(folder.path() / "counters.db"), 64u * 1024);
}

// What the gateway sends that is not the platform's answer never reaches the client as one: a
// page of a box in front of the platform, an empty or cut answer.
TEST_F(HubCaller, AnAnswerThatIsNotThePlatformsXmlBecomesAnErrorAnswer) {
  RunningHub hub(folder.Config(gateway.Address(), 100));
  const std::string ok =
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<trades_sold_get_response>"
      "<total_results>0</total_results></trades_sold_get_response>\r\n";
  const struct {
    const char* what;
    std::string body;
    const char* contentType;
    bool passes;
    const char* shows;  // of what came, in the error answer
  } cases[] = {
      {"the platform's answer", ok, "text/xml;charset=UTF-8", true, ""},
      {"the platform's error", PlatformError(15, "Remote service error", "isv.x"), "text/xml", true,
       ""},
      {"an empty element", "<logistics_offline_send_response/>", "text/xml", true, ""},
      {"a maintenance page", "<html><body>系统维护中</body></html>", "text/html", false,
       "&lt;html&gt;&lt;body&gt;系统维护中"},
      {"nothing", "", "text/xml", false, "空应答"},
      {"JSON", "{\"trades_sold_get_response\":{}}", "application/json", false, "{\"trades_sold"},
      {"a cut answer", ok.substr(0, ok.size() - 20), "text/xml", false, "&lt;?xml"},
      {"another root", "<result>1</result>", "text/xml", false, "&lt;result&gt;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    gateway.Answer(c.body, c.contentType);
    const auto res = PostLines(hub.base(), ClientLines(kShopEncoded));
    ASSERT_TRUE(res);
    if (c.passes) {
      EXPECT_EQ(res->body, c.body);
      continue;
    }
    // It may have reached the platform, which answered nothing usable.
    EXPECT_EQ(
        res->body.rfind("<?xml version=\"1.0\" encoding=\"utf-8\" ?><error_response>"
                        "<code>hub.no-answer</code><msg>淘宝开放平台网关的应答不是开放平台的XML",
                        0),
        0u)
        << res->body;
    EXPECT_NE(res->body.find(c.shows), std::string::npos) << res->body;
    EXPECT_LT(res->body.size(), 600u);
  }
  EXPECT_EQ(Flow(hub.base()), "97") << "only the platform's answers count";
}

// A gateway that drips its answer or sends without end: the whole call ends at
// gateway_timeout_ms or at 1 MB of answer, and the hub's memory stays flat.
TEST_F(HubCaller, TheGatewayCallHasOneDeadlineAndASizeCap) {
  const struct {
    const char* what;
    std::string head;
    std::string piece;
    std::chrono::milliseconds every;
    const char* message;
    const char* left;
  } cases[] = {
      {"a byte every 100 ms", "HTTP/1.1 200 OK\r\nContent-Length: 40\r\n\r\n", "<", 100ms,
       "淘宝开放平台网关应答超时", "9"},
      {"headers dripping", "HTTP/1.1 200 OK\r\n", "X-Drip: 1\r\n", 100ms,
       "淘宝开放平台网关应答超时", "9"},
      {"400 MB declared", "HTTP/1.1 200 OK\r\nContent-Length: 419430400\r\n\r\n",
       std::string(1 << 16, 'x'), 0ms, "超过1MB", "9"},
      {"chunks without end", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
       "10000\r\n" + std::string(1 << 16, 'x') + "\r\n", 0ms, "超过1MB", "9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedGateway scripted([&](int fd, const std::atomic<bool>& stopping) {
      send(fd, c.head.data(), c.head.size(), MSG_NOSIGNAL);
      // At most 64 MB or 10 s, whichever comes first; the hub should go long before.
      const auto until = std::chrono::steady_clock::now() + 10s;
      for (std::size_t sent = 0;
           !stopping && sent < (64u << 20) && std::chrono::steady_clock::now() < until;
           sent += c.piece.size()) {
        if (send(fd, c.piece.data(), c.piece.size(), MSG_NOSIGNAL) <= 0) break;
        if (c.every.count()) std::this_thread::sleep_for(c.every);
      }
    });
    HubFolder own;
    const auto hub = std::make_unique<HubProcess>(
        own.WriteConfig(scripted.Address(), 10, "gateway_timeout_ms = 1000\n"));
    ASSERT_FALSE(hub->base().empty());
    const long before = ResidentKiB(hub->pid());
    const auto start = std::chrono::steady_clock::now();
    const auto res = PostLines(hub->base(), ClientLines(kShopEncoded));
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(res);
    EXPECT_LT(took, 1500ms);
    EXPECT_NE(res->body.find("<code>hub.no-answer</code>"), std::string::npos) << res->body;
    EXPECT_NE(res->body.find(c.message), std::string::npos)
        << res->body.substr(0, 300) << ReadFileBytes(own.path() / "hub.log");
    EXPECT_LT(ResidentKiB(hub->pid()) - before, 16 * 1024);
    // The platform may have carried the call out: it stays counted.
    EXPECT_EQ(Flow(hub->base()), c.left);
  }
}

}  // namespace
}  // namespace hub::test
