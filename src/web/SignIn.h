#pragma once

#include <QObject>
#include <QPoint>
#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "common/Side.h"

class QComboBox;
class QToolButton;
class QWidget;

namespace dovecart {

class Browser;
class ClickLabel;
class Workbench;
struct TLOGIN;

// The account pickers and the browser sign-in of the main window. One object per window, a child
// of it (objectName "SignIn").
//
// The pickers hold the account names; the stored passwords stay enciphered beside them, at the
// same index, and are deciphered only while the sign-in page is filled in.
class SignIn : public QObject {
  Q_OBJECT
 public:
  explicit SignIn(Workbench& workbench);
  ~SignIn() override;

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
  // Marks a side signed in and the other side signed out.
  void MarkSignedIn(Side side);
  // Loads the sign-in page in the sign-in browser (the automatic sign-in of a lost session).
  void OpenSignInPage();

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

  TLOGIN& Login() { return login_; }
  Browser* WebBrowserLogin = nullptr;
  ClickLabel* CloseLink = nullptr;       // "关闭"
  ClickLabel* ForceCloseLink = nullptr;  // "确认已登录，我强制关闭此页"
  // The stored passwords beside the pickers (_Users_SRC_Value, _Users_OBJ_Value).
  std::vector<std::string> Users_SRC_Value;
  std::vector<std::string> Users_OBJ_Value;

 signals:
  // The user chose another account in a side's picker: that side's list is to be reloaded.
  void AccountChosen(Side side);
  // A sign-in that an interrupted download waits for (ReLoginFlag) has succeeded.
  void ResumeDownload();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void StartSignIn(Side side);
  void FillInLoginPage();
  void SetSideSignedIn(Side side, bool signedIn);
  void ShowFailure();
  QWidget* LoginPanel();
  QComboBox* Picker(Side side);
  QToolButton* LoginButton(Side side);

  Workbench& w_;
  TLOGIN& login_;
  bool apiWay_ = false;
  bool dragging_ = false;
  QPoint dragOffset_;
  // The password has been submitted on the sign-in page in hand: that page coming back means
  // the marketplace refused it, and it is not submitted again automatically.
  bool submitted_ = false;
};

// Makes the window's sign-in and attaches it.
SignIn* InstallSignIn(Workbench& workbench);

}  // namespace dovecart
