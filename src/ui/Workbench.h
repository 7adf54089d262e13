#pragma once

#include <QString>
#include <functional>
#include <string>

#include "common/Side.h"
#include "ui/AppContext.h"

class QAction;
class QWidget;

namespace dovecart {

class BusyPanel;
class Prompter;
class SidePanel;

// Where the set-up steps after start (TimerLoginTimer) stand in their run order; steps of equal
// order run in the order they were added.
enum class SetupStep {
  AccountPickers = 20,    // fill the account boxes, choose the last accounts
  BoughtSideShown = 30,   // key 90: hide the bought side
  ApiWay = 40,            // the API way's window set-up and quota display
  LoadLists = 50,         // reload the bought list (when shown), then the sold list
  ServiceAddresses = 60,  // the service addresses of the API way
  ShipJournal = 70,       // the notice of shipping attempts an interrupted run left open
};

// The panels the working browsers live on. They stay shown, kept behind the lists by stacking
// order (a hidden QtWebEngine view stops answering scripts).
enum class BrowserSlot {
  Source,  // _PanelWebBrowserSource: the order-list pages
  Get,     // _PanelWebBrowserGet: the detail pages
  Send,    // _PanelWebBrowserSend: the consign pages
  Login,   // _PanelWebBrowserLogin: the floating sign-in panel
};

// The notices of the status line, each in a place of its own at its right end.
// Main-menu items that a feature connects and enables.
enum class MenuCommand {
  AccountAdmin,    // "账号管理(&A)..."
  CourierList,     // "快递公司列表(&L)"
  ImportCouriers,  // "导入快递基础数据(&I)..." (debug mode only)
  Remove86Prefix,  // "手机号去除86-前缀"
  Update,          // "在线升级(&U)"
  ShipJournal,     // "发货记录"
  Overview,        // "经营概览..."
};

// The notices of the status line, each in a pane of its own so that one never hides another.
// The notices of the status line, each in a place of its own.
enum class StatusNotice {
  ShipJournal,  // attempts an interrupted shipping run left open
  SignIn,       // the side that the last sign-in signed out
  Deadlines,    // orders near or past the promised ship time
};

// What a feature may ask of the main window. Features never see the window class itself; the
// main window implements this, and app/Features.cpp hands it to each feature.
class Workbench {
 public:
  virtual ~Workbench() = default;

  // The window, as the parent of boxes and dialogs.
  virtual QWidget* Window() = 0;
  virtual AppContext& Context() = 0;
  Database& db() { return Context().db(); }
  Prompter& prompter() { return *Context().prompter; }
  TLOGIN& Login() { return Context().login; }
  virtual const Endpoints& endpoints() const = 0;

  // The panel of one side.
  virtual SidePanel& Panel(Side side) = 0;
  virtual bool IsBoughtSideShown() const = 0;

  // The process panel: the busy state, its caption and the cancel request.
  virtual BusyPanel& Busy() = 0;
  bool IsBusy();
  bool CancelRequested();
  void ClearCancel();

  // The debug memo. Lines are added only while it shows, unless `always` (the "ERR:" lines of
  // failed statements). Page sources are wanted while it shows and "调试时,显示源代码" is checked.
  virtual void AddDebugLine(const QString& text, bool always = false) = 0;
  void AddDebugLine(const std::string& text, bool always = false) {
    AddDebugLine(QString::fromStdString(text), always);
  }
  virtual bool IsDebugMode() const = 0;
  virtual bool WantsPageSource() const = 0;

  // A notice on the status line (empty: none); without a kind, the shipment journal's.
  virtual void SetStatusNotice(StatusNotice which, const QString& text) = 0;
  void SetStatusNotice(const QString& text) { SetStatusNotice(StatusNotice::ShipJournal, text); }

  virtual QWidget* BrowserPanel(BrowserSlot slot) = 0;
  virtual QAction* Command(MenuCommand command) = 0;

  // Adds a step to the set-up that runs once, 500 ms after the window is first shown. A failing
  // step shows the error box and the set-up goes on with the next step.
  virtual void AddSetupStep(SetupStep order, std::function<void()> step) = 0;

  // Runs a handler's body; a failure shows the default error box instead of escaping.
  virtual void Guarded(const std::function<void()>& body) = 0;
};

}  // namespace dovecart
