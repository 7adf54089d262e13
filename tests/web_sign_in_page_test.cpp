#include <gtest/gtest.h>

#include <QString>

#include "web/SignInPage.h"

namespace dovecart {
namespace {

Endpoints SignInHosts() {
  Endpoints e;
  e.login = "https://login.example.com";
  e.personal = "http://i.example.com";
  e.portal = "http://www.example.com";
  return e;
}

TEST(SignInPage, TextsDecideBeforeAddressesAndAddressesByTheirStartInAnyCase) {
  const Endpoints e = SignInHosts();
  struct Case {
    const char* url;
    const char* text;
    SignInPage page;
  };
  const Case cases[] = {
      {"https://login.example.com/member/login.jhtml?redirect=x", "<FORM>", SignInPage::LoginForm},
      {"HTTPS://LOGIN.EXAMPLE.COM/MEMBER/LOGIN.JHTML", "", SignInPage::LoginForm},
      // The page texts win over any address, the network message over the picture code.
      {"https://login.example.com/member/login.jhtml", "请输入验证码", SignInPage::PictureCode},
      {"http://i.example.com/my_taobao.htm", "您可以尝试以下操作: 请输入验证码",
       SignInPage::Offline},
      {"http://i.example.com/ie6.htm", "", SignInPage::OldBrowser},
      {"http://i.example.com/my_taobao.htm?nekot=1", "", SignInPage::SignedIn},
      {"http://www.example.com/?style=mini&c_isScure=true&quicklogin=true&oslanguage=zh", "",
       SignInPage::SignedIn},
      // Another host, a path elsewhere, or the address only inside the query: nothing yet.
      {"http://i.example.com.evil.net/my_taobao.htm", "", SignInPage::Other},
      {"http://evil.net/?next=http://i.example.com/my_taobao.htm", "", SignInPage::Other},
      {"http://www.example.com/?style=mini", "", SignInPage::Other},
      {"", "", SignInPage::Other},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClassifySignInPage(e, QString::fromUtf8(c.url), QString::fromUtf8(c.text)), c.page)
        << c.url << " | " << c.text;
  }
}

}  // namespace
}  // namespace dovecart
