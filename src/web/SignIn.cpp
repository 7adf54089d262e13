#include "web/SignIn.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>
#include <algorithm>
#include <cmath>

#include "accounts/AccountStore.h"
#include "app/MainWindow.h"
#include "app/Prompter.h"
#include "app/StatusWidgets.h"
#include "app/UiHelpers.h"
#include "common/Login.h"
#include "common/Text.h"
#include "crypto/Keys.h"
#include "store/Settings.h"
#include "web/Browser.h"

namespace dovecart {
namespace {

const QString kTip = QStringLiteral("提示");
const QString kSignedInCaption = QStringLiteral("注销登录");
const QString kSignInCaption = QStringLiteral("登录");

int Tag(const QToolButton* button) {
  return button->property("tag").toInt();
}
void SetTag(QToolButton* button, int tag) {
  button->setProperty("tag", tag);
}

// Holds the deciphered password for the moment of filling in and wipes it on every way out.
class ClearText {
 public:
  explicit ClearText(std::string text)
      : utf8_(std::move(text)), text_(QString::fromStdString(utf8_)) {}
  ~ClearText() {
    std::fill(utf8_.begin(), utf8_.end(), '\0');
    text_.fill(QChar(0));
  }
  ClearText(const ClearText&) = delete;
  ClearText& operator=(const ClearText&) = delete;
  const QString& text() const { return text_; }

 private:
  std::string utf8_;
  QString text_;
};

// Right after a load has finished, QtWebEngine may drop a script request without ever answering
// it, which would hold the first look at the page for the whole script time-out. Short probes,
// repeated until one is answered, take that moment before the page is read.
void AwaitScripting(Browser& browser) {
  const int saved = browser.ScriptTimeout();
  browser.SetScriptTimeout(250);
  for (int attempt = 0; attempt < 8; ++attempt) {
    if (browser.RunScript(QStringLiteral("1")).isValid()) break;
  }
  browser.SetScriptTimeout(saved);
}

}  // namespace

SignIn::SignIn(TfrmMain& window, TLOGIN& login, ReloadList reloadList)
    : QObject(&window), w_(window), login_(login), reloadList_(std::move(reloadList)) {
  setObjectName("SignIn");
  apiWay_ = GetParaValue(w_.db(), para::kApiWay) == "1";

  // The sign-in panel: the browser, "关闭" at the top right, the force-close link at the bottom
  // left. The panel itself is the window's; it stays shown and is put in front or behind.
  QFrame* panel = w_.PanelWebBrowserLogin;
  WebBrowserLogin = new Browser(panel);
  WebBrowserLogin->setObjectName("_WebBrowserLogin");
  WebBrowserLogin->setGeometry(10, 33, 427, 278);
  WebBrowserLogin->show();

  const QString linkStyle = QStringLiteral("color: blue; text-decoration: underline;");
  CloseLink = new ClickLabel(QStringLiteral("关闭"), panel);
  CloseLink->setObjectName("_CloseLogin");
  CloseLink->setStyleSheet(linkStyle);
  CloseLink->adjustSize();
  CloseLink->move(panel->width() - 10 - CloseLink->width(), 10);
  CloseLink->show();
  ForceCloseLink = new ClickLabel(QStringLiteral("确认已登录，我强制关闭此页"), panel);
  ForceCloseLink->setObjectName("_ForceCloseLogin");
  ForceCloseLink->setStyleSheet(linkStyle);
  ForceCloseLink->adjustSize();
  ForceCloseLink->move(10, 33 + 278 + 12);
  ForceCloseLink->show();
  panel->installEventFilter(this);
}

SignIn::~SignIn() = default;

SignIn* SignIn::Of(TfrmMain& window) {
  return window.findChild<SignIn*>("SignIn", Qt::FindDirectChildrenOnly);
}

void SignIn::Attach() {
  connect(w_.Users_SRC, &QComboBox::activated, this,
          [this] { w_.Guarded([this] { Users_SRCChange(); }); });
  connect(w_.Users_OBJ, &QComboBox::activated, this,
          [this] { w_.Guarded([this] { Users_OBJChange(); }); });
  connect(w_.LoginSource, &QToolButton::clicked, this,
          [this] { w_.Guarded([this] { LoginSourceClick(); }); });
  connect(w_.LoginObject, &QToolButton::clicked, this,
          [this] { w_.Guarded([this] { LoginObjectClick(); }); });
  connect(WebBrowserLogin, &Browser::documentComplete, this, [this](const QString& url) {
    w_.Guarded([this, url] { WebBrowserLoginDocumentComplete(url); });
  });
  connect(CloseLink, &ClickLabel::clicked, this, [this] { CloseLinkClick(); });
  connect(ForceCloseLink, &ClickLabel::clicked, this, [this] { ForceCloseLinkClick(); });
  SetTag(w_.LoginSource, 0);
  SetTag(w_.LoginObject, 0);
  w_.LoginSource->setEnabled(true);
  w_.LoginObject->setEnabled(true);
  w_.AddSetupStep(setup::kAccountPickers, [this] { GetUserList(); });
}

// ---- pickers ------------------------------------------------------------------------------

void SignIn::GetUserList() {
  w_.Users_SRC->clear();
  w_.Users_OBJ->clear();
  Users_SRC_Value.clear();
  Users_OBJ_Value.clear();
  for (const AccountRow& row : LoadAllAccounts(w_.db())) {
    if (row.ntype == kBuyerAccount) {
      w_.Users_SRC->addItem(Q(row.userName));
      Users_SRC_Value.push_back(Trim(row.password));
    } else if (row.ntype == kSellerAccount) {
      w_.Users_OBJ->addItem(Q(row.userName));
      Users_OBJ_Value.push_back(Trim(row.password));
    }
  }
  auto choose = [this](QComboBox* box, int key) {
    const int at = box->findText(Q(GetParaValue(w_.db(), key)), Qt::MatchExactly);
    box->setCurrentIndex(at >= 0 ? at : (box->count() > 0 ? 0 : -1));
  };
  choose(w_.Users_SRC, para::kLastBuyer);
  choose(w_.Users_OBJ, para::kLastSeller);
  GetLoginUserID_M();
}

void SignIn::GetLoginUserID_M() {
  if (w_.Users_SRC->count() > 0 && w_.Users_SRC->currentIndex() >= 0) {
    login_.User_SRC = Trim(S(w_.Users_SRC->currentText()));
    login_.Nick_SRC = AccountNick(login_.User_SRC);
  } else {
    login_.User_SRC.clear();
    login_.Nick_SRC.clear();
  }
  if (w_.Users_OBJ->count() > 0 && w_.Users_OBJ->currentIndex() >= 0) {
    login_.User_OBJ = Trim(S(w_.Users_OBJ->currentText()));
    login_.Nick_OBJ = AccountNick(login_.User_OBJ);
  } else {
    login_.User_OBJ.clear();
    login_.Nick_OBJ.clear();
  }
}

void SignIn::Users_SRCChange() {
  login_.User_SRC = Trim(S(w_.Users_SRC->currentText()));
  login_.Nick_SRC = AccountNick(login_.User_SRC);
  SetParaValue(w_.db(), para::kLastBuyer, login_.User_SRC);
  if (reloadList_) reloadList_(kBoughtSide);
}

void SignIn::Users_OBJChange() {
  login_.User_OBJ = Trim(S(w_.Users_OBJ->currentText()));
  login_.Nick_OBJ = AccountNick(login_.User_OBJ);
  SetParaValue(w_.db(), para::kLastSeller, login_.User_OBJ);
  if (apiWay_ && RefreshQuota) RefreshQuota();
  if (reloadList_) reloadList_(kSoldSide);
}

// ---- sign-in buttons ----------------------------------------------------------------------

void SignIn::LoginSourceClick() {
  if (w_.IsBusy()) return;
  StartSignIn(kBoughtSide);
}

void SignIn::LoginObjectClick() {
  StartSignIn(kSoldSide);
}

void SignIn::StartSignIn(int side) {
  const bool bought = side == kBoughtSide;
  QToolButton* button = bought ? w_.LoginSource : w_.LoginObject;
  QComboBox* picker = bought ? w_.Users_SRC : w_.Users_OBJ;
  const std::vector<std::string>& passwords = bought ? Users_SRC_Value : Users_OBJ_Value;

  if (Tag(button) == 1) {
    // Signing out only returns the side's controls to the signed-out state.
    if (w_.prompter().ask(&w_, kTip, "是否要注销登录? (" + picker->currentText() + ")",
                          Prompter::Icon::Question)) {
      bought ? ReLogin_Source() : ReLogin_Object();
    }
    return;
  }

  if (bought) login_.ReLoginFlag = 0;
  login_.LoginUser = Trim(S(picker->currentText()));
  const int index = picker->currentIndex();
  login_.LoginPassword =
      index >= 0 && index < static_cast<int>(passwords.size()) ? passwords[index] : std::string();
  (bought ? login_.User_SRC : login_.User_OBJ) = login_.LoginUser;
  login_.LoginSide = side;

  if (login_.LoginUser.empty()) {
    w_.prompter().warn(&w_, kTip, "请选择要登录的账号.");
    picker->setFocus();
    return;
  }

  w_.ShowProcessPanel(side);
  w_.lblCaption->setText("正在登录中,请稍等...(淘宝账号:" + picker->currentText() + ")");
  w_.ProcessPanel->show();

  Browser::EndBrowserSession();
  CentreLoginPanel();
  WebBrowserLogin->Navigate(QUrl(Q(w_.endpoints().login + "/member/login.jhtml?style=mini")));
}

void SignIn::ReLogin_Source() {
  w_.Users_SRC->setEnabled(true);
  w_.LoginSource->setText(kSignInCaption);
  SetTag(w_.LoginSource, 0);
  w_.GetOrders_Source->setEnabled(false);
}

void SignIn::ReLogin_Object() {
  w_.Users_OBJ->setEnabled(true);
  w_.LoginObject->setText(kSignInCaption);
  SetTag(w_.LoginObject, 0);
  w_.GetOrders_Object->setEnabled(false);
  w_.Send->setEnabled(false);
}

void SignIn::SetSideSignedIn(int side, bool signedIn) {
  if (side == kBoughtSide) {
    w_.GetOrders_Source->setEnabled(signedIn);
    w_.Users_SRC->setEnabled(!signedIn);
    w_.LoginSource->setText(signedIn ? kSignedInCaption : kSignInCaption);
    SetTag(w_.LoginSource, signedIn ? 1 : 0);
  } else {
    w_.GetOrders_Object->setEnabled(signedIn);
    // The API way ships without a web session: its button is not the web sign-in's.
    if (signedIn || !apiWay_) w_.Send->setEnabled(signedIn);
    w_.Users_OBJ->setEnabled(!signedIn);
    w_.LoginObject->setText(signedIn ? kSignedInCaption : kSignInCaption);
    SetTag(w_.LoginObject, signedIn ? 1 : 0);
  }
}

void SignIn::MarkSignedIn(int side) {
  // One marketplace session for all browsers: the other side is signed out.
  if (side == kBoughtSide) {
    SetSideSignedIn(kBoughtSide, true);
    SetSideSignedIn(kSoldSide, false);
  } else if (side == kSoldSide) {
    SetSideSignedIn(kBoughtSide, false);
    SetSideSignedIn(kSoldSide, true);
  }
}

// ---- the sign-in panel --------------------------------------------------------------------

void SignIn::CentreLoginPanel() {
  QFrame* panel = w_.PanelWebBrowserLogin;
  const QPoint inWindow(
      static_cast<int>(std::nearbyint(w_.width() / 2.0 - panel->width() / 2.0)),
      static_cast<int>(std::nearbyint(w_.height() / 2.0 - panel->height() / 2.0)));
  QWidget* parent = panel->parentWidget();
  panel->move(parent == &w_ ? inWindow : parent->mapFrom(&w_, inWindow));
}

void SignIn::LoginPanelToFront() {
  w_.PanelWebBrowserLogin->raise();
}

void SignIn::LoginPanelToBack() {
  w_.PanelWebBrowserLogin->lower();
}

void SignIn::CloseLinkClick() {
  login_.ReLoginFlag = 0;
  LoginPanelToBack();
}

void SignIn::ForceCloseLinkClick() {
  LoginPanelToBack();
  w_.lblCaption->setText("登录成功.(" + Q(Trim(login_.LoginUser)) + ")");
  MarkSignedIn(login_.LoginSide);
  w_.ProcessPanel->hide();
}

bool SignIn::eventFilter(QObject* watched, QEvent* event) {
  // The panel moves with the mouse pressed on its own surface (not on the browser or the links).
  if (watched == w_.PanelWebBrowserLogin) {
    QFrame* panel = w_.PanelWebBrowserLogin;
    switch (event->type()) {
      case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() == Qt::LeftButton) {
          dragging_ = true;
          dragOffset_ = e->position().toPoint();
          return true;
        }
        break;
      }
      case QEvent::MouseMove:
        if (dragging_) {
          auto* e = static_cast<QMouseEvent*>(event);
          panel->move(panel->mapToParent(e->position().toPoint()) - dragOffset_);
          return true;
        }
        break;
      case QEvent::MouseButtonRelease:
        if (dragging_) {
          dragging_ = false;
          return true;
        }
        break;
      default:
        break;
    }
  }
  return QObject::eventFilter(watched, event);
}

// ---- the sign-in state machine ------------------------------------------------------------

void SignIn::WebBrowserLoginDocumentComplete(const QString& url) {
  AwaitScripting(*WebBrowserLogin);
  const QString text = WebBrowserLogin->GetDocumentText();
  if (w_.IsDebugMode()) {
    w_.AddDebugLine("*URL:" + url);
    if (w_.DebugDetail->isChecked()) w_.AddDebugLine("_WebBrowserLogin:" + text);
  }

  if (text.contains(QStringLiteral("您可以尝试以下操作:"))) {
    w_.prompter().error(&w_, kTip, "无法正常访问互联网,请检查网络是否正常.");
    w_.ProcessPanel->hide();
    return;
  }
  if (text.contains(QStringLiteral("请输入验证码"))) {
    // A picture code: the user completes the sign-in by hand in the panel.
    w_.ProcessPanel->hide();
    CentreLoginPanel();
    LoginPanelToFront();
    return;
  }

  const Endpoints& e = w_.endpoints();
  auto startsWith = [&url](const std::string& prefix) {
    return url.startsWith(Q(prefix), Qt::CaseInsensitive);
  };
  if (startsWith(e.login + "/member/login.jhtml")) {
    FillInLoginPage();
    return;
  }
  if (startsWith(e.personal + "/ie6.htm")) {
    LoginPanelToBack();
    w_.prompter().warn(&w_, kTip, "检测到本机环境浏览器为IE6,淘宝已不支持，请升级至IE8以上版本。");
    return;
  }
  if (startsWith(e.personal + "/my_taobao.htm") ||
      startsWith(e.portal + "/?style=mini&c_isScure=true&quicklogin=true&oslanguage")) {
    LoginPanelToBack();
    w_.lblCaption->setText("登录成功.(" + Q(Trim(login_.LoginUser)) + ")");
    w_.ProcessPanel->hide();
    MarkSignedIn(login_.LoginSide);
    if (login_.ReLoginFlag == 1 && ResumeDownload) ResumeDownload();
  }
}

void SignIn::ShowFailure() {
  LoginPanelToFront();
  w_.ProcessPanel->hide();
  w_.AddDebugLine("*ERR自动登录:" + WebBrowserLogin->LastError(), true);
}

void SignIn::FillInLoginPage() {
  w_.lblCaption->setText("正在验证中...(" + Q(login_.LoginUser) + ")");
  const ClearText password(
      DecipherAccountPassword(w_.Context().store.keys, login_.LoginUser, login_.LoginPassword));

  auto missing = [this] {
    CentreLoginPanel();
    LoginPanelToFront();
    w_.ProcessPanel->hide();
  };

  const WebElement user = WebBrowserLogin->ElementByName("TPL_username");
  if (!user) {
    missing();
    return;
  }
  if (!user.SetValue(Q(login_.LoginUser))) {
    ShowFailure();
    return;
  }
  const WebElement safeLogin = WebBrowserLogin->ElementById("J_SafeLoginCheck");
  if (safeLogin && (!safeLogin.SetAttribute("checked", "true") || !safeLogin.Click())) {
    ShowFailure();
    return;
  }
  const WebElement pass = WebBrowserLogin->ElementByName("TPL_password");
  if (!pass) {
    missing();
    return;
  }
  if (!pass.SetValue(password.text())) {
    ShowFailure();
    return;
  }
  const WebElement submit = WebBrowserLogin->ElementById("J_SubmitStatic");
  if (!submit) {
    LoginPanelToFront();
    return;
  }
  submit.Click();
}

SignIn& InstallSignIn(TfrmMain& window, TLOGIN& login, SignIn::ReloadList reloadList) {
  auto* signIn = new SignIn(window, login, std::move(reloadList));
  signIn->Attach();
  return *signIn;
}

}  // namespace dovecart
