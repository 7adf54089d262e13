// The main window and the program's start, offscreen, with real database files, a scripted
// prompter and the real HTTP client against a loopback server.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <cmath>
#include <functional>
#include <map>

#include "app/MainWindow.h"
#include "app/Startup.h"
#include "common/Encode64.h"
#include "common/Gbk.h"
#include "store/Config.h"
#include "store/Settings.h"
#include "support/TestProgram.h"
#include "support/TestStore.h"
#include "support/Widgets.h"
#include "ui/BusyPanel.h"
#include "ui/ImageList.h"
#include "ui/StatusWidgets.h"

namespace dovecart {
namespace {

using test::ReadFileBytes;
using test::ScriptedPrompter;
using test::TempDir;
using test::TestProgram;
using test::WriteFileBytes;
using Icon = Prompter::Icon;

// Scans every top-level widget, including ones built but never shown, so a failed start that
// leaves a window up anywhere is caught and a created but hidden one is not.
bool AnyWindowVisible() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->isVisible()) return true;
  }
  return false;
}

// ---- start-up ---------------------------------------------------------------------------------

struct StartCase {
  // Becomes the generated test name through the name lambda of the instantiation, so it may hold
  // only letters, digits and underscores.
  const char* name;
  // Runs after a working data store has been made, so each case starts from a good folder and
  // breaks just one thing in it.
  std::function<void(const std::filesystem::path& folder)> spoil;  // what is wrong with the folder
};

class StartTest : public testing::TestWithParam<StartCase> {};

// A good store is built and then spoiled, and the program is started with a prompter scripted for
// one critical box; the start must hand back no window, show exactly that one box with some text,
// and leave nothing visible.
TEST_P(StartTest, BrokenDatabaseGivesTheErrorBoxAndNoWindow) {
  TempDir dir;
  MakeDataStore(dir.str(), DemoApiCredentials(), false);
  GetParam().spoil(dir.path());
  ScriptedPrompter prompter;
  // Only the title and icon are pinned; the text is just required to be non-empty below.
  prompter.ExpectInform("错误", Icon::Critical);
  NetworkHttp http;
  // The folder is passed with a trailing slash added to the temporary directory's path.
  AppContext context{QString::fromStdString(dir.str()) + "/", &prompter, &http, {}, "1.0.0.1"};

  EXPECT_EQ(StartProgram(context), nullptr);
  prompter.Verify();
  ASSERT_EQ(prompter.boxes().size(), 1u);
  EXPECT_FALSE(prompter.boxes()[0].text.isEmpty());
  EXPECT_FALSE(AnyWindowVisible());
}

INSTANTIATE_TEST_SUITE_P(
    Folders, StartTest,
    testing::Values(StartCase{"MissingDatabaseFile",
                              [](const auto& folder) {
                                // Removes the database file and leaves the rest of the folder as
                                // made.
                                std::filesystem::remove(DatabasePath(folder.string()));
                              }},
                    StartCase{"WrongKey",
                              [](const auto& folder) {
                                // Writes key material from a freshly generated password, so the
                                // key file no longer matches the database made above.
                                WriteKeyFile(KeyFilePath(folder.string()),
                                             GenerateKeyMaterial(GenerateDbPassword()));
                              }},
                    StartCase{"FileIsNoDatabase",
                              [](const auto& folder) {
                                // Overwrites the database with bytes that are no database at all;
                                // the key file is left as made.
                                WriteFileBytes(DatabasePath(folder.string()),
                                               std::string(8192, 'x') + "not a database at all");
                              }}),
    [](const auto& info) { return std::string(info.param.name); });

// The happy path: the same folder left intact must give a visible, maximized window and no box at
// all.
TEST(Start, GoodDatabaseShowsTheMainWindowMaximized) {
  TempDir dir;
  MakeDataStore(dir.str(), DemoApiCredentials(), false);
  ScriptedPrompter prompter;
  NetworkHttp http;
  AppContext context{QString::fromStdString(dir.str()) + "/", &prompter, &http, {}, "1.0.0.1"};

  auto window = StartProgram(context);
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(window->windowState() & Qt::WindowMaximized);
  EXPECT_TRUE(prompter.boxes().empty());
  // Destroys the window here, while the folder, client and prompter it was given still exist.
  window.reset();
}

struct OpenFailureCase {
  const char* name;
  const char* errorText;
  // Ignored when no question is expected.
  bool answer;  // to the repair question, when it comes
  // Whether the error text leads to the repair question instead of a plain error box.
  bool repairQuestion;
};

class OpenFailureTest : public testing::TestWithParam<OpenFailureCase> {};

// Going by the cases, "OLE DB" and lower-case "provider" lead to the question, while "Provider"
// and "ole db" do not, so the match is case-sensitive; any other text gives the error box with the
// text unchanged.
TEST_P(OpenFailureTest, ProviderErrorsAskToRepairOthersShowTheError) {
  const OpenFailureCase& c = GetParam();
  const QString text = QString::fromUtf8(c.errorText);
  ScriptedPrompter prompter;
  if (c.repairQuestion) {
    // The question is a fixed sentence, a newline, then the error text as given.
    prompter.ExpectAsk("提示", Icon::Warning,
                       "无法正常加载数据,可能SQL CE 驱动未安装，现在是否要处理?\n" + text,
                       c.answer);
    // A "no" ends the report with no further box; only a "yes" runs the repair.
    if (c.answer) {
      // The folder holds no provider library: the repair reports the failure, not success.
      prompter.ExpectInform("提示", Icon::Critical);
    }
  } else {
    prompter.ExpectInform("错误", Icon::Critical, text);
  }
  TempDir dir;
  // The folder is an empty temporary one, so a repair finds nothing to install from.
  ReportOpenFailure(prompter, QString::fromStdString(dir.str()) + "/", text);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, OpenFailureTest,
    testing::Values(OpenFailureCase{"OleDbYes", "OLE DB error: class not registered", true, true},
                    OpenFailureCase{"ProviderNo", "the provider cannot be found", false, true},
                    OpenFailureCase{"CapitalProviderIsNoMatch", "Provider missing", false, false},
                    OpenFailureCase{"OleDbLowerCaseIsNoMatch", "ole db missing", false, false},
                    OpenFailureCase{"Other", "file is not a database", false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the window's settings at start -----------------------------------------------------------

struct ShowCase {
  const char* name;
  // Key numbers with their stored text, written before the window opens.
  std::vector<std::pair<int, std::string>> settings;
  // Empty when no box is expected; otherwise the exact text of the one critical box.
  QString conversionError;  // the error box, when one comes
  // Runs only after the window's set-up has finished.
  std::function<void(TfrmMain&, TestProgram&)> check;
};

class ShowTest : public testing::TestWithParam<ShowCase> {};

// Settings go in first, then the expected box is scripted under the window's title, then the
// window opens and the check waits for set-up so the deferred steps have been applied.
TEST_P(ShowTest, SettingsAreAppliedWhenTheWindowIsShown) {
  const ShowCase& c = GetParam();
  TestProgram program;
  for (const auto& [key, value] : c.settings) program.SetPara(key, value);
  if (!c.conversionError.isEmpty()) {
    program.prompter.ExpectInform("Quorvex淘宝批量发货助手", Icon::Critical, c.conversionError);
  }
  TfrmMain& w = program.OpenWindow();
  ASSERT_TRUE(program.WaitForSetup());
  c.check(w, program);
}

// Taken once when the test binary starts; every date expectation below is measured from it.
const QDate kToday = QDate::currentDate();

INSTANTIATE_TEST_SUITE_P(
    Keys, ShowTest,
    testing::Values(
        ShowCase{"LinkMode3ShowsJoin",
                 {{0, "3"}},
                 {},
                 [](TfrmMain& w, TestProgram&) {
                   // Link mode 3 picks the combo item shown here and brings the join box into
                   // view.
                   EXPECT_EQ(test::Find<QComboBox>(w, "_Uniqid")->currentText(), "收货人+手机号");
                   EXPECT_TRUE(test::Find<QCheckBox>(w, "_Join")->isVisible());
                 }},
        ShowCase{"LinkMode0HidesJoin",
                 {{0, "0"}},
                 {},
                 [](TfrmMain& w, TestProgram&) {
                   // Link mode 0 picks the first item and hides the join box.
                   EXPECT_EQ(test::Find<QComboBox>(w, "_Uniqid")->currentText(), "不使用关联");
                   EXPECT_FALSE(test::Find<QCheckBox>(w, "_Join")->isVisible());
                 }},
        ShowCase{"EmptyIgnoreErrorsChecksTheBoxAsAClickWould",
                 {{30, ""}},
                 {},
                 [](TfrmMain& w, TestProgram& p) {
                   // An empty value is treated as a click on the box: it ends checked and the
                   // stored value becomes "1".
                   EXPECT_TRUE(test::Find<QCheckBox>(w, "_IgnoreError")->isChecked());
                   EXPECT_EQ(p.Para(para::kIgnoreErrors), "1");
                 }},
        ShowCase{"IgnoreErrorsZeroLeavesTheBox",
                 {{30, "0"}},
                 {},
                 [](TfrmMain& w, TestProgram& p) {
                   // An explicit "0" leaves the box unchecked and the stored value untouched.
                   EXPECT_FALSE(test::Find<QCheckBox>(w, "_IgnoreError")->isChecked());
                   EXPECT_EQ(p.Para(para::kIgnoreErrors), "0");
                 }},
        ShowCase{"DaysBackSetTheRanges",
                 {{40, "7"}, {50, "0"}},
                 {},
                 [](TfrmMain& w, TestProgram&) {
                   // Seven days back gives a range from today minus 7 to today on that side; zero
                   // on the other side gives today to today.
                   EXPECT_EQ(test::Find<QDateEdit>(w, "_dealtime_s")->date(), kToday.addDays(-7));
                   EXPECT_EQ(test::Find<QDateEdit>(w, "_dealtime_e")->date(), kToday);
                   EXPECT_EQ(test::Find<QDateEdit>(w, "_obj_dealtime_s")->date(), kToday);
                   EXPECT_EQ(test::Find<QDateEdit>(w, "_obj_dealtime_e")->date(), kToday);
                   EXPECT_EQ(test::Find<QDateEdit>(w, "_dealtime_s")->displayFormat(),
                             "yyyy-MM-dd");
                 }},
        ShowCase{"DaysBackNotANumberGivesTheConversionBoxAndTheRestGoesOn",
                 {{40, "abc"}, {50, "5"}, {0, "2"}},
                 "'abc' is not a valid integer value",
                 [](TfrmMain& w, TestProgram&) {
                   // The rest of the date step is skipped; the next steps and the
                   // set-up run.
                   EXPECT_NE(test::Find<QDateEdit>(w, "_obj_dealtime_s")->date(),
                             kToday.addDays(-5));
                   // With "abc" the conversion box appears and the other side's 5-day start is
                   // never applied, yet link mode 2 still selects index 2, so the later steps ran.
                   EXPECT_EQ(test::Find<QComboBox>(w, "_Uniqid")->currentIndex(), 2);
                 }},
        ShowCase{"LinkModeNotANumber",
                 {{0, "x1"}},
                 "'x1' is not a valid integer value",
                 [](TfrmMain& w, TestProgram&) {
                   // A link mode that is not a number leaves the join box hidden after the error
                   // box.
                   EXPECT_FALSE(test::Find<QCheckBox>(w, "_Join")->isVisible());
                 }},
        ShowCase{"BoughtSideShownNotANumber",
                 {{90, "yes"}},
                 "'yes' is not a valid integer value",
                 [](TfrmMain& w, TestProgram&) {
                   // A bad value for the bought side's flag still leaves it shown, and the tray
                   // menu attached proves set-up ran to its end.
                   EXPECT_TRUE(w.IsBoughtSideShown());
                   EXPECT_EQ(test::Find<QSystemTrayIcon>(w, "_TrayIcon")->contextMenu(),
                             test::Find<QMenu>(w, "_PopupMenuTray"));
                 }}),
    [](const auto& info) { return std::string(info.param.name); });

// Hiding through the stored flag at start, showing through the view command and hiding through the
// toolbar button each keep the stored flag in step, "0" or "1".
TEST(MainWindow, BoughtSideHiddenByKey90AndBroughtBackByTheViewCommand) {
  TestProgram program;
  program.SetPara(para::kBoughtSideShown, "0");
  TfrmMain& w = program.OpenWindow();
  ASSERT_TRUE(program.WaitForSetup());
  EXPECT_FALSE(test::Find<QWidget>(w, "_PanelSource")->isVisible());
  EXPECT_FALSE(test::Find<QFrame>(w, "_SourceToolbar")->isVisible());
  // The sold side fills the area once the layout has taken the hidden side out.
  EXPECT_TRUE(QTest::qWaitFor([&] {
    return test::Find<QWidget>(w, "_PanelObject")->height() ==
           test::Find<QWidget>(w, "PanelWork")->height();
  }));
  // The browsers stay shown (a page whose view is hidden stops answering), behind the sold side.
  for (QWidget* panel : {test::Find<QWidget>(w, "_PanelWebBrowserSource"),
                         test::Find<QWidget>(w, "_PanelWebBrowserGet"),
                         test::Find<QWidget>(w, "_PanelWebBrowserSend")}) {
    EXPECT_TRUE(panel->isVisible());
    EXPECT_LT(test::Find<QWidget>(w, "PanelWork")->children().indexOf(panel),
              test::Find<QWidget>(w, "PanelWork")
                  ->children()
                  .indexOf(test::Find<QWidget>(w, "_PanelObject")));
  }

  // Triggering the action runs the same path as the menu command.
  test::Find<QAction>(w, "NShowHideBuy")->trigger();
  EXPECT_TRUE(test::Find<QWidget>(w, "_PanelSource")->isVisible());
  EXPECT_TRUE(test::Find<QFrame>(w, "_SourceToolbar")->isVisible());
  EXPECT_EQ(program.Para(para::kBoughtSideShown), "1");

  QTest::mouseClick(test::Find<QToolButton>(w, "_HideSource"),
                    Qt::LeftButton);  // the toolbar's "隐藏当前面板"
  EXPECT_FALSE(test::Find<QWidget>(w, "_PanelSource")->isVisible());
  EXPECT_EQ(program.Para(para::kBoughtSideShown), "0");
}

// Moves a splitter's handle by `dy` pixels, as dragging it with the mouse does.
void DragHandle(QSplitter* splitter, int dy) {
  // The local subclass lifts the protected moveSplitter into public view; the member pointer taken
  // through it has QSplitter type, so it can be called on any plain QSplitter without a cast.
  struct Access : QSplitter {
    using QSplitter::moveSplitter;
  };
  (splitter->*&Access::moveSplitter)(splitter->sizes()[0] + dy, 1);
}

// The memo starts 51 px high, is dragged taller, and comes back at that height after a restart
// and after being hidden and shown again.
TEST(MainWindow, TheDebugMemoCanBeDraggedTallerAndKeepsItsHeight) {
  TestProgram program;
  // Every opening sizes the window to its designed 1024 × 690, waits for it to be exposed, then
  // toggles the debug view on with Ctrl+Alt+I.
  auto openWithMemo = [&]() -> TfrmMain& {
    TfrmMain& w = program.OpenWindow();
    w.resize(1024, 690);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&w));
    QTest::keyClick(&w, Qt::Key_I, Qt::ControlModifier | Qt::AltModifier);
    return w;
  };
  TfrmMain& w = openWithMemo();
  auto* memo = test::Find<QPlainTextEdit>(w, "_Debug");
  // The wait covers the layout pass after showing; the streamed height is printed on failure.
  EXPECT_TRUE(QTest::qWaitFor([&] { return memo->isVisible() && memo->height() == 51; }))
      << memo->height();
  auto* splitter = test::Find<QSplitter>(w, "DebugMemoSplitter");
  DragHandle(splitter, -60);
  // 51 + 60 = 111, and the new height is stored at once as "111".
  EXPECT_EQ(memo->height(), 111);
  EXPECT_EQ(program.Para(KeyOf(Setting::DebugMemoHeight)), "111");
  // Dragged below its first height it stops there.
  DragHandle(splitter, 400);
  // A 400-pixel drag down stops at the first height of 51 instead of shrinking the memo further.
  EXPECT_EQ(memo->height(), 51);
  DragHandle(splitter, -50);
  // From 51, 50 pixels up gives 101, which replaces the stored 111.
  EXPECT_EQ(program.Para(KeyOf(Setting::DebugMemoHeight)), "101");

  // A second window on the same folder stands for a restart and must read back the stored 101.
  TfrmMain& again = openWithMemo();
  memo = test::Find<QPlainTextEdit>(again, "_Debug");
  EXPECT_TRUE(QTest::qWaitFor([&] { return memo->isVisible() && memo->height() == 101; }))
      << memo->height();
  // Two toggles hide and then show the memo again; the height must survive the round trip.
  QTest::keyClick(&again, Qt::Key_I, Qt::ControlModifier | Qt::AltModifier);
  QTest::keyClick(&again, Qt::Key_I, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_TRUE(QTest::qWaitFor([&] { return memo->isVisible() && memo->height() == 101; }))
      << memo->height();
}

TEST(MainWindow, CtrlAltIShowsAndHidesTheDebugView) {
  TestProgram program;
  TfrmMain& w = program.OpenWindow();
  // While the view is hidden, a plain line is dropped and a line passed true is kept, so only the
  // error line shows.
  w.AddDebugLine(QString("SYS: hidden"));
  w.AddDebugLine(QString("ERR: select 1"), true);
  EXPECT_EQ(test::Find<QPlainTextEdit>(w, "_Debug")->toPlainText(), "ERR: select 1");

  // Shift does not matter, and the window sees the key whichever widget has the focus.
  QTest::keyClick(test::Find<QLineEdit>(w, "_SourceKeyword"), Qt::Key_I,
                  Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
  EXPECT_TRUE(test::Find<QPlainTextEdit>(w, "_Debug")->isVisible());
  EXPECT_TRUE(test::Find<QCheckBox>(w, "_DebugDetail")->isVisible());
  EXPECT_TRUE(test::Find<QAction>(w, "NImportLogistics")->isVisible());
  const QObjectList& stack = test::Find<QWidget>(w, "PanelWork")->children();
  // Shown, the debug view puts each browser panel above the order panel on the same side; hidden,
  // it puts them back below.
  EXPECT_GT(stack.indexOf(test::Find<QWidget>(w, "_PanelWebBrowserSend")),
            stack.indexOf(test::Find<QWidget>(w, "_PanelSource")));
  EXPECT_GT(stack.indexOf(test::Find<QWidget>(w, "_PanelWebBrowserSource")),
            stack.indexOf(test::Find<QWidget>(w, "_PanelObject")));
  EXPECT_TRUE(test::Find<QLineEdit>(w, "_SourceKeyword")->text().isEmpty());
  // Once the view is shown, plain lines are appended after the kept ones.
  w.AddDebugLine(QString("SYS: shown"));
  EXPECT_EQ(test::Find<QPlainTextEdit>(w, "_Debug")->toPlainText(), "ERR: select 1\nSYS: shown");

  QTest::keyClick(&w, Qt::Key_I, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_FALSE(test::Find<QPlainTextEdit>(w, "_Debug")->isVisible());
  EXPECT_FALSE(test::Find<QCheckBox>(w, "_DebugDetail")->isVisible());
  EXPECT_FALSE(test::Find<QAction>(w, "NImportLogistics")->isVisible());
  EXPECT_LT(stack.indexOf(test::Find<QWidget>(w, "_PanelWebBrowserSend")),
            stack.indexOf(test::Find<QWidget>(w, "_PanelSource")));
  EXPECT_TRUE(test::Find<QWidget>(w, "_PanelWebBrowserSend")
                  ->isVisible());  // hidden by stacking, never by visibility
}

struct VersionCase {
  const char* version;
  const char* caption;
  const char* trayHint;
};

class VersionTest : public testing::TestWithParam<VersionCase> {};

TEST_P(VersionTest, CaptionTakesThreeCharactersTrayTheWholeVersion) {
  TestProgram program(GetParam().version);
  TfrmMain& w = program.OpenWindow();
  EXPECT_EQ(w.windowTitle(), QString::fromUtf8(GetParam().caption));
  EXPECT_EQ(test::Find<QSystemTrayIcon>(w, "_TrayIcon")->toolTip(),
            QString::fromUtf8(GetParam().trayHint));
  EXPECT_EQ(test::Find<QLabel>(w, "_VersionStatus")->text(), "版本:" + QString(GetParam().version));
}

INSTANTIATE_TEST_SUITE_P(Versions, VersionTest,
                         testing::Values(VersionCase{"2.6.0.118", "Quorvex淘宝批量发货助手 V2.6",
                                                     "Quorvex淘宝批量发货助手 V2.6.0.118"},
                                         VersionCase{"10.1.0.5", "Quorvex淘宝批量发货助手 V10.",
                                                     "Quorvex淘宝批量发货助手 V10.1.0.5"},
                                         VersionCase{"0", "Quorvex淘宝批量发货助手 V0",
                                                     "Quorvex淘宝批量发货助手 V0"}));

// The busy state is nothing but the process panel's visibility: placing moves it, showing makes
// the window busy, and Cancel hides it, sets the request and emits once.
TEST(MainWindow, ProcessPanelIsTheBusyStateAndCancelSetsTheRequest) {
  TestProgram program;
  TfrmMain& w = program.OpenWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  const QRect sold = test::Find<QWidget>(w, "_PanelObject")->geometry();
  w.Busy().Place(Side::Sold);
  // Rounded halves go to the even neighbour.
  EXPECT_EQ(test::Find<QFrame>(w, "_ProcessPanel")->x(), std::nearbyint(sold.width() / 2.0 - 185));
  // y is half the height, rounded, plus the side's top less 10, e.g. height 401 and top 30 give
  // 200 + 30 − 10 = 220.
  EXPECT_EQ(test::Find<QFrame>(w, "_ProcessPanel")->y(),
            std::nearbyint(sold.height() / 2.0) + sold.top() - 10);
  const QPoint placed = test::Find<QFrame>(w, "_ProcessPanel")->pos();
  // Any value other than the known sides is ignored, so the last position stays.
  w.Busy().Place(static_cast<Side>(2));  // no such side: nothing moves
  EXPECT_EQ(test::Find<QFrame>(w, "_ProcessPanel")->pos(), placed);
  EXPECT_FALSE(w.IsBusy());  // placing does not show

  test::Find<QFrame>(w, "_ProcessPanel")->show();
  EXPECT_TRUE(w.IsBusy());
  test::Find<QAction>(w, "NConfig")
      ->trigger();  // busy: the settings dialog does not open (it would block here)
  // The spy is attached before the click so the one emission is counted.
  QSignalSpy cancelled(&w.Busy(), &BusyPanel::CancelClicked);
  QTest::mouseClick(test::Find<QPushButton>(w, "_Cancel"), Qt::LeftButton);
  EXPECT_FALSE(w.IsBusy());
  EXPECT_TRUE(w.CancelRequested());
  EXPECT_EQ(cancelled.count(), 1);
  // The request stays set until cleared explicitly.
  w.ClearCancel();
  EXPECT_FALSE(w.CancelRequested());
}

// Set-up steps run by their kind, not by the order they were added, a step that throws shows its
// message in a critical box without stopping the rest, and the tray menu is attached only after
// every step.
TEST(MainWindow, TrayMenuAttachesAfterSetupAndMinimizingHidesTheWindow) {
  TestProgram program;
  std::vector<SetupStep> order;
  TfrmMain& w = program.OpenWindow();
  w.AddSetupStep(SetupStep::LoadLists, [&] { order.push_back(SetupStep::LoadLists); });
  w.AddSetupStep(SetupStep::AccountPickers, [&] {
    // Inside a step the tray still has no menu.
    EXPECT_EQ(test::Find<QSystemTrayIcon>(w, "_TrayIcon")->contextMenu(), nullptr);
    order.push_back(SetupStep::AccountPickers);
    // The message of the exception becomes the text of the box scripted below.
    throw std::runtime_error("picker failed");
  });
  program.prompter.ExpectInform("Quorvex淘宝批量发货助手", Icon::Critical, "picker failed");
  ASSERT_TRUE(program.WaitForSetup());
  // LoadLists was added first yet runs after AccountPickers.
  EXPECT_EQ(order, (std::vector<SetupStep>{SetupStep::AccountPickers, SetupStep::LoadLists}));
  EXPECT_EQ(test::Find<QSystemTrayIcon>(w, "_TrayIcon")->contextMenu(),
            test::Find<QMenu>(w, "_PopupMenuTray"));

  QSystemTrayIcon* tray = test::Find<QSystemTrayIcon>(w, "_TrayIcon");
  tray->show();  // a desktop with a tray
  w.setWindowState(Qt::WindowMinimized);
  // With a tray showing, minimizing hides the window; hiding is asynchronous, so it is waited for
  // for up to two seconds.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !w.isVisible(); }, 2000));
  // A double-click on the tray restores the window and clears the minimized state.
  emit tray->activated(QSystemTrayIcon::DoubleClick);
  EXPECT_TRUE(w.isVisible());
  EXPECT_FALSE(w.isMinimized());

  // Without a tray the window only minimizes: hidden, nothing could bring it back.
  tray->hide();
  w.setWindowState(Qt::WindowMinimized);
  QTest::qWait(50);  // the hiding would come on the next round of events
  EXPECT_TRUE(w.isVisible());
  EXPECT_TRUE(w.isMinimized());
}

// ---- tips -------------------------------------------------------------------------------------

// A tips page on loopback. It answers on the test's own thread: the HTTP client's wait keeps the
// event loop turning. "/slow" never answers; "/trickle" sends its ten body bytes one every 300 ms.
class TipsServer {
 public:
  // Listens on port 0, so the system picks a free port that Url reads back; each connection is
  // drained from the pending queue and its socket deleted once it disconnects.
  TipsServer(int status, std::string body) : status_(status), body_(std::move(body)) {
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { Serve(socket); });
      }
    });
    server_.listen(QHostAddress::LocalHost, 0);
  }
  std::string Base() const { return Url("/tips/"); }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(server_.serverPort()) + path;
  }

 private:
  void Serve(QTcpSocket* socket) {
    // Bytes build up per socket until the blank line that ends the headers; any body is ignored.
    pending_[socket] += socket->readAll();
    if (!pending_[socket].contains("\r\n\r\n")) return;
    // A later socket may come at the same address: nothing of this request may stay behind.
    const QByteArray request = pending_[socket];
    pending_.erase(socket);
    // The path is the second space-separated token of the request line, e.g. "GET /slow HTTP/1.1"
    // gives "/slow".
    const QByteArray path = request.split(' ').value(1);
    // Nothing is written and the socket stays open, so the client can only end it by its own
    // time-out.
    if (path == "/slow") return;
    if (path == "/drop") {
      // Read, then the connection closes before any answer, as a failing network's would.
      ++drops_;
      socket->abort();
      return;
    }
    if (path == "/trickle") {
      // The headers promise ten bytes; they follow one per timer tick, the last about three
      // seconds after the headers.
      socket->write("HTTP/1.1 200 X\r\nContent-Length: 10\r\nConnection: close\r\n\r\n");
      // Parented to the socket, so the timer goes when the socket is deleted.
      auto* drip = new QTimer(socket);
      // The counter is captured by value and mutated per tick; after the tenth byte the timer
      // stops and the connection closes.
      QObject::connect(drip, &QTimer::timeout, socket, [socket, drip, sent = 0]() mutable {
        socket->write("x");
        if (++sent == 10) {
          drip->stop();
          socket->disconnectFromHost();
        }
      });
      drip->start(300);
      return;
    }
    // Only the exact tips page gets the configured status and body; every other path gets 404 with
    // "none".
    const int status = path == "/tips/DOROVU.asp" ? status_ : 404;
    const std::string body = path == "/tips/DOROVU.asp" ? body_ : "none";
    // Content-Length is the body's byte count and the connection is closed after it, so the client
    // reads one whole answer.
    socket->write("HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: text/plain\r\n" +
                  "Content-Length: " + QByteArray::number(qsizetype(body.size())) +
                  "\r\nConnection: close\r\n\r\n" + QByteArray::fromStdString(body));
    socket->disconnectFromHost();
  }

  int status_;
  std::string body_;
  QTcpServer server_;
  // Partial requests per socket, emptied for a socket once its headers are complete.
  std::map<QTcpSocket*, QByteArray> pending_;

 public:
  // Counts aborts so a test can tell how many times a request reached the server.
  int drops_ = 0;  // requests to "/drop"
};

// An address where nothing listens.
std::string ClosedBase() {
  // Binds a free loopback port and closes it again, so a connection to it is refused while the
  // port stays unused.
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  const quint16 port = probe.serverPort();
  probe.close();
  return "http://127.0.0.1:" + std::to_string(port) + "/tips/";
}

std::string Gbk(const char* utf8) {
  // Page bodies and tips files are compared as GBK bytes, so literals are converted before use.
  return Utf8ToGbk(utf8);
}

// How the tips address behaves: a page that answers, a refused port, a 404, or an empty address.
enum class Peer { Serves, Refuses, NotFound, BadAddress };

struct TipsCase {
  const char* name;
  Peer peer;
  std::string body;                   // what the page answers
  // nullopt: no tips file exists before the run.
  std::optional<std::string> before;  // the tips file before the run
  std::optional<std::string> after;   // the tips file after it (nullopt: no file)
  // The text the marquee must show once the tips fetch is done.
  QString marquee;
  // Whether Error.log must exist after the run.
  bool errorLog;
};

class TipsTest : public testing::TestWithParam<TipsCase> {};

TEST_P(TipsTest, TipsPageFileAndMarquee) {
  const TipsCase& c = GetParam();
  TipsServer server(c.peer == Peer::NotFound ? 404 : 200, c.body);
  TestProgram program;
  std::string base = c.peer == Peer::Refuses ? ClosedBase() : server.Base();
  if (c.peer == Peer::BadAddress) base = "";
  // The address is stored encoded twice with Encode64.
  program.SetPara(KeyOf(Setting::TipsBase), Encode64(Encode64(base)));
  const auto tipsFile = program.folder() / "DORovu.txt";
  if (c.before) WriteFileBytes(tipsFile, *c.before);

  TfrmMain& w = program.OpenWindow();
  QSignalSpy done(&w, &TfrmMain::TipsDone);
  // Waits up to eight seconds for the fetch to finish, however it ends.
  ASSERT_TRUE(done.wait(8000));

  if (c.after) {
    EXPECT_EQ(ReadFileBytes(tipsFile), *c.after);
  } else {
    EXPECT_FALSE(std::filesystem::exists(tipsFile));
  }
  const Marquee* marquee = test::Find<Marquee>(w, "_TipsMarquee");
  EXPECT_EQ(marquee->text(), c.marquee);
  // The tooltip shows the same text as written, whatever markup it holds.
  EXPECT_EQ(test::ShownToolTip(marquee->toolTip()), c.marquee);
  const auto log = program.folder() / "Error.log";
  // Asserted so the log is read only when it exists.
  ASSERT_EQ(std::filesystem::exists(log), c.errorLog);
  if (c.errorLog) {
    // The log is written in GBK; its line must carry the exception marker and end with CRLF.
    const std::string line = GbkToUtf8(ReadFileBytes(log));
    EXPECT_NE(line.find(" 异常错误:"), std::string::npos) << line;
    EXPECT_EQ(line.substr(line.size() - 2), "\r\n");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TipsTest,
    testing::Values(TipsCase{"BodyWrittenAsReceivedThenCrLf", Peer::Serves,
                             Gbk("今日提示：发货前请核对\r\n第二行"), std::nullopt,
                             Gbk("今日提示：发货前请核对\r\n第二行") + "\r\n",
                             "今日提示：发货前请核对", false},
                    TipsCase{"EmptyFirstLineEmptiesTheMarquee", Peer::Serves, Gbk("\r\n第二行"),
                             Gbk("旧提示\r\n"), Gbk("\r\n第二行") + "\r\n", "", false},
                    TipsCase{"UnreachableKeepsTheFile", Peer::Refuses, "", Gbk("旧提示\r\n"),
                             Gbk("旧提示\r\n"), "旧提示", false},
                    TipsCase{"UnreachableWithoutFileLeavesTheMarquee", Peer::Refuses, "",
                             std::nullopt, std::nullopt, "Quorvex淘宝批量发货助手", false},
                    TipsCase{"ErrorStatusKeepsTheFile", Peer::NotFound, "gone", Gbk("旧提示"),
                             Gbk("旧提示"), "旧提示", false},
                    TipsCase{"BadAddressIsLogged", Peer::BadAddress, "", std::nullopt, std::nullopt,
                             "Quorvex淘宝批量发货助手", true},
                    TipsCase{"MarkupIsShownAsWritten", Peer::Serves,
                             Gbk("<img src=\"file:///etc/x.png\"><b>今日</b>"), std::nullopt,
                             Gbk("<img src=\"file:///etc/x.png\"><b>今日</b>") + "\r\n",
                             "<img src=\"file:///etc/x.png\"><b>今日</b>", false},
                    TipsCase{"LongFirstLineIsCut", Peer::Serves, std::string(600, 'a') + "\r\nb",
                             std::nullopt, std::string(600, 'a') + "\r\nb\r\n",
                             QString(Marquee::kMaxLength, QLatin1Char('a')), false},
                    TipsCase{"OversizedAnswerKeepsTheFile", Peer::Serves,
                             std::string(64 * 1024 + 1, 'a'), Gbk("旧提示\r\n"), Gbk("旧提示\r\n"),
                             "旧提示", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The third argument of Get caps the body: "hello" is five bytes, so 5 passes and 4 gives TooLarge
// with an empty body.
TEST(Http, ReadTimeOutAndErrorKinds) {
  TipsServer server(200, "hello");
  NetworkHttp http;
  const QString tips = QString::fromStdString(server.Base() + "DOROVU.asp");
  const HttpResponse ok = http.Get(tips, 3000);
  EXPECT_TRUE(ok.ok());
  EXPECT_EQ(ok.body, "hello");
  EXPECT_EQ(http.Get(tips, 3000, 5).body, "hello");  // the limit itself is accepted
  const HttpResponse tooLong = http.Get(tips, 3000, 4);
  EXPECT_EQ(tooLong.error, HttpError::TooLarge);
  EXPECT_TRUE(tooLong.body.isEmpty());
  // "/slow" never answers, so a 300 ms deadline ends in Timeout.
  EXPECT_EQ(http.Get(QString::fromStdString(server.Url("/slow")), 300).error, HttpError::Timeout);
  // The time-out is one deadline for the whole answer, not a silence that every byte restarts.
  EXPECT_EQ(http.Get(QString::fromStdString(server.Url("/trickle")), 1000).error,
            HttpError::Timeout);
  // With a silence limit, an answer that keeps arriving may take longer than the silence; one
  // that stops is given up after it, long before the whole request's ceiling.
  HttpRequest dripping;
  dripping.url = QString::fromStdString(server.Url("/trickle"));
  dripping.readTimeoutMs = 20000;
  // Bytes come every 300 ms, well inside the 1.5 s silence limit, so all ten arrive within the 20
  // s ceiling.
  dripping.idleTimeoutMs = 1500;
  const HttpResponse dripped = http.Send("GET", dripping);
  EXPECT_TRUE(dripped.ok()) << dripped.errorText.toStdString();
  EXPECT_EQ(dripped.body, "xxxxxxxxxx");
  HttpRequest silent;
  silent.url = QString::fromStdString(server.Url("/slow"));
  silent.readTimeoutMs = 20000;
  silent.idleTimeoutMs = 300;
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(http.Send("GET", silent).error, HttpError::Timeout);
  // A 300 ms silence limit ends a request that would otherwise run for 20 s; under 10 s proves it
  // stopped early.
  EXPECT_LT(clock.elapsed(), 10000);
  // A 404 is reported as Status, a refused port as Connection, and a URL with no scheme or host as
  // InvalidRequest.
  EXPECT_EQ(http.Get(QString::fromStdString(server.Url("/none")), 3000).error, HttpError::Status);
  EXPECT_EQ(http.Get(QString::fromStdString(ClosedBase()), 3000).error, HttpError::Connection);
  EXPECT_EQ(http.Get("DOROVU.asp", 3000).error, HttpError::InvalidRequest);
}

// A POST whose connection closes before the answer is not sent again by the network stack (a
// shipment would go out twice): it fails, and does not claim it never arrived. Only a connection
// that never came about says so.
TEST(Http, APostIsSentOnceAndTellsWhetherItCouldHaveArrived) {
  TipsServer server(200, "hello");
  NetworkHttp http;
  const HttpResponse dropped =
      http.Post(QString::fromStdString(server.Url("/drop")), "a=1", "text/plain", 5000);
  EXPECT_NE(dropped.error, HttpError::None);
  EXPECT_FALSE(dropped.notConnected);
  // One drop on the server shows the POST was sent exactly once.
  EXPECT_EQ(server.drops_, 1);
  const HttpResponse refused =
      http.Post(QString::fromStdString(ClosedBase() + "/x"), "a=1", "text/plain", 5000);
  EXPECT_EQ(refused.error, HttpError::Connection);
  // A refused connection is the case marked as not connected.
  EXPECT_TRUE(refused.notConnected);
  // A whole answer is unaffected.
  const HttpResponse ok =
      http.Post(QString::fromStdString(server.Base() + "DOROVU.asp"), "a=1", "text/plain", 5000);
  EXPECT_TRUE(ok.ok()) << ok.errorText.toStdString();
  EXPECT_EQ(ok.body, "hello");
}

}  // namespace
}  // namespace dovecart

namespace dovecart {
namespace {

// Designed at 1024 × 690: every named control of both sides is inside the window at that size.
// The widths only mean something with the Chinese font the program is shown in.
TEST(MainWindow, EveryControlFitsTheDesignedSize) {
  // Joins every font family name and skips the test when none contains "CJK".
  if (!QFontDatabase::families().join('\n').contains("CJK")) {
    GTEST_SKIP() << "no CJK font installed (scripts/install-deps --look installs one)";
  }
  TestProgram program;
  TfrmMain& w = program.OpenWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  // The resize may be applied asynchronously; on failure the message gives the size reached and
  // the minimum size hint.
  w.resize(1024, 690);
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.size() == QSize(1024, 690); }))
      << w.width() << "x" << w.height() << ", at least " << w.minimumSizeHint().width() << "x"
      << w.minimumSizeHint().height();
  for (const char* name : {"_LoginSource",  "_GetOrders_Source", "_RefreshSource",
                           "_SelectSource", "_DeleteSource",     "_ImportSource",
                           "_export",       "_HideSource",       "_Users_SRC",
                           "_op5",          "_dealtime_e",       "_SourceKeyword",
                           "_SearchSource", "_LoginObject",      "_GetOrders_Object",
                           "_Send",         "_RefeshObject",     "_SelectObject",
                           "_DeleteObject", "_ImportObject",     "RzToolButton5",
                           "_Uniqid",       "_Users_OBJ",        "_IgnoreError",
                           "_obj_op5",      "_obj_dealtime_e",   "_ObjectKeyword",
                           "_SearchObject"}) {
    QWidget* widget = test::Find<QWidget>(w, name);
    ASSERT_NE(widget, nullptr);
    // Maps the control's top-left corner into window coordinates and keeps its size, so the whole
    // rectangle must lie inside the window.
    const QRect inWindow(widget->mapTo(&w, QPoint(0, 0)), widget->size());
    EXPECT_TRUE(w.rect().contains(inWindow))
        << name << " at " << inWindow.x() << "," << inWindow.y() << " " << inWindow.width() << "x"
        << inWindow.height();
  }
}

}  // namespace
}  // namespace dovecart

namespace dovecart {
namespace {

// Account rows carry the account icon of the main window's image list, courier rows its first
// icon (the delivered database holds the couriers).
TEST(MainWindow, ImageListMarksAccountAndCourierRows) {
  TestProgram program;
  // Adds an account row with ntype 0 so the account list has a first row to check.
  program.context().db().Execute(
      "insert into _Account(ntype,UserName,Password,remark) values (0,'buyer','','')");
  TfrmMain& w = program.OpenWindow();
  // Shows the dialog, reads the decoration of the first row's first cell, hides the dialog again,
  // and returns that icon drawn at 16 × 16.
  auto firstIcon = [](QDialog* dialog, const char* list) {
    dialog->show();
    const QAbstractItemModel* model = test::Find<QTableView>(*dialog, list)->model();
    EXPECT_GT(model->rowCount(), 0);
    const QIcon icon = model->index(0, 0).data(Qt::DecorationRole).value<QIcon>();
    dialog->hide();
    return icon.pixmap(16, 16).toImage();
  };
  // Icons are compared as 16 × 16 images, because QIcon itself has no equality operator.
  EXPECT_EQ(firstIcon(test::Find<QDialog>(w, "frmAccountAdmin"), "_RzListView"),
            MainImage(ImageIndex::Account).pixmap(16, 16).toImage());
  // The courier list's first row must carry the image list's courier icon.
  EXPECT_EQ(firstIcon(test::Find<QDialog>(w, "frmLogistics"), "RzListView"),
            MainImage(ImageIndex::Courier).pixmap(16, 16).toImage());
}

}  // namespace
}  // namespace dovecart
