#pragma once

#include <QMainWindow>
#include <QTimer>
#include <cfenv>
#include <functional>
#include <string>
#include <vector>

#include "app/AppContext.h"
#include "common/Side.h"

class QAction;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSystemTrayIcon;
class QTabWidget;
class QTableView;
class QToolButton;

namespace dovecart {

class ClickLabel;
class Marquee;
class Prompter;
class TfrmAbout;
class TfrmConfig;

// Where the set-up steps after start (TimerLoginTimer) stand in their run order. Features add
// theirs with AddSetupStep; the bought side's key-90 step is the window's own.
namespace setup {
inline constexpr int kAccountPickers = 20;  // fill the account boxes, choose the last accounts
inline constexpr int kBoughtSide = 30;      // key 90: hide the bought side
inline constexpr int kApiWay = 40;          // the API way's window set-up and quota display
inline constexpr int kLoadLists = 50;  // reload the bought list (when shown), then the sold list
inline constexpr int kServiceAddresses = 60;
}  // namespace setup

// The main window. Every widget carries its component name as objectName; the members are
// those names without the leading underscore. Commands whose features arrive later are placed
// here disabled: the feature connects its handler and enables the command.
class TfrmMain : public QMainWindow {
  Q_OBJECT
 public:
  explicit TfrmMain(AppContext& context, QWidget* parent = nullptr);
  ~TfrmMain() override;

  AppContext& Context() { return ctx_; }
  Prompter& prompter() { return *ctx_.prompter; }
  Database& db() { return ctx_.db(); }
  const Endpoints& endpoints() const { return endpoints_; }
  const QString& ProgramFolder() const { return programFolder_; }
  const QString& TipsFilePath() const { return tipsFile_; }
  const QString& VersionText() const { return versionText_; }

  // --- hooks for the features -------------------------------------------------------------
  // Adds a step to the set-up that runs once, 500 ms after the window is first shown. Steps run
  // by order (equal orders in the order added); a failing step shows the error box and the
  // set-up goes on with the next step.
  void AddSetupStep(int order, std::function<void()> step);

  // Appends a line to the debug memo. Lines are added only while the memo is visible, unless
  // `always` (the "ERR:" lines of failed statements).
  void AddDebugLine(const QString& text, bool always = false);
  void AddDebugLine(const std::string& text, bool always = false) {
    AddDebugLine(QString::fromStdString(text), always);
  }
  bool IsDebugMode() const;  // the memo is showing

  // The busy state is the visible process panel; the cancel request is set by its button.
  bool IsBusy() const;
  bool CancelRequested() const { return cancelRequested_; }
  void ClearCancel() { cancelRequested_ = false; }
  // Places the process panel over side 0 or 1 (other values do nothing). It does not show it.
  void ShowProcessPanel(int side);

  // Runs a handler's body; a failure shows the default error box instead of escaping.
  void Guarded(const std::function<void()>& body);

  bool IsBoughtSideShown() const;

  // Side-indexed access (0 bought, 1 sold).
  QWidget* SidePanel(int side) const { return side == 0 ? PanelSource : PanelObject; }
  QTableView* ListView(int side) const { return side == 0 ? RzListViewSource : RzListViewObject; }
  QLabel* TotalLabel(int side) const { return side == 0 ? PanelSource_Total : PanelObject_Total; }
  QCheckBox* StatusBox(int side, int code) const;  // code 1..5
  QDateEdit* DealTimeStart(int side) const { return side == 0 ? dealtime_s : obj_dealtime_s; }
  QDateEdit* DealTimeEnd(int side) const { return side == 0 ? dealtime_e : obj_dealtime_e; }
  QLineEdit* Keyword(int side) const { return side == 0 ? SourceKeyword : ObjectKeyword; }
  QComboBox* AccountBox(int side) const { return side == 0 ? Users_SRC : Users_OBJ; }

  // --- commands of this window --------------------------------------------------------------
  void NShowHideBuyClick();
  void NShowIEClick();
  void IgnoreErrorClick();
  void CancelClick();
  void ConfigClick();
  void AboutClick();
  void CalcClick();
  void HelpClick();
  void WebSiteClick();
  void FeedbackClick();
  void InstallDllClick();
  void ToggleDebugMode();

  // --- the widgets (component names without the leading underscore) -----------------------
  // Work area and sides.
  QWidget* WorkArea = nullptr;
  QWidget* PanelSource = nullptr;
  QWidget* PanelObject = nullptr;
  QTabWidget* RzPageControl1 = nullptr;
  QTabWidget* RzPageControl2 = nullptr;
  QWidget* RzTabSheet1 = nullptr;  // "已买到的宝贝"
  QWidget* RzTabSheet2 = nullptr;  // "已卖出的宝贝"
  QFrame* SourceToolbar = nullptr;
  QFrame* ObjectToolbar = nullptr;

  // Bought toolbar.
  QToolButton* LoginSource = nullptr;
  QToolButton* GetOrders_Source = nullptr;
  QToolButton* RefreshSource = nullptr;
  QToolButton* SelectSource = nullptr;  // "选择" with its drop-down
  QToolButton* DeleteSource = nullptr;  // "删除"
  QToolButton* ImportSource = nullptr;  // "导入"
  QToolButton* export_ = nullptr;       // "导出" (_export)
  QToolButton* HideSource = nullptr;    // "隐藏当前面板"
  QComboBox* Users_SRC = nullptr;

  // Sold toolbar.
  QToolButton* LoginObject = nullptr;
  QToolButton* GetOrders_Object = nullptr;
  QToolButton* Send = nullptr;
  QToolButton* RefeshObject = nullptr;
  QToolButton* SelectObject = nullptr;
  QToolButton* DeleteObject = nullptr;
  QToolButton* ImportObject = nullptr;
  QToolButton* exportObject = nullptr;
  QComboBox* Uniqid = nullptr;
  QCheckBox* Join = nullptr;
  QToolButton* downtrades = nullptr;
  QComboBox* Users_OBJ = nullptr;
  QCheckBox* IgnoreError = nullptr;

  // Drop-down items of "选择", "删除", "导入" (bought: Src..., sold: Obj...).
  QAction* SrcSelectAll = nullptr;
  QAction* SrcCheckAll = nullptr;
  QAction* SrcUncheckAll = nullptr;
  QAction* SrcCheckSelected = nullptr;
  QAction* SrcUncheckSelected = nullptr;
  QAction* SrcDeleteSelected = nullptr;
  QAction* SrcDeleteAll = nullptr;
  QAction* SrcImport = nullptr;
  QAction* SrcImportAppend = nullptr;
  QAction* SrcTemplate = nullptr;
  QAction* ObjSelectAll = nullptr;
  QAction* ObjCheckAll = nullptr;
  QAction* ObjUncheckAll = nullptr;
  QAction* ObjCheckSelected = nullptr;
  QAction* ObjUncheckSelected = nullptr;
  QAction* ObjVirtual = nullptr;
  QAction* ObjDeleteSelected = nullptr;
  QAction* ObjDeleteAll = nullptr;
  QAction* ObjImport = nullptr;
  QAction* ObjImportAppend = nullptr;
  QAction* ObjTemplate = nullptr;

  // Filter rows.
  QCheckBox* op[6] = {};      // op[1].._op[5]
  QCheckBox* obj_op[6] = {};  // obj_op[1]..obj_op[5]
  QDateEdit* dealtime_s = nullptr;
  QDateEdit* dealtime_e = nullptr;
  QDateEdit* obj_dealtime_s = nullptr;
  QDateEdit* obj_dealtime_e = nullptr;
  QLineEdit* SourceKeyword = nullptr;
  QLineEdit* ObjectKeyword = nullptr;
  QToolButton* SearchSource = nullptr;  // "搜索"
  QToolButton* SearchObject = nullptr;

  // Lists and total lines.
  QWidget* SourceListArea = nullptr;
  QWidget* ObjectListArea = nullptr;
  QTableView* RzListViewSource = nullptr;
  QTableView* RzListViewObject = nullptr;
  QLabel* PanelSource_Total = nullptr;
  QLabel* PanelObject_Total = nullptr;
  ClickLabel* PanelFlow = nullptr;
  QCheckBox* DebugDetail = nullptr;

  // Browser panels: alive and shown, kept behind the lists by stacking order.
  QWidget* PanelWebBrowserSource = nullptr;
  QWidget* PanelWebBrowserGet = nullptr;
  QWidget* PanelWebBrowserSend = nullptr;
  QFrame* PanelWebBrowserLogin = nullptr;

  // Process panel.
  QFrame* ProcessPanel = nullptr;
  QLabel* lblCaption = nullptr;
  QPushButton* Cancel = nullptr;

  // Debug memo, status bar, tray.
  QPlainTextEdit* Debug = nullptr;
  QLabel* VersionStatus = nullptr;
  Marquee* TipsMarquee = nullptr;
  QSystemTrayIcon* TrayIcon = nullptr;
  QMenu* PopupMenuTray = nullptr;

  // Main menu.
  QAction* NConfig = nullptr;
  QAction* NExit = nullptr;
  QAction* NShowHideBuy = nullptr;
  QAction* NAccountAdmin = nullptr;
  QAction* NLogisticsList = nullptr;
  QAction* NImportLogistics = nullptr;
  QAction* NCalc = nullptr;
  QAction* NInstallDll = nullptr;
  QAction* N861 = nullptr;
  QAction* NShowIE = nullptr;
  QAction* NHelp = nullptr;
  QAction* NWebSite = nullptr;
  QAction* NFeedback = nullptr;
  QAction* NUpdate = nullptr;
  QAction* NAbout = nullptr;
  QAction* NTrayShow = nullptr;
  QAction* NTrayExit = nullptr;

  // Timers.
  QTimer TimerLogin;    // set-up after start, 500 ms, once
  QTimer TimerEncoder;  // tips, 1000 ms, once

  TfrmConfig* frmConfig = nullptr;
  TfrmAbout* frmAbout = nullptr;  // made on first use

 signals:
  void SetupDone();      // the set-up after start has run
  void TipsDone();       // the tips step has run
  void CancelClicked();  // the process panel's cancel button was pressed
  void Closed();         // the window closed: the program ends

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
  QWidget* BuildSide(int side);
  void BuildToolbar(int side);
  QWidget* BuildFilterRow(int side);
  void BuildBrowserPanels();
  void BuildProcessPanel();
  void BuildStatusBar();
  void BuildTray();
  void SetColor();
  void PlaceFloatingPanels();
  void SetBrowsersInFront(bool front);
  void RestoreFromTray();
  void AppendErrorLog(const QString& message);

  AppContext& ctx_;
  Endpoints endpoints_;
  QString programFolder_;
  QString versionText_;
  QString tipsFile_;
  std::fenv_t savedFloatingPoint_{};
  bool shownOnce_ = false;
  bool cancelRequested_ = false;
  struct SetupStep {
    int order;
    std::function<void()> run;
  };
  std::vector<SetupStep> setupSteps_;
};

}  // namespace dovecart
