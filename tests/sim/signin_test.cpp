// Sign-in, the session cookie gate, the OAuth page and the tips page of the simulator.

#include "SimSupport.h"

namespace simtest {
namespace {

// Hidden message block of the sign-in page; it is expected on every sign-in page, including the
// one a refused session leads to.
constexpr const char* kTimedOutMarker =
    "<DIV style=\"DISPLAY: none\" id=J_Message class=\"login-msg msg\">";

class SignInTest : public SimTest {};

TEST_F(SignInTest, SignInPageCarriesTheFieldsTheProgramFillsIn) {
  Page p = Get("/member/login.jhtml?style=mini");
  EXPECT_EQ(p.status, 200);
  // The page is GBK-encoded HTML. Without the picture-code fault it carries no code prompt.
  EXPECT_EQ(p.contentType, "text/html; charset=gbk");
  for (const char* part : {"name=TPL_username", "name=TPL_password",
                           "<INPUT id=J_SafeLoginCheck type=checkbox", "<BUTTON id=J_SubmitStatic",
                           "action=\"/member/login.jhtml?style=mini\"", kTimedOutMarker}) {
    EXPECT_TRUE(Has(p.body, part)) << part;
  }
  EXPECT_FALSE(Has(p.body, "请输入验证码"));
}

TEST_F(SignInTest, RightPasswordSetsSessionAndLandsOnMyTaobao) {
  // Each market account, shop sub-accounts included, signs in with its own password and lands on
  // the home page showing its nick.
  for (const auto& account : market().accounts) {
    SCOPED_TRACE(account.name);
    Page p = Post("/member/login.jhtml?style=mini",
                  FormEncode({{"TPL_username", account.name}, {"TPL_password", account.password}}));
    ASSERT_EQ(p.status, 302);
    EXPECT_EQ(p.location, Base() + "/my_taobao.htm");
    // The session is the cookie2 value, cut at the first semicolon.
    std::string cookie = Cut(p.setCookie, "cookie2=", ";");
    ASSERT_FALSE(cookie.empty());
    Page home = Get("/my_taobao.htm", cookie);
    EXPECT_EQ(home.status, 200);
    EXPECT_TRUE(
        Has(home.body, "<A class=user-nick href=" + Base() + "/my_taobao.htm>" + account.nick()));
  }
  auto state = sim().state();
  // One sign-in record per attempt, kept in attempt order, and one session per successful sign-in.
  // Record 3 is expected to be a shop sub-account written as shop:name.
  ASSERT_EQ(state.signIns.size(), market().accounts.size());
  EXPECT_EQ(state.signIns[3].user, "鹿鸣小铺:小美");
  EXPECT_TRUE(state.signIns[3].ok);
  EXPECT_EQ(state.sessions, static_cast<int>(market().accounts.size()));
}

TEST_F(SignInTest, WrongPasswordShowsTheSignInPageAgain) {
  Page p = Post("/member/login.jhtml?style=mini",
                FormEncode({{"TPL_username", "鹿鸣小铺"}, {"TPL_password", "not-the-password"}}));
  EXPECT_EQ(p.status, 200);
  // A wrong password answers 200 with the form and the mismatch message again, and sets no cookie.
  EXPECT_TRUE(p.setCookie.empty());
  EXPECT_TRUE(Has(p.body, "name=TPL_password"));
  EXPECT_TRUE(Has(p.body, "<BUTTON id=J_SubmitStatic"));
  EXPECT_TRUE(Has(p.body, "您输入的密码和账户名不匹配"));
  // An unknown account gets no session. Both refused attempts are recorded and neither opens a
  // session.
  EXPECT_EQ(SignIn("nobody", "x"), "");
  auto state = sim().state();
  ASSERT_EQ(state.signIns.size(), 2u);
  EXPECT_FALSE(state.signIns[0].ok);
  EXPECT_EQ(state.sessions, 0);
}

// Without a valid session every signed-in page sends the browser to the sign-in page, whose
// body carries the timed-out-session marker and no order number.
TEST_F(SignInTest, PagesWithoutValidSessionLeadToTheSignInPage) {
  const auto& order = market().orders.front();
  const std::string soldForm = "event_submit_do_query=1&pageNum=0&auctionStatus=ALL";
  for (const std::string& cookie :
       {std::string(), std::string("0123456789abcdef0123456789abcdef")}) {
    std::vector<Page> answers = {
        Get("/trade/itemlist/listBoughtItems.htm?auctionStatus=ALL", cookie),
        Post("/trade/itemlist/list_sold_items.htm", soldForm, cookie),
        Get(marketsim::DetailPath(order), cookie), Get("/my_taobao.htm", cookie)};
    for (const Page& p : answers) {
      EXPECT_EQ(p.status, 302);
      // Each page redirects to the bare sign-in path, without the mini style.
      EXPECT_EQ(p.location, Base() + "/member/login.jhtml");
    }
  }
  Page login = Get("/member/login.jhtml");
  EXPECT_TRUE(Has(login.body, kTimedOutMarker));
  // The sign-in page shows the marker and nothing of the order.
  EXPECT_FALSE(Has(login.body, order.id));
}

TEST_F(SignInTest, LandingSwitchesLeadToPortalOrIe6Page) {
  marketsim::Faults faults;
  faults.landing = "portal";
  sim().SetFaults(faults);
  Page portal = Post("/member/login.jhtml?style=mini",
                     FormEncode({{"TPL_username", "江南采购01"}, {"TPL_password", "jn@2024buy"}}));
  ASSERT_EQ(portal.status, 302);
  // rfind at position 0 is a prefix test: the redirect must begin with the portal path, whatever
  // follows the oslanguage parameter.
  EXPECT_EQ(
      portal.location.rfind(Base() + "/?style=mini&c_isScure=true&quicklogin=true&oslanguage", 0),
      0u)
      << portal.location;
  EXPECT_EQ(Get("/?style=mini&c_isScure=true&quicklogin=true&oslanguage=zh-CN").status, 200);

  faults.landing = "ie6";
  sim().SetFaults(faults);
  Page ie6 = Post("/member/login.jhtml?style=mini",
                  FormEncode({{"TPL_username", "江南采购01"}, {"TPL_password", "jn@2024buy"}}));
  EXPECT_EQ(ie6.location, Base() + "/ie6.htm");
  // The ie6 landing sets no session cookie.
  EXPECT_TRUE(ie6.setCookie.empty());
  EXPECT_EQ(Get("/ie6.htm").status, 200);
}

TEST_F(SignInTest, PictureCodeIsAskedAndChecked) {
  Client().Get("/__sim/faults?captcha=1");
  Page p = Get("/member/login.jhtml?style=mini");
  EXPECT_TRUE(Has(p.body, "请输入验证码"));
  // The picture code is shown as text in the span, so it can be read straight off the page.
  std::string code = Cut(p.body, "<SPAN id=J_CheckCodeImg class=check-code>", "</SPAN>");
  ASSERT_FALSE(code.empty());
  // Without the code the sign-in fails. With it the same account is redirected, and once the fault
  // is cleared the plain helper succeeds again.
  EXPECT_EQ(SignInAs("江南采购01"), "");
  Page ok = Post("/member/login.jhtml", FormEncode({{"TPL_username", "江南采购01"},
                                                    {"TPL_password", "jn@2024buy"},
                                                    {"TPL_checkcode", code}}));
  EXPECT_EQ(ok.status, 302);
  Client().Get("/__sim/faults?captcha=0");
  EXPECT_NE(SignInAs("江南采购01"), "");
}

TEST_F(SignInTest, OAuthPageGivesTokensOfTheSignedInSeller) {
  const std::string appKey = "23456789";
  Page form = Get("/authorize?response_type=token&client_id=" + appKey);
  EXPECT_TRUE(Has(form.body, "name=TPL_username"));
  // The form posts back to the same query, with the & escaped inside the attribute.
  EXPECT_TRUE(Has(form.body, "action=\"/authorize?response_type=token&amp;client_id=23456789\""));

  auto post = [&](const char* user, const char* password) {
    return Post("/authorize?response_type=token&client_id=" + appKey,
                FormEncode({{"TPL_username", user}, {"TPL_password", password}}));
  };
  Page buyer = post("江南采购01", "jn@2024buy");
  // A buyer account gets no token.
  EXPECT_FALSE(Has(buyer.body, "J_AccessToken"));
  Page seller = post("柠檬生活旗舰店:售后阿柠", "aning8888");
  EXPECT_EQ(seller.status, 200);
  // A shop sub-account receives its shop's nick and tokens. The tokens depend on both the shop and
  // the key.
  EXPECT_EQ(Cut(seller.body, "<DD id=J_UserNick>", "</DD>"), "柠檬生活旗舰店");
  std::string access = Cut(seller.body, "<DD id=J_AccessToken>", "</DD>");
  EXPECT_EQ(access, marketsim::AccessToken(market(), "柠檬生活旗舰店", appKey));
  EXPECT_EQ(Cut(seller.body, "<DD id=J_RefreshToken>", "</DD>"),
            marketsim::RefreshToken(market(), "柠檬生活旗舰店", appKey));
  EXPECT_NE(access, marketsim::AccessToken(market(), "柠檬生活旗舰店", "other-key"));
  EXPECT_NE(access, marketsim::AccessToken(market(), "鹿鸣小铺", appKey));

  // Once signed in, the page shows the tokens straight away.
  std::string cookie = Cut(seller.setCookie, "cookie2=", ";");
  // With the session cookie, a plain GET already shows the tokens, with no form post needed.
  EXPECT_TRUE(Has(Get("/authorize?response_type=token&client_id=" + appKey, cookie).body, access));
  // A request without client_id is rejected with 400.
  EXPECT_EQ(Get("/authorize?response_type=token").status, 400);
}

TEST_F(SignInTest, TipsPageAnswersGbkTextBelowAnyBasePath) {
  // The page is found by its file name under any base path. Its body is GBK text split on CRLF, at
  // least three lines, the first holding the greeting.
  for (const char* path : {"/tips/DOROVU.asp", "/DOROVU.asp", "/dovecart/hub/DOROVU.asp"}) {
    Page p = Get(path);
    EXPECT_EQ(p.status, 200) << path;
    EXPECT_EQ(p.contentType, "text/plain; charset=gbk");
    auto lines = Split(p.body, "\r\n");
    EXPECT_GE(lines.size(), 3u);
    EXPECT_TRUE(Has(lines[0], "欢迎使用"));
  }
}

}  // namespace
}  // namespace simtest
