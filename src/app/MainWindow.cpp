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

#include "app/Http.h"
#include "app/Prompter.h"
#include "app/Startup.h"
#include "app/StatusWidgets.h"
#include "app/UiHelpers.h"
#include "common/Gbk.h"
#include "common/Text.h"
#include "common/TradeStatus.h"
#include "dialogs/AboutBox.h"
#include "dialogs/ConfigDialog.h"
#include "store/Settings.h"

namespace dovecart {

namespace {

constexpr int kBoughtPanelHeight = 313;
constexpr int kDebugMemoHeight = 51;
constexpr int kVersionPaneWidth = 89;
constexpr int kProcessPanelWidth = 370;
constexpr int kProcessPanelHeight = 98;
constexpr int kLoginPanelWidth = 447;
constexpr int kLoginPanelHeight = 357;
constexpr int kFlowPanelWidth = 221;

const char* const kKeywordHint = "输入订单号、运单号码、收货人信息进行搜索";
const char* const kLinkModes[] = {"不使用关联", "收货地址", "买卖订单号", "收货人+手机号",
                                  "收货人+手机号+电话"};

template <typename T>
T* Named(T* widget, const char* name) {
  widget->setObjectName(QString::fromUtf8(name));
  return widget;
}

QAction* AddItem(QMenu* menu, const char* name, const QString& caption, bool enabled = true) {
  QAction* action = menu->addAction(caption);
  action->setObjectName(QString::fromUtf8(name));
  action->setEnabled(enabled);
  return action;
}

QToolButton* ToolButton(const char* name, const QString& caption, bool enabled = true) {
  auto* button = Named(new QToolButton, name);
  button->setText(caption);
  button->setAutoRaise(true);
  button->setToolButtonStyle(Qt::ToolButtonTextOnly);
  button->setEnabled(enabled);
  return button;
}

QToolButton* DropDownButton(const char* name, const QString& caption, QMenu* menu) {
  QToolButton* button = ToolButton(name, caption, false);
  button->setMenu(menu);
  button->setPopupMode(QToolButton::InstantPopup);
  return button;
}

QLabel* PlainLabel(const QString& text) {
  auto* label = new QLabel(text);
  label->setTextFormat(Qt::PlainText);
  return label;
}

QDateEdit* DateEdit(const char* name) {
  auto* edit = Named(new QDateEdit(QDate::currentDate()), name);
  edit->setDisplayFormat("yyyy-MM-dd");
  edit->setCalendarPopup(true);
  return edit;
}

// The program's icon: a parcel on a blue tile, drawn so no image file has to travel along.
QIcon AppIcon() {
  QIcon icon;
  for (int size : {16, 32, 64}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(48, 93, 184));
    p.drawRoundedRect(QRectF(0, 0, size, size), size / 6.0, size / 6.0);
    const qreal m = size * 0.22;
    QRectF box(m, m * 1.2, size - 2 * m, size - 2.2 * m);
    p.setBrush(QColor(246, 222, 170));
    p.drawRect(box);
    p.setBrush(QColor(185, 200, 229));
    p.drawRect(QRectF(box.center().x() - size * 0.06, box.top(), size * 0.12, box.height()));
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace

TfrmMain::TfrmMain(AppContext& context, QWidget* parent) : QMainWindow(parent), ctx_(context) {
  setObjectName("frmMain");
  resize(1024, 690);
  TimerLogin.setObjectName("TimerLogin");
  TimerLogin.setSingleShot(true);
  TimerLogin.setInterval(500);
  TimerEncoder.setObjectName("_TimerEncoder");
  TimerEncoder.setSingleShot(true);
  TimerEncoder.setInterval(1000);
  connect(&TimerLogin, &QTimer::timeout, this, &TfrmMain::TimerLoginTimer);
  connect(&TimerEncoder, &QTimer::timeout, this, &TfrmMain::TimerEncoderTimer);

  BuildMenu();
  BuildWorkArea();
  BuildStatusBar();
  BuildTray();
  frmConfig = new TfrmConfig(db(), prompter(), this);
  AddSetupStep(setup::kBoughtSide, [this] {
    if (StrToInt(GetParaValue(db(), para::kBoughtSideShown)) == 0) {
      SourceToolbar->hide();
      PanelSource->hide();
    }
  });
  FormCreate();
  // The window sees every key first (debug mode), whichever of its widgets has the focus.
  qApp->installEventFilter(this);
}

TfrmMain::~TfrmMain() {
  qApp->removeEventFilter(this);
}

void TfrmMain::FormCreate() {
  // Masks every floating-point exception while the window lives; restored when it closes.
  std::fegetenv(&savedFloatingPoint_);
  std::fenv_t masked;
  std::feholdexcept(&masked);

  endpoints_ = LoadEndpoints(db());
  programFolder_ = ctx_.programFolder;
  if (!programFolder_.isEmpty() && !programFolder_.endsWith('/') &&
      !programFolder_.endsWith(QDir::separator())) {
    programFolder_ += '/';
  }
  versionText_ = QString::fromStdString(ctx_.versionText);
  VersionStatus->setText("版本:" + versionText_);
  tipsFile_ = programFolder_ + "DORovu.txt";
  setWindowTitle(kProductName + " V" + versionText_.left(3));
  TrayIcon->setToolTip(kProductName + " V" + versionText_);
  setWindowIcon(AppIcon());
  SetColor();
}

// --- layout ------------------------------------------------------------------------------

void TfrmMain::BuildMenu() {
  QMenuBar* bar = menuBar();
  bar->setObjectName("MainMenu1");

  QMenu* file = Named(bar->addMenu("文件(&F)"), "NFile");
  NConfig = AddItem(file, "NConfig", "配置(&C)..");
  file->addSeparator();
  NExit = AddItem(file, "NExit", "退出(&X)");

  QMenu* view = Named(bar->addMenu("视图(&V)"), "NView");
  NShowHideBuy = AddItem(view, "NShowHideBuy", "显示/隐藏[已买到的宝贝]面板");

  QMenu* accounts = Named(bar->addMenu("账号管理(&A)"), "NAccounts");
  NAccountAdmin = AddItem(accounts, "NAccountAdmin", "账号管理(&A)...", false);

  QMenu* couriers = Named(bar->addMenu("快递公司(&L)"), "NLogistics");
  NLogisticsList = AddItem(couriers, "NLogisticsList", "快递公司列表(&L)", false);

  QMenu* tools = Named(bar->addMenu("工具(&T)"), "NTools");
  NImportLogistics = AddItem(tools, "NImportLogistics", "导入快递基础数据(&I)...", false);
  NImportLogistics->setVisible(false);
  NCalc = AddItem(tools, "NCalc", "计算器(&C)");
  tools->addSeparator();
  NInstallDll = AddItem(tools, "NInstallDll", "安装 SQLCE 动态库(dll) ...");
  tools->addSeparator();
  N861 = AddItem(tools, "N861", "手机号去除86-前缀", false);
  tools->addSeparator();
  NShowIE = AddItem(tools, "_NShowIE", "显示浏览器界面");
  NShowIE->setCheckable(true);

  QMenu* help = Named(bar->addMenu("帮助(&H)"), "NHelpMenu");
  NHelp = AddItem(help, "NHelp", "联机帮助(&H)");
  NWebSite = AddItem(help, "NWebSite", "官方网站(&K)");
  NFeedback = AddItem(help, "NFeedback", "意见反馈(&F)");
  help->addSeparator();
  NUpdate = AddItem(help, "NUpdate", "在线升级(&U)", false);
  NAbout = AddItem(help, "NAbout", "关于(&A)...");

  connect(NConfig, &QAction::triggered, this, &TfrmMain::ConfigClick);
  connect(NExit, &QAction::triggered, this, &QWidget::close);
  connect(NShowHideBuy, &QAction::triggered, this, &TfrmMain::NShowHideBuyClick);
  connect(NCalc, &QAction::triggered, this, &TfrmMain::CalcClick);
  connect(NInstallDll, &QAction::triggered, this, &TfrmMain::InstallDllClick);
  connect(NShowIE, &QAction::triggered, this, &TfrmMain::NShowIEClick);
  connect(NHelp, &QAction::triggered, this, &TfrmMain::HelpClick);
  connect(NWebSite, &QAction::triggered, this, &TfrmMain::WebSiteClick);
  connect(NFeedback, &QAction::triggered, this, &TfrmMain::FeedbackClick);
  connect(NAbout, &QAction::triggered, this, &TfrmMain::AboutClick);
}

void TfrmMain::BuildWorkArea() {
  auto* central = Named(new QWidget, "PanelMain");
  auto* column = new QVBoxLayout(central);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  WorkArea = Named(new QWidget, "PanelWork");
  auto* sides = new QVBoxLayout(WorkArea);
  sides->setContentsMargins(0, 0, 0, 0);
  sides->setSpacing(0);
  PanelSource = BuildSide(kBoughtSide);
  PanelSource->setFixedHeight(kBoughtPanelHeight);
  PanelObject = BuildSide(kSoldSide);
  sides->addWidget(PanelSource);
  sides->addWidget(PanelObject, 1);
  column->addWidget(WorkArea, 1);

  Debug = Named(new QPlainTextEdit, "_Debug");
  Debug->setReadOnly(true);
  Debug->setFixedHeight(kDebugMemoHeight);
  Debug->hide();
  column->addWidget(Debug);
  setCentralWidget(central);

  BuildBrowserPanels();
  BuildProcessPanel();
  for (QWidget* w : {WorkArea, PanelSource, PanelObject, SourceListArea, ObjectListArea}) {
    w->installEventFilter(this);
  }
}

QWidget* TfrmMain::BuildSide(int side) {
  const bool bought = side == kBoughtSide;
  auto* panel = Named(new QWidget, bought ? "_PanelSource" : "_PanelObject");
  // Opaque: the browser panels behind it must not show through.
  panel->setAutoFillBackground(true);
  auto* panelLayout = new QVBoxLayout(panel);
  panelLayout->setContentsMargins(0, bought ? 0 : 2, 0, 0);

  auto* tabs = Named(new QTabWidget, bought ? "RzPageControl1" : "RzPageControl2");
  auto* sheet = Named(new QWidget, bought ? "RzTabSheet1" : "RzTabSheet2");
  tabs->addTab(sheet, bought ? "已买到的宝贝" : "已卖出的宝贝");
  tabs->setDocumentMode(true);
  panelLayout->addWidget(tabs);
  (bought ? RzPageControl1 : RzPageControl2) = tabs;
  (bought ? RzTabSheet1 : RzTabSheet2) = sheet;

  auto* rows = new QVBoxLayout(sheet);
  rows->setContentsMargins(2, 2, 2, 0);
  rows->setSpacing(2);
  BuildToolbar(side);
  rows->addWidget(bought ? SourceToolbar : ObjectToolbar);
  rows->addWidget(BuildFilterRow(side));

  auto* area = Named(new QWidget, bought ? "PanelSourceList" : "PanelObjectList");
  auto* areaLayout = new QVBoxLayout(area);
  areaLayout->setContentsMargins(0, 0, 0, 0);
  auto* list = Named(new QTableView, bought ? "_RzListViewSource" : "_RzListViewObject");
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list->verticalHeader()->hide();
  list->verticalHeader()->setDefaultSectionSize(20);
  list->horizontalHeader()->setHighlightSections(false);
  areaLayout->addWidget(list);
  rows->addWidget(area, 1);
  (bought ? SourceListArea : ObjectListArea) = area;
  (bought ? RzListViewSource : RzListViewObject) = list;

  auto* total =
      Named(PlainLabel(Q(TotalLineText(0))), bought ? "_PanelSource_Total" : "_PanelObject_Total");
  total->setFrameShape(QFrame::StyledPanel);
  total->setMinimumHeight(22);
  total->setIndent(4);
  rows->addWidget(total);
  if (bought) {
    PanelSource_Total = total;
  } else {
    PanelObject_Total = total;
    // The sold total line also carries the quota panel and the page-source box, at its right.
    auto* line = new QHBoxLayout(total);
    line->setContentsMargins(0, 0, 0, 0);
    line->addStretch(1);
    DebugDetail = Named(new QCheckBox("调试时,显示源代码"), "_DebugDetail");
    DebugDetail->hide();
    line->addWidget(DebugDetail);
    PanelFlow = Named(new ClickLabel("Loading..."), "_PanelFlow");
    PanelFlow->setFixedWidth(kFlowPanelWidth);
    PanelFlow->setAlignment(Qt::AlignCenter);
    PanelFlow->setStyleSheet(
        "QLabel { background: rgb(255,251,240); color: rgb(255,0,0);"
        " border: 1px solid rgb(255,0,0); }");
    PanelFlow->hide();
    line->addWidget(PanelFlow);
  }
  return panel;
}

void TfrmMain::BuildToolbar(int side) {
  const bool bought = side == kBoughtSide;
  auto* bar = Named(new QFrame, bought ? "_SourceToolbar" : "_ObjectToolbar");
  bar->setProperty("toolbar", true);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(2, 1, 2, 1);
  row->setSpacing(1);

  auto selectMenu = [&](QMenu* menu) {
    const QString p = bought ? "_Src" : "_Obj";
    auto item = [&](const char* suffix, const char* caption) {
      return AddItem(menu, (p + suffix).toUtf8().constData(), QString::fromUtf8(caption), false);
    };
    QAction* all = item("SelectAll", "全选(&A)");
    menu->addSeparator();
    QAction* checkAll = item("CheckAll", "勾选所有(&Q)");
    QAction* uncheckAll = item("UncheckAll", "取消勾选所有");
    menu->addSeparator();
    QAction* checkSel = item("CheckSelected", "选中勾选");
    QAction* uncheckSel = item("UncheckSelected", "选中取消勾选");
    if (bought) {
      SrcSelectAll = all, SrcCheckAll = checkAll, SrcUncheckAll = uncheckAll;
      SrcCheckSelected = checkSel, SrcUncheckSelected = uncheckSel;
    } else {
      ObjSelectAll = all, ObjCheckAll = checkAll, ObjUncheckAll = uncheckAll;
      ObjCheckSelected = checkSel, ObjUncheckSelected = uncheckSel;
      menu->addSeparator();
      ObjVirtual = item("Virtual", "选中临时设为[虚拟物品](&W)");
    }
  };
  auto deleteMenu = [&](QMenu* menu) {
    QAction* sel = AddItem(menu, bought ? "_SrcDeleteSelected" : "_ObjDeleteSelected",
                           "删除选中项(&D)", false);
    menu->addSeparator();
    QAction* all = AddItem(menu, bought ? "_SrcDeleteAll" : "_ObjDeleteAll", "删除所有", false);
    (bought ? SrcDeleteSelected : ObjDeleteSelected) = sel;
    (bought ? SrcDeleteAll : ObjDeleteAll) = all;
  };
  auto importMenu = [&](QMenu* menu) {
    QAction* replace = AddItem(menu, bought ? "_SrcImport" : "_ObjImport", "导入(&I)...", false);
    menu->addSeparator();
    QAction* append =
        AddItem(menu, bought ? "_SrcImportAppend" : "_ObjImportAppend", "导入(追加)...", false);
    menu->addSeparator();
    QAction* templ =
        AddItem(menu, bought ? "_SrcTemplate" : "_ObjTemplate", "下载导入文件样式模版...", false);
    (bought ? SrcImport : ObjImport) = replace;
    (bought ? SrcImportAppend : ObjImportAppend) = append;
    (bought ? SrcTemplate : ObjTemplate) = templ;
  };
  auto* selMenu = Named(new QMenu(this), bought ? "_SrcSelectMenu" : "_ObjSelectMenu");
  auto* delMenu = Named(new QMenu(this), bought ? "_SrcDeleteMenu" : "_ObjDeleteMenu");
  auto* impMenu = Named(new QMenu(this), bought ? "_SrcImportMenu" : "_ObjImportMenu");
  selectMenu(selMenu);
  deleteMenu(delMenu);
  importMenu(impMenu);

  auto separator = [&] {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    row->addWidget(line);
  };

  if (bought) {
    LoginSource = ToolButton("_LoginSource", "登录", false);
    GetOrders_Source = ToolButton("_GetOrders_Source", "下载订单(买)", false);
    RefreshSource = ToolButton("_RefreshSource", "刷新", false);
    SelectSource = DropDownButton("_SelectSource", "选择", selMenu);
    DeleteSource = DropDownButton("_DeleteSource", "删除", delMenu);
    ImportSource = DropDownButton("_ImportSource", "导入", impMenu);
    export_ = ToolButton("_export", "导出", false);
    HideSource = ToolButton("_HideSource", "隐藏当前面板");
    Users_SRC = Named(new QComboBox, "_Users_SRC");
    Users_SRC->setMinimumWidth(150);
    row->addWidget(LoginSource);
    row->addWidget(GetOrders_Source);
    separator();
    row->addWidget(RefreshSource);
    row->addWidget(SelectSource);
    row->addWidget(DeleteSource);
    row->addWidget(ImportSource);
    row->addWidget(export_);
    separator();
    row->addWidget(HideSource);
    separator();
    row->addWidget(PlainLabel("淘宝账号(买):"));
    row->addWidget(Users_SRC);
    row->addStretch(1);
    SourceToolbar = bar;
    connect(HideSource, &QToolButton::clicked, this, &TfrmMain::NShowHideBuyClick);
  } else {
    LoginObject = ToolButton("_LoginObject", "登录", false);
    GetOrders_Object = ToolButton("_GetOrders_Object", "下载订单(卖)", false);
    Send = ToolButton("_Send", "开始批量发货", false);
    RefeshObject = ToolButton("_RefeshObject", "刷新", false);
    SelectObject = DropDownButton("_SelectObject", "选择", selMenu);
    DeleteObject = DropDownButton("_DeleteObject", "删除", delMenu);
    ImportObject = DropDownButton("_ImportObject", "导入", impMenu);
    exportObject = ToolButton("_exportObject", "导出", false);
    Uniqid = Named(new QComboBox, "_Uniqid");
    for (int mode = 0; mode < 5; ++mode) Uniqid->addItem(QString::fromUtf8(kLinkModes[mode]), mode);
    Join = Named(new QCheckBox("仅显关联"), "_Join");
    Join->hide();
    downtrades = ToolButton("_downtrades", "下载买家已付款订单", false);
    downtrades->hide();
    Users_OBJ = Named(new QComboBox, "_Users_OBJ");
    Users_OBJ->setMinimumWidth(150);
    IgnoreError = Named(new QCheckBox("忽略发货错误"), "_IgnoreError");
    row->addWidget(LoginObject);
    row->addWidget(GetOrders_Object);
    row->addWidget(Send);
    separator();
    row->addWidget(RefeshObject);
    row->addWidget(SelectObject);
    row->addWidget(DeleteObject);
    row->addWidget(ImportObject);
    row->addWidget(exportObject);
    separator();
    row->addWidget(PlainLabel(" 关联值: "));
    row->addWidget(Uniqid);
    row->addWidget(Join);
    row->addWidget(downtrades);
    separator();
    row->addWidget(PlainLabel("淘宝账号(卖):"));
    row->addWidget(Users_OBJ);
    row->addWidget(IgnoreError);
    row->addStretch(1);
    ObjectToolbar = bar;
    // The link-mode feature adds the reload and the stored setting to this change.
    connect(Uniqid, &QComboBox::currentIndexChanged, this,
            [this](int index) { Join->setVisible(index != 0); });
    connect(IgnoreError, &QCheckBox::toggled, this,
            [this] { Guarded([this] { IgnoreErrorClick(); }); });
  }
}

QWidget* TfrmMain::BuildFilterRow(int side) {
  const bool bought = side == kBoughtSide;
  auto* filter = Named(new QWidget, bought ? "PanelSourceFilter" : "PanelObjectFilter");
  auto* row = new QHBoxLayout(filter);
  row->setContentsMargins(4, 0, 4, 0);
  row->addWidget(PlainLabel("交易状态:"));
  for (int code = 1; code <= 5; ++code) {
    const std::string name = (bought ? "_op" : "_obj_op") + std::to_string(code);
    auto* box =
        Named(new QCheckBox(QString::fromStdString(TradeStatus_To_Str(code))), name.c_str());
    (bought ? op : obj_op)[code] = box;
    row->addWidget(box);
  }
  (bought ? op[1] : obj_op[2])->setChecked(true);
  row->addSpacing(12);
  row->addWidget(PlainLabel("成交时间:"));
  QDateEdit* start = DateEdit(bought ? "_dealtime_s" : "_obj_dealtime_s");
  QDateEdit* end = DateEdit(bought ? "_dealtime_e" : "_obj_dealtime_e");
  row->addWidget(start);
  row->addWidget(PlainLabel("至"));
  row->addWidget(end);
  row->addSpacing(12);
  auto* keyword = Named(new QLineEdit, bought ? "_SourceKeyword" : "_ObjectKeyword");
  keyword->setPlaceholderText(kKeywordHint);
  keyword->setToolTip(kKeywordHint);
  keyword->setMinimumWidth(260);
  row->addWidget(keyword, 1);
  QToolButton* search = ToolButton(bought ? "_SearchSource" : "_SearchObject", "搜索", false);
  row->addWidget(search);
  if (bought) {
    dealtime_s = start, dealtime_e = end, SourceKeyword = keyword, SearchSource = search;
  } else {
    obj_dealtime_s = start, obj_dealtime_e = end, ObjectKeyword = keyword, SearchObject = search;
  }
  return filter;
}

void TfrmMain::BuildBrowserPanels() {
  auto panel = [this](const char* name) {
    auto* w = Named(new QWidget(WorkArea), name);
    auto* layout = new QVBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    w->setAutoFillBackground(true);
    w->show();
    w->lower();
    return w;
  };
  PanelWebBrowserSource = panel("_PanelWebBrowserSource");
  PanelWebBrowserGet = panel("_PanelWebBrowserGet");
  PanelWebBrowserSend = panel("_PanelWebBrowserSend");

  PanelWebBrowserLogin = Named(new QFrame(WorkArea), "_PanelWebBrowserLogin");
  PanelWebBrowserLogin->setFrameShape(QFrame::Box);
  PanelWebBrowserLogin->setLineWidth(1);
  PanelWebBrowserLogin->setAutoFillBackground(true);
  PanelWebBrowserLogin->resize(kLoginPanelWidth, kLoginPanelHeight);
  PanelWebBrowserLogin->show();
  PanelWebBrowserLogin->lower();
}

void TfrmMain::BuildProcessPanel() {
  ProcessPanel = Named(new QFrame(WorkArea), "_ProcessPanel");
  ProcessPanel->setFrameShape(QFrame::Box);
  ProcessPanel->setAutoFillBackground(true);
  QPalette pal = ProcessPanel->palette();
  pal.setColor(QPalette::Window, Qt::white);
  ProcessPanel->setPalette(pal);
  ProcessPanel->resize(kProcessPanelWidth, kProcessPanelHeight);
  auto* grid = new QHBoxLayout(ProcessPanel);
  auto* busy = Named(new QProgressBar, "_ProcessAnimation");
  busy->setRange(0, 0);
  busy->setTextVisible(false);
  busy->setFixedSize(48, 16);
  grid->addWidget(busy, 0, Qt::AlignVCenter);
  lblCaption = Named(PlainLabel("正在处理中..."), "_lblCaption");
  lblCaption->setWordWrap(true);
  grid->addWidget(lblCaption, 1);
  Cancel = Named(new QPushButton("取消"), "_Cancel");
  grid->addWidget(Cancel, 0, Qt::AlignVCenter);
  connect(Cancel, &QPushButton::clicked, this, &TfrmMain::CancelClick);
  ProcessPanel->hide();
  // Whoever shows the panel wants it in front of the lists and the browsers.
  ProcessPanel->installEventFilter(this);
}

void TfrmMain::BuildStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setObjectName("_StatusBar");
  bar->setSizeGripEnabled(false);
  VersionStatus = Named(PlainLabel(QString()), "_VersionStatus");
  VersionStatus->setFixedWidth(kVersionPaneWidth);
  bar->addWidget(VersionStatus);
  TipsMarquee = Named(new Marquee, "_TipsMarquee");
  TipsMarquee->setStepDelay(20);
  TipsMarquee->setText(kProductName);
  bar->addWidget(TipsMarquee, 1);
}

void TfrmMain::BuildTray() {
  PopupMenuTray = Named(new QMenu(this), "_PopupMenuTray");
  NTrayShow = AddItem(PopupMenuTray, "NTrayShow", "显示主界面");
  PopupMenuTray->addSeparator();
  NTrayExit = AddItem(PopupMenuTray, "NTrayExit", "退出软件");
  connect(NTrayShow, &QAction::triggered, this, &TfrmMain::RestoreFromTray);
  connect(NTrayExit, &QAction::triggered, this, &QWidget::close);

  TrayIcon = Named(new QSystemTrayIcon(this), "_TrayIcon");
  TrayIcon->setIcon(AppIcon());
  connect(TrayIcon, &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::DoubleClick) RestoreFromTray();
          });
  if (QSystemTrayIcon::isSystemTrayAvailable()) TrayIcon->show();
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
  if (!shownOnce_) {
    shownOnce_ = true;
    FormShow();
  }
}

void TfrmMain::FormShow() {
  PlaceFloatingPanels();
  SetBrowsersInFront(false);
  PanelWebBrowserGet->lower();
  PanelWebBrowserLogin->lower();
  // Each step stands alone: a setting that is not a whole number skips the rest of its step.
  Guarded([this] {
    const QDate today = QDate::currentDate();
    const int boughtDays = StrToInt(GetParaValue(db(), para::kBoughtDays));
    dealtime_s->setDate(today.addDays(-boughtDays));
    dealtime_e->setDate(today);
    const int soldDays = StrToInt(GetParaValue(db(), para::kSoldDays));
    obj_dealtime_s->setDate(today.addDays(-soldDays));
    obj_dealtime_e->setDate(today);
  });
  Guarded([this] {
    const int mode = StrToInt(GetParaValue(db(), para::kLinkMode));
    Uniqid->setCurrentIndex(mode >= 0 && mode < Uniqid->count() ? mode : -1);
    Join->setVisible(Uniqid->currentIndex() != 0);
  });
  Guarded([this] { IgnoreError->setChecked(GetParaValue(db(), para::kIgnoreErrors) != "0"); });
  TimerLogin.start();
  TimerEncoder.start();
}

void TfrmMain::TimerLoginTimer() {
  TimerLogin.stop();
  TrayIcon->setContextMenu(nullptr);
  std::stable_sort(setupSteps_.begin(), setupSteps_.end(),
                   [](const SetupStep& a, const SetupStep& b) { return a.order < b.order; });
  for (const SetupStep& step : setupSteps_) Guarded(step.run);
  TrayIcon->setContextMenu(PopupMenuTray);
  emit SetupDone();
}

void TfrmMain::AddSetupStep(int order, std::function<void()> step) {
  setupSteps_.push_back({order, std::move(step)});
}

void TfrmMain::closeEvent(QCloseEvent* event) {
  QMainWindow::closeEvent(event);  // closing is always allowed
  std::fesetenv(&savedFloatingPoint_);
  if (TrayIcon) TrayIcon->hide();
  emit Closed();
}

void TfrmMain::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange && isMinimized()) {
    // Minimized, only the tray icon stays.
    QTimer::singleShot(0, this, [this] {
      if (isMinimized()) hide();
    });
  }
}

void TfrmMain::RestoreFromTray() {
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
      if (watched == ProcessPanel) {
        if (event->type() == QEvent::Show) ProcessPanel->raise();
      } else if (watched == WorkArea || watched == PanelSource || watched == PanelObject ||
                 watched == SourceListArea || watched == ObjectListArea) {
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
  if (!WorkArea) return;
  QWidget* area = IsBoughtSideShown() ? SourceListArea : ObjectListArea;
  const QRect r(area->mapTo(WorkArea, QPoint(0, 0)), area->size());
  const int half = r.width() / 2;
  PanelWebBrowserSource->setGeometry(r.x(), r.y(), half, r.height());
  PanelWebBrowserSend->setGeometry(r.x() + half, r.y(), r.width() - half, r.height());
  PanelWebBrowserGet->setGeometry(r);
  PanelWebBrowserLogin->move(
      (WorkArea->width() - PanelWebBrowserLogin->width()) / 2,
      std::max(0, (WorkArea->height() - PanelWebBrowserLogin->height()) / 2));
}

void TfrmMain::SetBrowsersInFront(bool front) {
  for (QWidget* panel : {PanelWebBrowserSend, PanelWebBrowserSource}) {
    if (front) {
      panel->raise();
    } else {
      panel->lower();
    }
  }
  if (!ProcessPanel->isHidden()) ProcessPanel->raise();
}

// --- process panel, busy state, cancel ---------------------------------------------------

bool TfrmMain::IsBusy() const {
  return !ProcessPanel->isHidden();
}

void TfrmMain::ShowProcessPanel(int side) {
  if (side != kBoughtSide && side != kSoldSide) return;
  const QWidget* panel = SidePanel(side);
  const QRect g = panel->geometry();  // within its own parent, the work area
  const int left = static_cast<int>(std::nearbyint(g.width() / 2.0 - ProcessPanel->width() / 2.0));
  const int top = static_cast<int>(std::nearbyint(g.height() / 2.0)) + g.top() - 10;
  ProcessPanel->move(left, top);
}

void TfrmMain::CancelClick() {
  ProcessPanel->hide();
  cancelRequested_ = true;
  emit CancelClicked();  // features drop their pending state (the re-sign-in of a download)
}

// --- debug view --------------------------------------------------------------------------

bool TfrmMain::IsDebugMode() const {
  return !Debug->isHidden();
}

void TfrmMain::AddDebugLine(const QString& text, bool always) {
  if (always || IsDebugMode()) Debug->appendPlainText(text);
}

void TfrmMain::ToggleDebugMode() {
  const bool on = !IsDebugMode();
  Debug->setVisible(on);
  DebugDetail->setVisible(on);
  NImportLogistics->setVisible(on);
  SetBrowsersInFront(on);
}

// --- commands ----------------------------------------------------------------------------

bool TfrmMain::IsBoughtSideShown() const {
  return !PanelSource->isHidden();
}

QCheckBox* TfrmMain::StatusBox(int side, int code) const {
  if (code < 1 || code > 5) return nullptr;
  return side == kBoughtSide ? op[code] : obj_op[code];
}

void TfrmMain::Guarded(const std::function<void()>& body) {
  try {
    body();
  } catch (const std::exception& e) {
    ShowErrorBox(prompter(), this, e);
  }
}

void TfrmMain::NShowHideBuyClick() {
  Guarded([this] {
    SourceToolbar->setVisible(SourceToolbar->isHidden());
    PanelSource->setVisible(PanelSource->isHidden());
    SetParaValue(db(), para::kBoughtSideShown, IsBoughtSideShown() ? "1" : "0");
  });
}

void TfrmMain::NShowIEClick() {
  // The action toggles its own check mark before it triggers.
  SetBrowsersInFront(NShowIE->isChecked());
}

void TfrmMain::IgnoreErrorClick() {
  const bool on = IgnoreError->isChecked();
  IgnoreError->setStyleSheet(on ? "QCheckBox { color: rgb(255,0,0); }" : QString());
  SetParaValue(db(), para::kIgnoreErrors, on ? "1" : "0");
}

void TfrmMain::ConfigClick() {
  if (IsBusy()) return;
  frmConfig->Execute();
}

void TfrmMain::AboutClick() {
  if (!frmAbout) frmAbout = new TfrmAbout(versionText_, this);
  frmAbout->exec();
}

void TfrmMain::CalcClick() {
#ifdef Q_OS_WIN
  QProcess::startDetached("calc.exe", {});
#else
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
  QDesktopServices::openUrl(QUrl("mailto:" + QString::fromStdString(endpoints_.feedbackMail)));
}

void TfrmMain::InstallDllClick() {
  InstallProviderLibrary(prompter(), this, programFolder_);
}

// --- tips --------------------------------------------------------------------------------

namespace {

// GBK for the files the program writes; characters GBK lacks become "?".
std::string ToGbkLossy(const QString& text) {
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
  QFile log(programFolder_ + "Error.log");
  if (!log.open(QIODevice::WriteOnly | QIODevice::Append)) return;
  const QString line =
      QLocale::system().toString(QDateTime::currentDateTime(), QLocale::ShortFormat) +
      " 异常错误:" + message;
  log.write(QByteArray::fromStdString(ToGbkLossy(line) + "\r\n"));
}

void TfrmMain::TimerEncoderTimer() {
  TimerEncoder.stop();
  WaitWithMessages(100);
  const QString address = QString::fromStdString(endpoints_.tipsBase) + "DOROVU.asp";
  const HttpResponse answer = ctx_.http->Get(address, 3000);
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
  QFile tips(tipsFile_);
  if (tips.exists() && tips.open(QIODevice::ReadOnly)) {
    const QByteArray bytes = tips.readAll();
    const qsizetype end = [&] {
      for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r' || bytes[i] == '\n') return i;
      }
      return bytes.size();
    }();
    try {
      TipsMarquee->setText(QString::fromStdString(GbkToUtf8(bytes.left(end).toStdString())));
    } catch (const GbkError&) {
      // An unreadable tips file leaves the marquee as it was.
    }
  }
  emit TipsDone();
}

}  // namespace dovecart
