/*
 * Sorts a page of the sign-in browser into one SignInPage value. Known page texts are checked
 * first, then address prefixes built from endpoints, ignoring case. Anything unmatched is Other.
 */
#include "web/SignInPage.h"

#include <string>

namespace dovecart {

SignInPage ClassifySignInPage(const Endpoints& endpoints, const QString& url, const QString& text) {
  if (text.contains(QStringLiteral("您可以尝试以下操作:"))) return SignInPage::Offline;
  if (text.contains(QStringLiteral("请输入验证码"))) return SignInPage::PictureCode;

  auto startsWith = [&url](const std::string& prefix) {
    return url.startsWith(QString::fromStdString(prefix), Qt::CaseInsensitive);
  };
  // A prefix check, so the mini-style address with its query, opened by OpenSignInPage, counts as
  // the form.
  if (startsWith(endpoints.login + "/member/login.jhtml")) return SignInPage::LoginForm;
  if (startsWith(endpoints.personal + "/ie6.htm")) return SignInPage::OldBrowser;
  if (startsWith(endpoints.personal + "/my_taobao.htm") ||
      startsWith(endpoints.portal + "/?style=mini&c_isScure=true&quicklogin=true&oslanguage")) {
    return SignInPage::SignedIn;
  }
  return SignInPage::Other;
}

}  // namespace dovecart
