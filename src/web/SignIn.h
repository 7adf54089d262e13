#pragma once

#include <QObject>
#include <QPoint>
#include <QString>
#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace dovecart {

class Browser;
class ClickLabel;
class TfrmMain;
struct TLOGIN;

// The account pickers and the browser sign-in of the main window. One object per window, a child
// of it (objectName "SignIn"); the later features reach it with Of().
//
// The pickers hold the account names; the stored passwords stay enciphered beside them, at the
// same index, and are deciphered only while the sign-in page is filled in.
class SignIn : public QObject {
  Q_OBJECT
 public:
  // Reloads a side's list (0 bought, 1 sold) under the chosen account's nick.
  using ReloadList = std::function<void(int side)>;

  SignIn(TfrmMain& window, TLOGIN& login, ReloadList reloadList);
  ~SignIn() override;
  static SignIn* Of(TfrmMain& window);

  // Connects the pickers, the sign-in buttons and the sign-in panel, enables the buttons and adds
  // the set-up step that fills the pickers.
  void Attach();

  void GetUserList();
  void GetLoginUserID_M();
  void Users_SRCChange();
  void Users_OBJChange();
  void LoginSourceClick();
  void LoginObjectClick();
  void ReLogin_Source();
  void ReLogin_Object();
  // Marks a side signed in (0 buyer, 1 seller) and the other side signed out.
  void MarkSignedIn(int side);

  // The sign-in browser's document-complete (the sign-in state machine).
  void WebBrowserLoginDocumentComplete(const QString& url);
  // The sign-in panel's links: "关闭" and "确认已登录，我强制关闭此页".
  void CloseLinkClick();
  void ForceCloseLinkClick();

  // Centres the sign-in panel on the main window, and brings it to the front or sends it back.
  void CentreLoginPanel();
  void LoginPanelToFront();
  void LoginPanelToBack();

  // The API way of working: the seller side needs no web sign-in and keeps its shipping button.
  bool ApiWay() const { return apiWay_; }
  void SetApiWay(bool on) { apiWay_ = on; }

  // Run after a sign-in that an interrupted download waits for (it restarts the detail-page
  // timer); run when the seller picker changes in the API way (refreshes the quota display).
  std::function<void()> ResumeDownload;
  std::function<void()> RefreshQuota;

  TLOGIN& Login() { return login_; }
  Browser* WebBrowserLogin = nullptr;
  ClickLabel* CloseLink = nullptr;       // "关闭"
  ClickLabel* ForceCloseLink = nullptr;  // "确认已登录，我强制关闭此页"
  // The stored passwords beside the pickers (_Users_SRC_Value, _Users_OBJ_Value).
  std::vector<std::string> Users_SRC_Value;
  std::vector<std::string> Users_OBJ_Value;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void StartSignIn(int side);
  void FillInLoginPage();
  void SetSideSignedIn(int side, bool signedIn);
  void ShowFailure();

  TfrmMain& w_;
  TLOGIN& login_;
  ReloadList reloadList_;
  bool apiWay_ = false;
  bool dragging_ = false;
  QPoint dragOffset_;
};

// Makes the window's sign-in and attaches it (called by the window's feature installation).
SignIn& InstallSignIn(TfrmMain& window, TLOGIN& login, SignIn::ReloadList reloadList);

}  // namespace dovecart
