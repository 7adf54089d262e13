#pragma once

#include <QMainWindow>
#include <QTimer>
#include <array>
#include <cfenv>
#include <functional>
#include <string>
#include <vector>

#include "common/Side.h"
#include "ui/AppContext.h"
#include "ui/Workbench.h"

class QAction;
class QMenu;
class QPlainTextEdit;
class QSplitter;
class QLabel;
class QSystemTrayIcon;

namespace dovecart {

class BusyPanel;
class Marquee;
class NoticeLabel;
class SidePanel;
class TfrmAbout;
class TfrmConfig;

// The main window: the two sides one above the other, the browser panels behind them, the process
// panel, the debug memo, the status bar with the tips marquee, the menus and the tray icon. Every
// widget carries its component name as objectName (tests find them by it). Commands whose
// features arrive later are placed disabled: the feature connects its handler and enables them.
// Features reach the window only through Workbench.
class TfrmMain : public QMainWindow, public Workbench {
  Q_OBJECT
 public:
  explicit TfrmMain(AppContext& context, QWidget* parent = nullptr);
  ~TfrmMain() override;

  // --- Workbench ----------------------------------------------------------------------------
  QWidget* Window() override { return this; }
  AppContext& Context() override { return ctx_; }
  const Endpoints& endpoints() const override { return endpoints_; }
  SidePanel& Panel(Side side) override;
  bool IsBoughtSideShown() const override;
  BusyPanel& Busy() override { return *busy_; }
  void AddDebugLine(const QString& text, bool always = false) override;
  using Workbench::AddDebugLine;
  bool IsDebugMode() const override;
  bool WantsPageSource() const override;
  void SetStatusNotice(StatusNotice which, const QString& text) override;
  using Workbench::SetStatusNotice;
  QWidget* BrowserPanel(BrowserSlot slot) override;
  QAction* Command(MenuCommand command) override;
  void AddSetupStep(SetupStep order, std::function<void()> step) override;
  void Guarded(const std::function<void()>& body) override;

 signals:
  void SetupDone();  // the set-up after start has run
  void TipsDone();   // the tips step has run
  void Closed();     // the window closed: the program ends

 private slots:
  // The commands of this window, reached through its menus, its buttons and Ctrl+Alt+I (tests
  // reach them the same way, by objectName). The process panel's placement and its cancel
  // button (ShowProcessPanel, _CancelClick) are BusyPanel's: Workbench::Busy().
  void NShowHideBuyClick();  // "NShowHideBuy", and the bought toolbar's "隐藏当前面板"
  void NShowIEClick();       // was _NShowIEClick: "_NShowIE"
  void IgnoreErrorClick();   // was _IgnoreErrorClick: the box "_IgnoreError"
  void ConfigClick();        // "NConfig"
  void AboutClick();         // "NAbout"
  void CalcClick();          // "NCalc"
  void HelpClick();          // "NHelp"
  void WebSiteClick();       // "NWebSite"
  void FeedbackClick();      // "NFeedback"
  void InstallDllClick();    // "NInstallDll"
  void ToggleDebugMode();    // Ctrl+Alt+I: the debug memo "_Debug" and the debug-only commands

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FormCreate();
  void FormShow();
  void TimerLoginTimer();
  void TimerEncoderTimer();
  void BuildMenu();
  void BuildWorkArea();
  void BuildBrowserPanels();
  void BuildStatusBar();
  void BuildTray();
  void SetColor();
  void PlaceFloatingPanels();
  void SetBrowsersInFront(bool front);
  void RestoreFromTray();
  // Column widths of both lists from the settings, and kept there as the user drags them.
  void RememberColumnWidths();
  void AppendErrorLog(const QString& message);

  AppContext& ctx_;
  Endpoints endpoints_;
  QString programFolder_;
  QString dataFolder_;  // with its trailing separator
  QString versionText_;
  QString tipsFile_;
  std::fenv_t savedFloatingPoint_{};
  bool shownOnce_ = false;

  // Work area: the sides, the browser panels and the process panel float in it.
  QWidget* workArea_ = nullptr;
  PerSide<SidePanel*> sides_{};
  std::array<QWidget*, 4> browserPanels_{};  // by BrowserSlot
  BusyPanel* busy_ = nullptr;

  QPlainTextEdit* debugMemo_ = nullptr;  // _Debug
  QSplitter* debugSplitter_ = nullptr;   // the work area over the memo
  QLabel* versionPane_ = nullptr;        // _VersionStatus
  // By StatusNotice: _NoticeStatus, _SignInStatus, _DeadlineStatus; each shown while it has a
  // notice, cut short with its whole text as a tooltip.
  std::array<NoticeLabel*, 3> noticePanes_{};
  Marquee* tipsMarquee_ = nullptr;
  QSystemTrayIcon* trayIcon_ = nullptr;
  QMenu* trayMenu_ = nullptr;  // _PopupMenuTray

  // Main-menu items the window handles itself, and those placed for features (by MenuCommand).
  QAction* showBrowsersItem_ = nullptr;  // _NShowIE
  std::array<QAction*, 7> featureCommands_{};

  QTimer setupTimer_;  // TimerLogin: set-up after start, 500 ms, once
  QTimer tipsTimer_;   // _TimerEncoder: tips, 1000 ms, once

  TfrmConfig* frmConfig_ = nullptr;
  TfrmAbout* frmAbout_ = nullptr;  // made on first use
  struct PendingSetupStep {
    int order;
    std::function<void()> run;
  };
  std::vector<PendingSetupStep> setupSteps_;
};

}  // namespace dovecart
