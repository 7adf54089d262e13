/*
 * Builds the main window and runs its start-up. The constructor builds the menus, the work area,
 * the status bar and the tray, then FormCreate reads the endpoints, folders and version into them,
 * so those widgets must exist first. The first show (FormShow) places the floating browser panels,
 * fills the sold and bought boxes from the settings and starts two one-shot timers.
 * TimerLoginTimer then runs the queued set-up steps in order and emits SetupDone;
 * TimerEncoderTimer fetches the tips, shows one line of them and emits TipsDone. Features reach
 * the window only through the Workbench overrides, and Guarded turns a thrown std::exception into
 * an error box, so each wrapped step fails on its own.
 */
#include "app/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QSplitter>
#include <QStandardPaths>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/AppIcon.h"
#include "app/Startup.h"
#include "app/TipsText.h"
#include "common/Gbk.h"
#include "common/Text.h"
#include "common/TradeStatus.h"
#include "dialogs/AboutBox.h"
#include "dialogs/ConfigDialog.h"
#include "store/Config.h"
#include "ui/BusyPanel.h"
#include "ui/Http.h"
#include "ui/Prompter.h"
#include "ui/SidePanel.h"
#include "ui/StartupTrace.h"
#include "ui/StatusWidgets.h"
#include "ui/UiHelpers.h"

namespace dovecart {

namespace {

constexpr int kBoughtPanelHeight = 313;
// Also the floor ToggleDebugMode puts under a stored memo height, so the memo never reopens
// smaller than this.
constexpr int kDebugMemoHeight = 51;
constexpr int kVersionPaneWidth = 89;
constexpr qint64 kTipsMaxBytes = 64 * 1024;  // the longest tips answer that is accepted
// PlaceFloatingPanels only moves the sign-in panel; it keeps this size however large the work area
// is.
constexpr int kLoginPanelWidth = 447;
constexpr int kLoginPanelHeight = 357;

// The objectName is how tests and the window's other code find an item; items made for features
// pass enabled=false and stay off until the feature enables them.
QAction* AddItem(QMenu* menu, const char* name, const QString& caption, bool enabled = true) {
  QAction* action = menu->addAction(caption);
  action->setObjectName(QString::fromUtf8(name));
  action->setEnabled(enabled);
  return action;
}

}  // namespace

TfrmMain::TfrmMain(AppContext& context, QWidget* parent) : QMainWindow(parent), ctx_(context) {
  setObjectName("frmMain");
  resize(1024, 690);
  // Both timers are only started in FormShow, which runs once, so neither the set-up steps nor the
  // tips run before the window is first shown.
  setupTimer_.setObjectName("TimerLogin");
  setupTimer_.setSingleShot(true);
  setupTimer_.setInterval(500);
  tipsTimer_.setObjectName("_TimerEncoder");
  tipsTimer_.setSingleShot(true);
  tipsTimer_.setInterval(1000);
  connect(&setupTimer_, &QTimer::timeout, this, &TfrmMain::TimerLoginTimer);
  connect(&tipsTimer_, &QTimer::timeout, this, &TfrmMain::TimerEncoderTimer);

  BuildMenu();
  BuildWorkArea();
  StartupMark("work area built");
  BuildStatusBar();
  BuildTray();
  // Made once and reused by every ConfigClick.
  frmConfig_ = new TfrmConfig(db(), prompter(), this);
  StartupMark("settings dialog made");
  // The bought side starts visible; this step only hides it. It runs later inside Guarded in
  // TimerLoginTimer, so a stored value that is not a whole number shows an error box and leaves
  // the side shown.
  AddSetupStep(SetupStep::BoughtSideShown, [this] {
    if (RequireInt(db(), Setting::BoughtSideShown) == 0) {
      sides_[Side::Bought]->Toolbar()->hide();
      sides_[Side::Bought]->hide();
    }
  });
  // Must follow BuildStatusBar and BuildTray: FormCreate writes into versionPane_ and trayIcon_.
  FormCreate();
  // The window sees every key first (debug mode), whichever of its widgets has the focus.
  qApp->installEventFilter(this);
  // File dialogs start where that kind of file was last used; the folders live in the settings.
  prompter().RememberFoldersIn(&db());
}

// Undoes the constructor's two registrations, so the prompter stops writing folders into the
// settings of a window that is gone.
TfrmMain::~TfrmMain() {
  prompter().RememberFoldersIn(nullptr);
  qApp->removeEventFilter(this);
}

void TfrmMain::FormCreate() {
  // Masks every floating-point exception while the window lives; restored when it closes.
  std::fegetenv(&savedFloatingPoint_);
  // feholdexcept stores the environment into this throwaway copy, clears the flags and sets
  // non-stop mode; the copy closeEvent restores is the one fegetenv took into savedFloatingPoint_.
  std::fenv_t masked;
  std::feholdexcept(&masked);

  endpoints_ = LoadEndpoints(db());
  programFolder_ = ctx_.programFolder;
  // A trailing separator lets file names be appended directly, e.g. "C:/App" becomes "C:/App/"; an
  // empty folder stays empty.
  if (!programFolder_.isEmpty() && !programFolder_.endsWith('/') &&
      !programFolder_.endsWith(QDir::separator())) {
    programFolder_ += '/';
  }
  versionText_ = QString::fromStdString(ctx_.versionText);
  versionPane_->setText("版本:" + versionText_);
  // The files the program writes live with its data: beside it, or in the user's data folder
  // when it was installed where it cannot write.
  dataFolder_ = ctx_.dataFolder.isEmpty() ? programFolder_ : ctx_.dataFolder;
  // Unlike programFolder_, dataFolder_ is given a trailing separator even when it came in empty.
  if (!dataFolder_.endsWith('/') && !dataFolder_.endsWith(QDir::separator())) dataFolder_ += '/';
  tipsFile_ = dataFolder_ + "DORovu.txt";
  // The title shows only the first three characters of the version, e.g. "2.15.3" gives "V2.1";
  // the tray tooltip carries the whole text.
  setWindowTitle(kProductName + " V" + versionText_.left(3));
  trayIcon_->setToolTip(kProductName + " V" + versionText_);
  setWindowIcon(AppIcon());
  SetColor();
}

// --- layout ------------------------------------------------------------------------------

void TfrmMain::BuildMenu() {
  QMenuBar* bar = menuBar();
  bar->setObjectName("MainMenu1");
  // Seven items are placed through this lambda, one per slot of featureCommands_, so Command()
  // finds each by its MenuCommand; the owning feature connects the handler and enables it.
  auto placed = [this](QMenu* menu, MenuCommand command, const char* name, const char* caption) {
    QAction* item = AddItem(menu, name, QString::fromUtf8(caption), false);
    featureCommands_[static_cast<size_t>(command)] = item;
    return item;
  };
  // Items the window handles itself: enabled and connected to one of its own slots at once.
  auto own = [this](QMenu* menu, const char* name, const char* caption, auto handler) {
    QAction* item = AddItem(menu, name, QString::fromUtf8(caption));
    connect(item, &QAction::triggered, this, handler);
    return item;
  };

  QMenu* file = Named(bar->addMenu("文件(&F)"), "NFile");
  own(file, "NConfig", "配置(&C)..", &TfrmMain::ConfigClick);
  file->addSeparator();
  own(file, "NExit", "退出(&X)", &QWidget::close);

  QMenu* view = Named(bar->addMenu("视图(&V)"), "NView");
  own(view, "NShowHideBuy", "显示/隐藏[已买到的宝贝]面板", &TfrmMain::NShowHideBuyClick);

  QMenu* accounts = Named(bar->addMenu("账号管理(&A)"), "NAccounts");
  placed(accounts, MenuCommand::AccountAdmin, "NAccountAdmin", "账号管理(&A)...");

  QMenu* couriers = Named(bar->addMenu("快递公司(&L)"), "NLogistics");
  placed(couriers, MenuCommand::CourierList, "NLogisticsList", "快递公司列表(&L)");

  QMenu* tools = Named(bar->addMenu("工具(&T)"), "NTools");
  // Hidden until debug mode: ToggleDebugMode shows it and hides it again.
  placed(tools, MenuCommand::ImportCouriers, "NImportLogistics", "导入快递基础数据(&I)...")
      ->setVisible(false);
  own(tools, "NCalc", "计算器(&C)", &TfrmMain::CalcClick);
  tools->addSeparator();
  // The database provider library to repair exists on Windows only; elsewhere the item would
  // only ever report a failure.
#ifdef Q_OS_WIN
  own(tools, "NInstallDll", "安装 SQLCE 动态库(dll) ...", &TfrmMain::InstallDllClick);
  tools->addSeparator();
#endif
  placed(tools, MenuCommand::Remove86Prefix, "N861", "手机号去除86-前缀");
  tools->addSeparator();
  placed(tools, MenuCommand::ShipJournal, "NShipJournal", "发货记录");
  placed(tools, MenuCommand::Overview, "NOverview", "经营概览...");
  tools->addSeparator();
  showBrowsersItem_ = own(tools, "_NShowIE", "显示浏览器界面", &TfrmMain::NShowIEClick);
  showBrowsersItem_->setCheckable(true);

  QMenu* help = Named(bar->addMenu("帮助(&H)"), "NHelpMenu");
  own(help, "NHelp", "联机帮助(&H)", &TfrmMain::HelpClick);
  own(help, "NWebSite", "官方网站(&K)", &TfrmMain::WebSiteClick);
  own(help, "NFeedback", "意见反馈(&F)", &TfrmMain::FeedbackClick);
  help->addSeparator();
  placed(help, MenuCommand::Update, "NUpdate", "在线升级(&U)");
  own(help, "NAbout", "关于(&A)...", &TfrmMain::AboutClick);
}

void TfrmMain::BuildWorkArea() {
  auto* central = Named(new QWidget, "PanelMain");
  auto* column = new QVBoxLayout(central);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  workArea_ = Named(new QWidget, "PanelWork");
  auto* rows = new QVBoxLayout(workArea_);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(0);
  // The bought panel keeps a fixed height; the sold one takes the rest.
  sides_[Side::Bought] = new SidePanel(Side::Bought);
  sides_[Side::Sold] = new SidePanel(Side::Sold);
  rows->addWidget(sides_[Side::Bought], 0);
  rows->addWidget(sides_[Side::Sold], 1);
  sides_[Side::Bought]->setFixedHeight(kBoughtPanelHeight);
  // The memo starts 51 px high; the user may drag it taller to read a run.
  debugSplitter_ = Named(new QSplitter(Qt::Vertical), "DebugMemoSplitter");
  debugSplitter_->setChildrenCollapsible(false);
  debugSplitter_->setHandleWidth(4);
  debugSplitter_->addWidget(workArea_);
  debugMemo_ = Named(new QPlainTextEdit, "_Debug");
  debugMemo_->setReadOnly(true);
  debugMemo_->setMinimumHeight(kDebugMemoHeight);
  debugMemo_->hide();
  debugSplitter_->addWidget(debugMemo_);
  // A growing window gives its extra height to the work area; the memo keeps its size.
  debugSplitter_->setStretchFactor(0, 1);
  debugSplitter_->setStretchFactor(1, 0);
  column->addWidget(debugSplitter_, 1);
  setCentralWidget(central);
  // Only a visible memo's height is stored, in the setting ToggleDebugMode reads when the memo
  // opens again.
  connect(debugSplitter_, &QSplitter::splitterMoved, this, [this] {
    if (!debugMemo_->isHidden()) {
      Guarded([this] { SetInt(db(), Setting::DebugMemoHeight, debugMemo_->height()); });
    }
  });
  // Needs both sides' lists, so it comes after the SidePanels are made.
  RememberColumnWidths();

  connect(sides_[Side::Bought]->Button(SideButton::HideSide), &QToolButton::clicked, this,
          &TfrmMain::NShowHideBuyClick);
  // setChecked emits toggled only on a change, so when FormShow restores a checked box from the
  // settings this also turns its text red and writes the same flag back; an unchecked setting
  // leaves the box as built.
  connect(sides_[Side::Sold]->IgnoreErrorBox(), &QCheckBox::toggled, this,
          [this] { Guarded([this] { IgnoreErrorClick(); }); });

  // Made after the sides as children of the work area, lowered behind them until something raises
  // them.
  BuildBrowserPanels();
  // A value outside the two sides (cast from a number) places the panel nowhere.
  busy_ = new BusyPanel(workArea_, [this](Side side) {
    return side == Side::Bought || side == Side::Sold ? sides_[side]->geometry() : QRect();
  });
  // These are the same five widgets eventFilter tests before calling PlaceFloatingPanels.
  for (QWidget* w : {workArea_, static_cast<QWidget*>(sides_[Side::Bought]),
                     static_cast<QWidget*>(sides_[Side::Sold]), sides_[Side::Bought]->ListArea(),
                     sides_[Side::Sold]->ListArea()}) {
    w->installEventFilter(this);
  }
}

void TfrmMain::RememberColumnWidths() {
  for (Side side : kBothSides) {
    const Setting key = side == Side::Sold ? Setting::SoldColumns : Setting::BoughtColumns;
    QHeaderView* header = sides_[side]->List()->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    // Widths as the user left them; hidden columns stay hidden, a list of another length is
    // ignored (the columns changed since).
    const QStringList stored = QString::fromStdString(GetText(db(), key)).split(',');
    // E.g. stored "80,0,120" with three columns: the first and third are set, the second (0, a
    // hidden column when saved) keeps its current width.
    if (stored.size() == header->count()) {
      for (int c = 0; c < header->count(); ++c) {
        bool ok = false;
        const int width = stored[c].toInt(&ok);
        if (ok && width > 0 && !header->isSectionHidden(c)) header->resizeSection(c, width);
      }
    }
    // Connected only after the stored widths are applied, so restoring them does not write them
    // straight back. Any resize saves every column, hidden ones as 0.
    connect(header, &QHeaderView::sectionResized, this, [this, header, key] {
      QStringList widths;
      for (int c = 0; c < header->count(); ++c) {
        widths << QString::number(header->isSectionHidden(c) ? 0 : header->sectionSize(c));
      }
      Guarded([&] { SetText(db(), key, widths.join(',').toStdString()); });
    });
  }
}

void TfrmMain::BuildBrowserPanels() {
  // Each panel is opaque and shown but lowered, so it stays behind the side panels until
  // SetBrowsersInFront or a feature raises it.
  auto panel = [this](const char* name) {
    auto* w = Named(new QWidget(workArea_), name);
    auto* layout = new QVBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    w->setAutoFillBackground(true);
    w->show();
    w->lower();
    return w;
  };
  browserPanels_[static_cast<size_t>(BrowserSlot::Source)] = panel("_PanelWebBrowserSource");
  browserPanels_[static_cast<size_t>(BrowserSlot::Get)] = panel("_PanelWebBrowserGet");
  browserPanels_[static_cast<size_t>(BrowserSlot::Send)] = panel("_PanelWebBrowserSend");

  // The sign-in panel has a fixed size and a frame; PlaceFloatingPanels centres it.
  auto* login = Named(new QFrame(workArea_), "_PanelWebBrowserLogin");
  login->setFrameShape(QFrame::Box);
  login->setLineWidth(1);
  login->setAutoFillBackground(true);
  login->resize(kLoginPanelWidth, kLoginPanelHeight);
  login->show();
  login->lower();
  browserPanels_[static_cast<size_t>(BrowserSlot::Login)] = login;
}

void TfrmMain::BuildStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setObjectName("_StatusBar");
  bar->setSizeGripEnabled(false);
  versionPane_ = Named(PlainLabel(QString()), "_VersionStatus");
  versionPane_->setFixedWidth(kVersionPaneWidth);
  bar->addWidget(versionPane_);
  tipsMarquee_ = Named(new Marquee, "_TipsMarquee");
  tipsMarquee_->setStepDelay(20);
  tipsMarquee_->setText(kProductName);
  bar->addWidget(tipsMarquee_, 1);
  struct Pane {
    StatusNotice which;
    const char* name;
    const char* style;
  };
  // Permanent widgets sit on the right in this order; each is indexed in noticePanes_ by its
  // StatusNotice and hidden until SetStatusNotice gives it text.
  for (const Pane& p : {Pane{StatusNotice::SignIn, "_SignInStatus", "color: rgb(0,0,128);"},
                        Pane{StatusNotice::ShipJournal, "_NoticeStatus", "color: rgb(192,0,0);"},
                        Pane{StatusNotice::Deadlines, "_DeadlineStatus", "color: rgb(192,0,0);"}}) {
    NoticeLabel* pane = Named(new NoticeLabel, p.name);
    pane->setStyleSheet(p.style);
    pane->hide();
    bar->addPermanentWidget(pane);
    noticePanes_[static_cast<size_t>(p.which)] = pane;
  }
}

void TfrmMain::BuildTray() {
  // The tray menu is attached only after the set-up steps have run (TimerLoginTimer).
  trayMenu_ = Named(new QMenu(this), "_PopupMenuTray");
  connect(AddItem(trayMenu_, "NTrayShow", "显示主界面"), &QAction::triggered, this,
          &TfrmMain::RestoreFromTray);
  trayMenu_->addSeparator();
  connect(AddItem(trayMenu_, "NTrayExit", "退出软件"), &QAction::triggered, this, &QWidget::close);

  trayIcon_ = Named(new QSystemTrayIcon(this), "_TrayIcon");
  trayIcon_->setIcon(AppIcon());
  connect(trayIcon_, &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::DoubleClick) RestoreFromTray();
          });
  // Without a system tray the icon stays hidden, and changeEvent then never hides a minimized
  // window.
  if (QSystemTrayIcon::isSystemTrayAvailable()) trayIcon_->show();
}

void TfrmMain::SetColor() {
  // Menus: icon bar, background, selected item with its frame; tool buttons: highlight and frame.
  setStyleSheet(
      "QMenu { background: rgb(246,246,246); border: 1px solid rgb(160,160,160); }"
      "QMenu::item { padding: 4px 24px 4px 8px; border-left: 24px solid rgb(233,238,238); }"
      "QMenu::item:selected { background: qlineargradient(x1:0, y1:0, x2:0, y2:1,"
      " stop:0 rgb(185,200,229), stop:1 rgb(185,200,229)); border: 1px solid rgb(48,93,184);"
      " padding-left: 31px; }"
      "QMenu::item:disabled { color: rgb(150,150,150); }"
      "QMenu::separator { height: 1px; background: rgb(200,200,200); margin: 2px 0 2px 28px; }"
      "QMenu::indicator { left: 4px; }"
      "QFrame[toolbar=\"true\"] QToolButton { padding: 2px 6px; border: 1px solid transparent; }"
      "QFrame[toolbar=\"true\"] QToolButton:hover:enabled { background: qlineargradient(x1:0,"
      " y1:0, x2:0, y2:1, stop:0 rgb(185,200,229), stop:1 rgb(185,200,229));"
      " border: 1px solid rgb(48,93,184); }");
}

// --- events ------------------------------------------------------------------------------

void TfrmMain::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Restoring from the tray shows the window again; the flag keeps FormShow to the first show.
  if (!shownOnce_) {
    shownOnce_ = true;
    FormShow();
  }
}

void TfrmMain::FormShow() {
  StartupMark("first shown");
  // Run here, not at construction, because the list areas only have their real sizes once the
  // window is shown.
  PlaceFloatingPanels();
  SetBrowsersInFront(false);
  BrowserPanel(BrowserSlot::Get)->lower();
  BrowserPanel(BrowserSlot::Login)->lower();
  SidePanel& bought = *sides_[Side::Bought];
  SidePanel& sold = *sides_[Side::Sold];
  // Each step stands alone: a setting that is not a whole number skips the rest of its step.
  Guarded([&] {
    const QDate today = QDate::currentDate();
    const int boughtDays = RequireInt(db(), Setting::BoughtDays);
    bought.DealTimeStart()->setDate(today.addDays(-boughtDays));
    bought.DealTimeEnd()->setDate(today);
    const int soldDays = RequireInt(db(), Setting::SoldDays);
    sold.DealTimeStart()->setDate(today.addDays(-soldDays));
    sold.DealTimeEnd()->setDate(today);
  });
  Guarded([&] {
    const int mode = RequireInt(db(), Setting::LinkMode);
    QComboBox* box = sold.LinkModeBox();
    // E.g. with three modes, a stored 1 selects the second and shows the join box; 0 hides it; 5
    // selects nothing (-1), which is not 0, so the join box shows.
    box->setCurrentIndex(mode >= 0 && mode < box->count() ? mode : -1);
    sold.JoinBox()->setVisible(box->currentIndex() != 0);
  });
  Guarded([&] { sold.IgnoreErrorBox()->setChecked(GetFlag(db(), Setting::IgnoreErrors)); });
  // Single-shot: the set-up runs 500 ms and the tips 1000 ms after the first show.
  setupTimer_.start();
  tipsTimer_.start();
  StartupMark("set-up timer started");
}

void TfrmMain::TimerLoginTimer() {
  setupTimer_.stop();
  // While the steps run the tray offers no menu, so its exit and show items cannot be used halfway
  // through the set-up.
  trayIcon_->setContextMenu(nullptr);
  // stable_sort keeps steps with the same order in the order they were added.
  std::stable_sort(
      setupSteps_.begin(), setupSteps_.end(),
      [](const PendingSetupStep& a, const PendingSetupStep& b) { return a.order < b.order; });
  StartupMark("set-up timer fired");
  // The lists read for themselves from here: two readers of the one connection would take turns.
  ctx_.store.StopWarmUp();
  for (const PendingSetupStep& step : setupSteps_) {
    // A failing step shows an error box and the following steps still run; SetupDone is emitted
    // either way.
    Guarded(step.run);
    if (StartupTraceOn()) StartupMark(QStringLiteral("set-up step %1 done").arg(step.order));
  }
  trayIcon_->setContextMenu(trayMenu_);
  emit SetupDone();
}

// Steps must be added before the set-up timer fires: it fires once, and steps added later are kept
// but never run.
void TfrmMain::AddSetupStep(SetupStep order, std::function<void()> step) {
  setupSteps_.push_back({static_cast<int>(order), std::move(step)});
}

void TfrmMain::closeEvent(QCloseEvent* event) {
  QMainWindow::closeEvent(event);  // closing is always allowed
  // Puts back the floating-point environment FormCreate saved, ending the masking.
  std::fesetenv(&savedFloatingPoint_);
  // Hidden at once so the icon does not linger in the tray after the window has closed.
  if (trayIcon_) trayIcon_->hide();
  emit Closed();
}

void TfrmMain::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange && isMinimized() && trayIcon_->isVisible()) {
    // Minimized, only the tray icon stays; without a tray the window minimizes as usual, or it
    // could not be brought back.
    QTimer::singleShot(0, this, [this] {
      if (isMinimized()) hide();
    });
  }
}

void TfrmMain::RestoreFromTray() {
  // Clears only the minimized bit, so a maximized window comes back maximized.
  setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  show();
  raise();
  activateWindow();
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress: {
      auto* widget = qobject_cast<QWidget*>(watched);
      auto* key = static_cast<QKeyEvent*>(event);
      const auto mods = key->modifiers();
      // The filter sits on the whole application, so the window test keeps the shortcut off other
      // top-level windows such as dialogs; returning true swallows the key, and a held key toggles
      // only once.
      if (widget && widget->window() == this && key->key() == Qt::Key_I &&
          (mods & Qt::ControlModifier) && (mods & Qt::AltModifier) && !key->isAutoRepeat()) {
        ToggleDebugMode();
        return true;
      }
      break;
    }
    case QEvent::Resize:
    case QEvent::Move:
    case QEvent::Show:
    case QEvent::Hide:
      if (watched == workArea_ || watched == sides_[Side::Bought] ||
          watched == sides_[Side::Sold] || watched == sides_[Side::Bought]->ListArea() ||
          watched == sides_[Side::Sold]->ListArea()) {
        PlaceFloatingPanels();
      }
      break;
    default:
      break;
  }
  return QMainWindow::eventFilter(watched, event);
}

// The browser panels cover the bought list's area (the sold list's while the bought side is
// hidden): the bought side's browser on the left half, the sending browser on the right half,
// the detail browser on the whole area. The sign-in panel floats in the middle.
void TfrmMain::PlaceFloatingPanels() {
  // Returns early until the work area and the sold side exist.
  if (!workArea_ || !sides_[Side::Sold]) return;
  QWidget* area = sides_[IsBoughtSideShown() ? Side::Bought : Side::Sold]->ListArea();
  const QRect r(area->mapTo(workArea_, QPoint(0, 0)), area->size());
  // E.g. an area 801 px wide gives the source browser 400 px and the sending browser 401 px.
  const int half = r.width() / 2;
  BrowserPanel(BrowserSlot::Source)->setGeometry(r.x(), r.y(), half, r.height());
  BrowserPanel(BrowserSlot::Send)->setGeometry(r.x() + half, r.y(), r.width() - half, r.height());
  BrowserPanel(BrowserSlot::Get)->setGeometry(r);
  QWidget* login = BrowserPanel(BrowserSlot::Login);
  // Only the top is clamped: in a work area lower than the panel it sits at the top, while a
  // narrower one pushes it past the left edge.
  login->move((workArea_->width() - login->width()) / 2,
              std::max(0, (workArea_->height() - login->height()) / 2));
}

void TfrmMain::SetBrowsersInFront(bool front) {
  // Only the sending and source browsers move; the detail and sign-in panels keep their place.
  for (BrowserSlot slot : {BrowserSlot::Send, BrowserSlot::Source}) {
    if (front) {
      BrowserPanel(slot)->raise();
    } else {
      BrowserPanel(slot)->lower();
    }
  }
  // Raised again so a showing busy panel stays over the browsers just raised.
  if (busy_->IsShown()) busy_->Panel()->raise();
}

// --- what the features ask of the window ----------------------------------------------------

SidePanel& TfrmMain::Panel(Side side) {
  return *sides_[side];
}

void TfrmMain::SetStatusNotice(StatusNotice which, const QString& text) {
  noticePanes_[static_cast<size_t>(which)]->setNotice(text);
}

QWidget* TfrmMain::BrowserPanel(BrowserSlot slot) {
  return browserPanels_[static_cast<size_t>(slot)];
}

QAction* TfrmMain::Command(MenuCommand command) {
  return featureCommands_[static_cast<size_t>(command)];
}

// --- debug view --------------------------------------------------------------------------

bool TfrmMain::IsDebugMode() const {
  // The memo's visibility is the whole state of debug mode; no separate flag is kept.
  return !debugMemo_->isHidden();
}

bool TfrmMain::WantsPageSource() const {
  // The box's check mark survives leaving debug mode, so both have to hold.
  return IsDebugMode() && sides_[Side::Sold]->PageSourceBox()->isChecked();
}

void TfrmMain::AddDebugLine(const QString& text, bool always) {
  // With always set, lines gather in the hidden memo and can be read once debug mode is turned on.
  if (always || IsDebugMode()) debugMemo_->appendPlainText(text);
}

void TfrmMain::ToggleDebugMode() {
  const bool on = !IsDebugMode();
  debugMemo_->setVisible(on);
  if (on) {
    // The height the user left it at, never below the first 51 px.
    const int height = std::max(kDebugMemoHeight, GetInt(db(), Setting::DebugMemoHeight));
    const int total = debugSplitter_->height() - debugSplitter_->handleWidth();
    debugSplitter_->setSizes({std::max(0, total - height), height});
  }
  sides_[Side::Sold]->PageSourceBox()->setVisible(on);
  Command(MenuCommand::ImportCouriers)->setVisible(on);
  SetBrowsersInFront(on);
}

// --- commands ----------------------------------------------------------------------------

bool TfrmMain::IsBoughtSideShown() const {
  return !sides_[Side::Bought]->isHidden();
}

// Only std::exception is caught; anything else thrown passes on to the caller.
void TfrmMain::Guarded(const std::function<void()>& body) {
  try {
    body();
  } catch (const std::exception& e) {
    ShowErrorBox(prompter(), this, e);
  }
}

void TfrmMain::NShowHideBuyClick() {
  Guarded([this] {
    // The toolbar and the panel are flipped separately; the Show or Hide event then makes
    // eventFilter move the browsers onto the side still shown.
    SidePanel& bought = *sides_[Side::Bought];
    bought.Toolbar()->setVisible(bought.Toolbar()->isHidden());
    bought.setVisible(bought.isHidden());
    // Stored as "1" or "0", the form the constructor's set-up step reads.
    SetText(db(), Setting::BoughtSideShown, IsBoughtSideShown() ? "1" : "0");
  });
}

void TfrmMain::NShowIEClick() {
  // The action toggles its own check mark before it triggers.
  SetBrowsersInFront(showBrowsersItem_->isChecked());
}

void TfrmMain::IgnoreErrorClick() {
  QCheckBox* box = sides_[Side::Sold]->IgnoreErrorBox();
  const bool on = box->isChecked();
  // The red text keeps it visible that errors are being ignored.
  box->setStyleSheet(on ? "QCheckBox { color: rgb(255,0,0); }" : QString());
  SetFlag(db(), Setting::IgnoreErrors, on);
}

void TfrmMain::ConfigClick() {
  // While busy the click does nothing.
  if (IsBusy()) return;
  frmConfig_->Execute();
}

void TfrmMain::AboutClick() {
  // Made on first use and kept for later clicks.
  if (!frmAbout_) frmAbout_ = new TfrmAbout(versionText_, this);
  frmAbout_->exec();
}

void TfrmMain::CalcClick() {
#ifdef Q_OS_WIN
  QProcess::startDetached("calc.exe", {});
#else
  // The first of these found on the path is started; if none is found nothing happens.
  for (const char* name : {"gnome-calculator", "kcalc", "galculator", "xcalc"}) {
    const QString program = QStandardPaths::findExecutable(name);
    if (!program.isEmpty()) {
      QProcess::startDetached(program, {});
      return;
    }
  }
#endif
}

void TfrmMain::HelpClick() {
  QDesktopServices::openUrl(QUrl::fromUserInput(QString::fromStdString(endpoints_.helpPage)));
}

void TfrmMain::WebSiteClick() {
  QDesktopServices::openUrl(QUrl::fromUserInput(QString::fromStdString(endpoints_.webSite)));
}

void TfrmMain::FeedbackClick() {
  // Opens the user's mail program with the feedback address filled in.
  QDesktopServices::openUrl(QUrl("mailto:" + QString::fromStdString(endpoints_.feedbackMail)));
}

void TfrmMain::InstallDllClick() {
  InstallProviderLibrary(prompter(), this, programFolder_);
}

// --- tips --------------------------------------------------------------------------------

namespace {

// GBK for the files the program writes; characters GBK lacks become "?".
std::string ToGbkLossy(const QString& text) {
  // The whole text is tried first; only if it fails is it converted one character at a time, so
  // only the characters that fail become "?".
  try {
    return Utf8ToGbk(text.toStdString());
  } catch (const GbkError&) {
    std::string out;
    for (const QChar c : text) {
      try {
        out += Utf8ToGbk(QString(c).toStdString());
      } catch (const GbkError&) {
        out += '?';
      }
    }
    return out;
  }
}

}  // namespace

void TfrmMain::AppendErrorLog(const QString& message) {
  QFile log(dataFolder_ + "Error.log");
  // A log that cannot be opened is skipped silently; each line is appended in GBK with a CRLF
  // ending.
  if (!log.open(QIODevice::WriteOnly | QIODevice::Append)) return;
  const QString line =
      QLocale::system().toString(QDateTime::currentDateTime(), QLocale::ShortFormat) +
      " 异常错误:" + message;
  log.write(QByteArray::fromStdString(ToGbkLossy(line) + "\r\n"));
}

void TfrmMain::TimerEncoderTimer() {
  tipsTimer_.stop();
  WaitWithMessages(100);
  const QString address = QString::fromStdString(endpoints_.tipsBase) + "DOROVU.asp";
  // The tips are one short text: a longer answer is not written (nor held in memory).
  const HttpResponse answer = ctx_.http->Get(address, 3000, kTipsMaxBytes);
  // Only a request the HTTP layer calls invalid is logged; other failures leave the tips file
  // untouched.
  if (answer.error == HttpError::InvalidRequest) {
    AppendErrorLog(answer.errorText);
  } else if (answer.ok()) {
    // Replaced as a whole or not at all.
    QSaveFile tips(tipsFile_);
    if (tips.open(QIODevice::WriteOnly)) {
      tips.write(answer.body);
      tips.write("\r\n");
      tips.commit();
    }
  }
  // Read whether or not the download worked, so the last saved tips still show without a
  // connection.
  QFile tips(tipsFile_);
  if (tips.exists() && tips.open(QIODevice::ReadOnly)) {
    const QByteArray bytes = tips.readAll();
    // An unreadable tips file leaves the marquee as it was.
    if (const auto line =
            TipsLine(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())))) {
      tipsMarquee_->setText(QString::fromStdString(*line));
    }
  }
  // Emitted on every path, whatever the download and the file gave.
  emit TipsDone();
}

}  // namespace dovecart
