/*
 * Runs the account pickers and the browser sign-in of the main window, and keeps the shared TLOGIN
 * record and each side's buttons in step. GetUserList fills both pickers from the account store,
 * with each side's enciphered passwords in a vector at the same index. A sign-in button click goes
 * to StartSignIn, which records the user, password and side, shows the busy panel, ends the
 * browser session, centres the hidden panel and opens the sign-in page. From then on, every
 * document-complete is classified by ClassifySignInPage and either fills in the form, hands over
 * to the user in the panel, or marks the side signed in. A button's "tag" property is 1 while its
 * side is signed in, and submitted_ keeps a refused password from being sent twice. Attach must
 * follow construction, as InstallSignIn does.
 */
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
#include "common/Login.h"
#include "common/Text.h"
#include "crypto/Keys.h"
#include "store/Config.h"
#include "ui/BusyPanel.h"
#include "ui/Prompter.h"
#include "ui/SidePanel.h"
#include "ui/StatusWidgets.h"
#include "ui/UiHelpers.h"
#include "ui/Workbench.h"
#include "web/Browser.h"
#include "web/SignInPage.h"

namespace dovecart {
namespace {

const QString kTip = QStringLiteral("提示");
const QString kSignedInCaption = QStringLiteral("注销登录");
const QString kSignInCaption = QStringLiteral("登录");

// The tag is a dynamic property. An unset property reads as 0, so a button that was never tagged
// counts as signed out.
int Tag(const QToolButton* button) {
  return button->property("tag").toInt();
}
void SetTag(QToolButton* button, int tag) {
  button->setProperty("tag", tag);
}

// The status line's words when a sign-in of one side has signed the other side's account out.
QString SignedOutNotice(Side signedIn, const QString& otherAccount) {
  // The side that just signed in picks the sentence, and the name of the other side's account
  // fills %1.
  return signedIn == Side::Bought
             ? QStringLiteral(
                   "已登录买家账号,卖家账号 %1 随之退出登录(同一时间只能登录一个淘宝账号).")
                   .arg(otherAccount)
             : QStringLiteral(
                   "已登录卖家账号,买家账号 %1 随之退出登录(同一时间只能登录一个淘宝账号).")
                   .arg(otherAccount);
}

// Holds the deciphered password for the moment of filling in and wipes it on every way out.
class ClearText {
 public:
  // The deciphered password is kept twice, as UTF-8 bytes and as a QString, and the destructor
  // zero-fills both. Used as a local, it is cleared on every return path of FillInLoginPage.
  // Copying is deleted, so these two members are the object's only copies.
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

}  // namespace

SignIn::SignIn(Workbench& workbench)
    : QObject(workbench.Window()), w_(workbench), login_(workbench.Login()) {
  setObjectName("SignIn");
  apiWay_ = GetText(w_.db(), Setting::ApiWay) == "1";

  // The sign-in panel: the browser, "关闭" at the top right, the force-close link at the bottom
  // left. The panel itself is the window's; it stays shown and is put in front or behind.
  QWidget* panel = LoginPanel();
  WebBrowserLogin = new Browser(panel);
  // Long page waits show on the process panel.
  connect(WebBrowserLogin, &Browser::pageWait, &w_.Busy(), &BusyPanel::NotePageWait);
  WebBrowserLogin->setObjectName("_WebBrowserLogin");
  WebBrowserLogin->setGeometry(10, 33, 427, 278);
  WebBrowserLogin->show();

  const QString linkStyle = QStringLiteral("color: blue; text-decoration: underline;");
  CloseLink = new ClickLabel(QStringLiteral("关闭"), panel);
  CloseLink->setObjectName("_CloseLogin");
  CloseLink->setStyleSheet(linkStyle);
  CloseLink->adjustSize();
  // Right-aligned with a 10 px margin: x = panel width − 10 − link width.
  CloseLink->move(panel->width() - 10 - CloseLink->width(), 10);
  CloseLink->show();
  ForceCloseLink = new ClickLabel(QStringLiteral("确认已登录，我强制关闭此页"), panel);
  ForceCloseLink->setObjectName("_ForceCloseLogin");
  ForceCloseLink->setStyleSheet(linkStyle);
  ForceCloseLink->adjustSize();
  // Sits 12 px below the browser's bottom edge: y = 33 + 278 + 12 = 323.
  ForceCloseLink->move(10, 33 + 278 + 12);
  ForceCloseLink->show();
  // The filter on the panel is what makes it draggable (see eventFilter).
  panel->installEventFilter(this);
}

SignIn::~SignIn() = default;

QWidget* SignIn::LoginPanel() {
  return w_.BrowserPanel(BrowserSlot::Login);
}

QComboBox* SignIn::Picker(Side side) {
  return w_.Panel(side).Accounts();
}

QToolButton* SignIn::LoginButton(Side side) {
  return w_.Panel(side).Button(SideButton::Login);
}

// The picker and button handlers run inside w_.Guarded; the two link handlers call straight
// through. Both tags start at 0, so both sides begin signed out. The pickers are not filled here
// but at the AccountPickers set-up step.
void SignIn::Attach() {
  connect(Picker(Side::Bought), &QComboBox::activated, this,
          [this] { w_.Guarded([this] { Users_SRCChange(); }); });
  connect(Picker(Side::Sold), &QComboBox::activated, this,
          [this] { w_.Guarded([this] { Users_OBJChange(); }); });
  connect(LoginButton(Side::Bought), &QToolButton::clicked, this,
          [this] { w_.Guarded([this] { LoginSourceClick(); }); });
  connect(LoginButton(Side::Sold), &QToolButton::clicked, this,
          [this] { w_.Guarded([this] { LoginObjectClick(); }); });
  connect(WebBrowserLogin, &Browser::documentComplete, this, [this](const QString& url) {
    w_.Guarded([this, url] { WebBrowserLoginDocumentComplete(url); });
  });
  connect(CloseLink, &ClickLabel::clicked, this, [this] { CloseLinkClick(); });
  connect(ForceCloseLink, &ClickLabel::clicked, this, [this] { ForceCloseLinkClick(); });
  for (Side side : kBothSides) {
    SetTag(LoginButton(side), 0);
    LoginButton(side)->setEnabled(true);
  }
  w_.AddSetupStep(SetupStep::AccountPickers, [this] { GetUserList(); });
}

// ---- pickers ------------------------------------------------------------------------------

void SignIn::GetUserList() {
  QComboBox* buyers = Picker(Side::Bought);
  QComboBox* sellers = Picker(Side::Sold);
  // Pickers and password vectors are cleared and refilled together, one push_back per addItem, so
  // a picker index is also the index of its password. Rows of any other ntype go into neither.
  buyers->clear();
  sellers->clear();
  Users_SRC_Value.clear();
  Users_OBJ_Value.clear();
  for (const AccountRow& row : LoadAllAccounts(w_.db())) {
    if (row.ntype == kBuyerAccount) {
      buyers->addItem(Q(row.userName));
      Users_SRC_Value.push_back(Trim(row.password));
    } else if (row.ntype == kSellerAccount) {
      sellers->addItem(Q(row.userName));
      Users_OBJ_Value.push_back(Trim(row.password));
    }
  }
  // Reselects the last used account for that side. If the name is not found, the first item is
  // chosen, and an empty box gets -1. For example, with items "a","b" and a stored "b", the index
  // is 1; with a stored "x", it is 0.
  auto choose = [this](QComboBox* box, Setting key) {
    const int at = box->findText(Q(GetText(w_.db(), key)), Qt::MatchExactly);
    box->setCurrentIndex(at >= 0 ? at : (box->count() > 0 ? 0 : -1));
  };
  choose(buyers, Setting::LastBuyer);
  choose(sellers, Setting::LastSeller);
  // The chosen names are then copied into the login record.
  GetLoginUserID_M();
}

// Fills the user and nick of both sides from the pickers' current text. A side whose picker is
// empty or has no selection gets both values cleared.
void SignIn::GetLoginUserID_M() {
  const QComboBox* buyers = Picker(Side::Bought);
  const QComboBox* sellers = Picker(Side::Sold);
  if (buyers->count() > 0 && buyers->currentIndex() >= 0) {
    login_.User_SRC = Trim(S(buyers->currentText()));
    login_.Nick_SRC = AccountNick(login_.User_SRC);
  } else {
    login_.User_SRC.clear();
    login_.Nick_SRC.clear();
  }
  if (sellers->count() > 0 && sellers->currentIndex() >= 0) {
    login_.User_OBJ = Trim(S(sellers->currentText()));
    login_.Nick_OBJ = AccountNick(login_.User_OBJ);
  } else {
    login_.User_OBJ.clear();
    login_.Nick_OBJ.clear();
  }
}

// Stores the name as the last buyer, so the next GetUserList reselects it, then tells listeners
// that side's list is to be reloaded.
void SignIn::Users_SRCChange() {
  login_.User_SRC = Trim(S(Picker(Side::Bought)->currentText()));
  login_.Nick_SRC = AccountNick(login_.User_SRC);
  SetText(w_.db(), Setting::LastBuyer, login_.User_SRC);
  emit AccountChosen(Side::Bought);
}

void SignIn::Users_OBJChange() {
  login_.User_OBJ = Trim(S(Picker(Side::Sold)->currentText()));
  login_.Nick_OBJ = AccountNick(login_.User_OBJ);
  SetText(w_.db(), Setting::LastSeller, login_.User_OBJ);
  emit AccountChosen(Side::Sold);
}

// ---- sign-in buttons ----------------------------------------------------------------------

void SignIn::LoginSourceClick() {
  // Only the buyer button is ignored while the workbench is busy.
  if (w_.IsBusy()) return;
  StartSignIn(Side::Bought);
}

void SignIn::LoginObjectClick() {
  StartSignIn(Side::Sold);
}

void SignIn::StartSignIn(Side side) {
  const bool bought = side == Side::Bought;
  QToolButton* button = LoginButton(side);
  QComboBox* picker = Picker(side);
  const std::vector<std::string>& passwords = bought ? Users_SRC_Value : Users_OBJ_Value;

  // Tag 1 means the side is signed in, so the click becomes a sign-out question instead.
  if (Tag(button) == 1) {
    // Signing out only returns the side's controls to the signed-out state.
    if (w_.prompter().ask(w_.Window(), kTip, "是否要注销登录? (" + picker->currentText() + ")",
                          Prompter::Icon::Question)) {
      // Only the controls change; the browser and its session are left as they are.
      bought ? ReLogin_Source() : ReLogin_Object();
    }
    return;
  }

  // A buyer sign-in started by hand clears ReLoginFlag, so its success does not emit
  // ResumeDownload.
  if (bought) login_.ReLoginFlag = 0;
  login_.LoginUser = Trim(S(picker->currentText()));
  const int index = picker->currentIndex();
  // The password comes from the parallel vector by picker index. An index of -1, or one past the
  // vector's end, gives an empty string.
  login_.LoginPassword =
      index >= 0 && index < static_cast<int>(passwords.size()) ? passwords[index] : std::string();
  (bought ? login_.User_SRC : login_.User_OBJ) = login_.LoginUser;
  login_.LoginSide = side;

  // An empty name is refused before the busy panel is shown or the browser is touched.
  if (login_.LoginUser.empty()) {
    w_.prompter().warn(w_.Window(), kTip, "请选择要登录的账号.");
    picker->setFocus();
    return;
  }

  // Order matters: busy panel, end of the old session, panel centred (still behind), then the
  // page. Everything after that happens in WebBrowserLoginDocumentComplete.
  w_.Busy().Show(side, "正在登录中,请稍等...(淘宝账号:" + picker->currentText() + ")");

  Browser::EndBrowserSession();
  CentreLoginPanel();
  OpenSignInPage();
}

void SignIn::OpenSignInPage() {
  // Resetting submitted_ lets a freshly loaded form be filled in again. This also serves the
  // automatic sign-in of a lost session, which calls this directly.
  submitted_ = false;
  WebBrowserLogin->Navigate(QUrl(Q(w_.endpoints().login + "/member/login.jhtml?style=mini")));
}

void SignIn::ReLogin_Source() {
  SidePanel& side = w_.Panel(Side::Bought);
  side.Accounts()->setEnabled(true);
  side.Button(SideButton::Login)->setText(kSignInCaption);
  SetTag(side.Button(SideButton::Login), 0);
  side.Button(SideButton::Download)->setEnabled(false);
}

void SignIn::ReLogin_Object() {
  SidePanel& side = w_.Panel(Side::Sold);
  side.Accounts()->setEnabled(true);
  side.Button(SideButton::Login)->setText(kSignInCaption);
  SetTag(side.Button(SideButton::Login), 0);
  side.Button(SideButton::Download)->setEnabled(false);
  // Unlike the buyer side, the seller side also greys out its Send button.
  side.Button(SideButton::Send)->setEnabled(false);
}

void SignIn::SetSideSignedIn(Side side, bool signedIn) {
  SidePanel& panel = w_.Panel(side);
  panel.Button(SideButton::Download)->setEnabled(signedIn);
  // The API way ships without a web session: its button is not the web sign-in's.
  if (QToolButton* send = panel.Button(SideButton::Send); send && (signedIn || !apiWay_)) {
    send->setEnabled(signedIn);
  }
  panel.Accounts()->setEnabled(!signedIn);
  panel.Button(SideButton::Login)->setText(signedIn ? kSignedInCaption : kSignInCaption);
  SetTag(panel.Button(SideButton::Login), signedIn ? 1 : 0);
}

void SignIn::MarkSignedIn(Side side) {
  // Any other Side value is ignored.
  if (side != Side::Bought && side != Side::Sold) return;
  // One marketplace session for all browsers: the other side is signed out. Its download button
  // only greys out, so the status line says why; a sign-in that signed nobody out clears it.
  const Side other = side == Side::Bought ? Side::Sold : Side::Bought;
  // Read before the next line clears it: after SetSideSignedIn(other, false), the tag is always 0.
  const bool otherWasSignedIn = Tag(LoginButton(other)) == 1;
  SetSideSignedIn(other, false);
  SetSideSignedIn(side, true);
  // An empty QString clears an earlier notice.
  w_.SetStatusNotice(
      StatusNotice::SignIn,
      otherWasSignedIn ? SignedOutNotice(side, Picker(other)->currentText().trimmed()) : QString());
}

// ---- the sign-in panel --------------------------------------------------------------------

void SignIn::CentreLoginPanel() {
  // The centre is computed in window coordinates and mapped into the parent's coordinates when the
  // parent is not the window. nearbyint rounds halves to even under the default mode: window 800,
  // panel 447 gives 400 − 223.5 = 176.5, which becomes 176.
  QWidget* panel = LoginPanel();
  QWidget* window = w_.Window();
  const QPoint inWindow(
      static_cast<int>(std::nearbyint(window->width() / 2.0 - panel->width() / 2.0)),
      static_cast<int>(std::nearbyint(window->height() / 2.0 - panel->height() / 2.0)));
  QWidget* parent = panel->parentWidget();
  panel->move(parent == window ? inWindow : parent->mapFrom(window, inWindow));
}

void SignIn::LoginPanelToFront() {
  // The panel is never hidden; only its stacking order changes.
  LoginPanel()->raise();
}

void SignIn::LoginPanelToBack() {
  LoginPanel()->lower();
}

void SignIn::CloseLinkClick() {
  // Clearing the flag means a later success does not resume a download. The busy panel is left as
  // it is.
  login_.ReLoginFlag = 0;
  LoginPanelToBack();
}

void SignIn::ForceCloseLinkClick() {
  // Marks LoginSide signed in on the user's word, without checking the page. No ResumeDownload is
  // emitted here.
  LoginPanelToBack();
  w_.Busy().SetCaption("登录成功.(" + Q(Trim(login_.LoginUser)) + ")");
  MarkSignedIn(login_.LoginSide);
  w_.Busy().Hide();
}

bool SignIn::eventFilter(QObject* watched, QEvent* event) {
  // The panel moves with the mouse pressed on its own surface (not on the browser or the links).
  if (watched == LoginPanel()) {
    QWidget* panel = LoginPanel();
    switch (event->type()) {
      case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() == Qt::LeftButton) {
          dragging_ = true;
          // The press point is kept in panel coordinates.
          dragOffset_ = e->position().toPoint();
          return true;
        }
        break;
      }
      case QEvent::MouseMove:
        if (dragging_) {
          auto* e = static_cast<QMouseEvent*>(event);
          // The parent position of the cursor minus the grab offset keeps the grabbed point under
          // the cursor. Grabbed at (20,5), with the cursor at (320,105) in the parent, the panel
          // moves to (300,100). Returning true consumes the event.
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
  const QString text = WebBrowserLogin->GetDocumentText();
  if (w_.IsDebugMode()) {
    w_.AddDebugLine("*URL:" + url);
    if (w_.WantsPageSource()) w_.AddDebugLine("_WebBrowserLogin:" + text);
  }

  // Every loaded page of the sign-in browser passes through here, including redirects, which
  // classify as Other.
  switch (ClassifySignInPage(w_.endpoints(), url, text)) {
    case SignInPage::Offline:
      // The panel is left where it is, and submitted_ is not reset.
      w_.prompter().error(w_.Window(), kTip, "无法正常访问互联网,请检查网络是否正常.");
      w_.Busy().Hide();
      return;
    case SignInPage::PictureCode:
      // A picture code: the user completes the sign-in by hand in the panel.
      w_.Busy().Hide();
      CentreLoginPanel();
      LoginPanelToFront();
      return;
    case SignInPage::LoginForm:
      if (submitted_) {
        // The sign-in page came back after our submit: the password was refused. Submitting it
        // again would only lock the account; the user signs in by hand in the panel (until the
        // next sign-in starts, no page is filled in for them).
        w_.Busy().Hide();
        CentreLoginPanel();
        LoginPanelToFront();
        w_.AddDebugLine(
            "ERR:自动登录失败，淘宝拒绝了账号的密码，请在登录窗口中手动登录.(淘宝账号:" +
                Q(login_.LoginUser) + ")",
            true);
        return;
      }
      FillInLoginPage();
      return;
    case SignInPage::OldBrowser:
      // The busy panel is not hidden in this case.
      LoginPanelToBack();
      w_.prompter().warn(w_.Window(), kTip,
                         "检测到本机环境浏览器为IE6,淘宝已不支持，请升级至IE8以上版本。");
      return;
    case SignInPage::SignedIn:
      // ResumeDownload fires only while ReLoginFlag is 1. StartSignIn (buyer side) and
      // CloseLinkClick clear it.
      submitted_ = false;
      LoginPanelToBack();
      w_.Busy().SetCaption("登录成功.(" + Q(Trim(login_.LoginUser)) + ")");
      w_.Busy().Hide();
      MarkSignedIn(login_.LoginSide);
      if (login_.ReLoginFlag == 1) emit ResumeDownload();
      return;
    case SignInPage::Other:
      return;
  }
}

// Unlike a missing field, the panel is not centred here. The browser's last error goes to the
// debug memo.
void SignIn::ShowFailure() {
  LoginPanelToFront();
  w_.Busy().Hide();
  w_.AddDebugLine("*ERR自动登录:" + WebBrowserLogin->LastError(), true);
}

void SignIn::FillInLoginPage() {
  w_.Busy().SetCaption("正在验证中...(" + Q(login_.LoginUser) + ")");
  // Deciphered from the stored value with the key store and the account name, then wiped when this
  // method returns.
  const ClearText password(
      DecipherAccountPassword(w_.Context().store.keys, login_.LoginUser, login_.LoginPassword));

  // A field that is plainly absent hands over to the user in the centred panel.
  auto missing = [this] {
    CentreLoginPanel();
    LoginPanelToFront();
    w_.Busy().Hide();
  };

  // A look-up that fails (an error or no answer) is not an absent field: the user takes over
  // in the panel and the memo says why.
  const WebElement user = WebBrowserLogin->ElementByName("TPL_username");
  if (user.LookupFailed()) {
    ShowFailure();
    return;
  }
  if (!user) {
    missing();
    return;
  }
  if (!user.SetValue(Q(login_.LoginUser))) {
    ShowFailure();
    return;
  }
  // The safe-login box is optional. If it is absent the method goes on; if it is present, it must
  // be checked and clicked, or the fill-in stops.
  const WebElement safeLogin = WebBrowserLogin->ElementById("J_SafeLoginCheck");
  if (safeLogin.LookupFailed() ||
      (safeLogin && (!safeLogin.SetAttribute("checked", "true") || !safeLogin.Click()))) {
    ShowFailure();
    return;
  }
  const WebElement pass = WebBrowserLogin->ElementByName("TPL_password");
  if (pass.LookupFailed()) {
    ShowFailure();
    return;
  }
  if (!pass) {
    missing();
    return;
  }
  if (!pass.SetValue(password.text())) {
    ShowFailure();
    return;
  }
  const WebElement submit = WebBrowserLogin->ElementById("J_SubmitStatic");
  if (submit.LookupFailed()) {
    ShowFailure();
    return;
  }
  // No submit button: the panel comes forward but stays where it is, and the busy panel stays
  // shown.
  if (!submit) {
    LoginPanelToFront();
    return;
  }
  // Set only when the click succeeded. The next LoginForm page then counts as a refused password.
  submitted_ = submit.Click();
}

SignIn* InstallSignIn(Workbench& workbench) {
  // Owned by the window through its QObject parent.
  auto* signIn = new SignIn(workbench);
  signIn->Attach();
  return signIn;
}

}  // namespace dovecart
