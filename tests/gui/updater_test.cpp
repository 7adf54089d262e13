#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <filesystem>
#include <random>

#include "app/MainWindow.h"
#include "store/Config.h"
#include "store/Version.h"
#include "support/ReleaseHost.h"
#include "support/SimulatedMarketplace.h"
#include "support/TestProgram.h"
#include "support/VirtualDisplay.h"
#include "support/Widgets.h"
#include "updater/ReleaseSignature.h"
#include "updater/TfrmUpdate.h"
#include "updater/UpdateCore.h"

namespace dovecart {
namespace {

namespace fs = std::filesystem;
using Icon = Prompter::Icon;
using test::ReadFileBytes;
using test::WriteFileBytes;

const QString kCaption = "在线升级";
const QString kUpToDate =
    "您的计算机的\"Quorvex淘宝批量发货助手\"软件及组件都是最新的，没有可升级文件．";
const QString kClosingQuestion = "在线升级完成，是否现在运行\"Quorvex淘宝批量发货助手\"?";
const QString kFinished = "执行在线升级完毕.";
const QString kCheckFailed = "失败-文件校验未通过.";
const QString kNetworkFailed = "失败-HTTP 网络出错或源文件不存在.";
constexpr fs::perms kExecutable = fs::perms::owner_all | fs::perms::group_read |
                                  fs::perms::group_exec | fs::perms::others_read |
                                  fs::perms::others_exec;

// An executable as the updater sees it: some bytes with a version record among them.
std::string Executable(const std::string& name, int build, std::size_t size = 300000) {
  std::mt19937 random(static_cast<unsigned>(build * 7919 + size));
  std::string bytes = name + "\n";
  if (build >= 0) bytes += MakeVersionRecord(1, 2, 3, static_cast<std::uint16_t>(build));
  while (bytes.size() < size) bytes += static_cast<char>(random());
  return bytes;
}

// A program folder with its database and an installed main program of version 1.2.3.<build>
// (no version record for a negative build), the release key beside it, the simulator as the
// maker's web host serving a signed release.
class UpdaterTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(sim.base().isEmpty());
    sim.PointAt(program);
    key = MakeReleaseKeyPair();
    WriteFileBytes(folder() / "TBData" / "release.pub", key.publicPem);
  }

  fs::path folder() const { return program.folder(); }
  fs::path mainProgram() const { return folder() / kMainProgramName; }

  void Install(int build) {
    installed = Executable("old", build);
    WriteFileBytes(mainProgram(), installed);
    fs::permissions(mainProgram(), kExecutable);
  }
  // A release of version 1.2.3.<build>, signed as `signedBuild` (default: what it is) with the
  // digest of `signedBytes` (default: its own).
  void Publish(int build, const std::string& signedBytes = {}, int signedBuild = -1) {
    release = Executable("new", build, 409600);
    Upload("file", release);
    Upload("sig", Statement(signedBuild < 0 ? build : signedBuild, release.size(),
                            signedBytes.empty() ? release : signedBytes));
  }
  std::string Statement(int build, std::size_t size, const std::string& bytes) {
    return SignReleaseStatement(
        {"1.2.3." + std::to_string(build), static_cast<std::int64_t>(size), Sha256Hex(bytes)},
        key.privatePem);
  }
  void Upload(const char* part, const std::string& bytes) {
    NetworkHttp http;
    const HttpResponse r = http.Post(sim.base() + "/__sim/release?part=" + part,
                                     QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())),
                                     "application/octet-stream", 10000);
    ASSERT_TRUE(r.ok()) << r.errorText.toStdString();
  }
  void Announce(const QString& version) {
    sim.Control("faults?version=" + QString::fromUtf8(QUrl::toPercentEncoding(version)));
  }

  // The window; `host` replaces the maker's web host of the settings, `idleMs` the no-byte limit.
  std::unique_ptr<TfrmUpdate> Make(const std::string& host = {}, int idleMs = kDownloadIdleMs) {
    UpdateContext context;
    context.programFolder = QString::fromStdString(folder().string()) + "/";
    context.prompter = &program.prompter;
    context.http = &http;
    context.webHost = QString::fromStdString(host.empty() ? ReadWebHost(folder().string()) : host);
    context.startProgram = [this](const QString& p) { started.push_back(p); };
    context.idleTimeoutMs = idleMs;
    return std::make_unique<TfrmUpdate>(context);
  }
  // Runs the updater's window until its run has ended.
  std::unique_ptr<TfrmUpdate> Run(const std::string& host = {}, int idleMs = kDownloadIdleMs) {
    auto window = Make(host, idleMs);
    QSignalSpy ended(window.get(), &TfrmUpdate::RunEnded);
    window->show();
    EXPECT_TRUE(ended.wait(30000)) << "the run did not end";
    return window;
  }

  static QString Text(TfrmUpdate& w, const char* name) {
    return test::Find<QLabel>(w, name)->text();
  }
  static QString Cell(TfrmUpdate& w, int column) {
    return test::Find<QTableWidget>(w, "_StringGrid")->item(1, column)->text();
  }
  int Served(const QString& path) { return static_cast<int>(sim.Served(path).size()); }
  // The download's row shows its texts whole (wrapped, not cut), and no empty row stands under it.
  static void ExpectDownloadRowWhole(TfrmUpdate& w) {
    QTableWidget* grid = test::Find<QTableWidget>(w, "_StringGrid");
    for (int column = 0; column < 2; ++column) {
      const QRect cell = grid->visualRect(grid->model()->index(1, column));
      const QRect needed = grid->fontMetrics().boundingRect(
          QRect(0, 0, cell.width() - 8, 10000), Qt::TextWordWrap, grid->item(1, column)->text());
      EXPECT_LE(needed.height(), cell.height()) << grid->item(1, column)->text().toStdString();
    }
    EXPECT_TRUE(grid->isRowHidden(2));
  }

  test::SimulatedMarketplace sim;
  test::TestProgram program;
  NetworkHttp http;
  ReleaseKeyPair key;
  std::string installed, release;
  std::vector<QString> started;
};

TEST_F(UpdaterTest, ANewerReleaseIsDownloadedVerifiedAndPutInPlace) {
  const struct {
    int installed, announced;
    QString version;
  } cases[] = {
      {4, 5, "1.2.3.5"},
      {9, 10, "1.2.3.10"},     // a greater number, though it sorts first as text
      {-1, 5, "1.2.3.5\r\n"},  // no version record: anything announced is newer
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version.toStdString());
    Install(c.installed);
    Publish(c.announced);
    Announce(c.version);
    started.clear();
    auto window = Run();
    EXPECT_EQ(Text(*window, "_Title"), kFinished);
    EXPECT_EQ(Text(*window, "_MsgCaption"), kFinished);
    EXPECT_EQ(Cell(*window, 0), "Quorvex淘宝批量发货助手 1.2.3." + QString::number(c.announced) +
                                    " 文件大小:(400.00KB)");
    EXPECT_EQ(Cell(*window, 1), "完成");
    ExpectDownloadRowWhole(*window);
    EXPECT_EQ(test::Find<QPushButton>(*window, "_Cancel")->text(), "完成");
    EXPECT_TRUE(ReadFileBytes(mainProgram()) == release) << "the new program is not in place";
    EXPECT_EQ(ReadVersionText(mainProgram().string()), "1.2.3." + std::to_string(c.announced));
    EXPECT_FALSE(fs::exists(folder() / kTemporaryName));
    EXPECT_TRUE(fs::status(mainProgram()).permissions() == kExecutable);

    // Closing asks whether to start the program; Yes starts the new one.
    program.prompter.ExpectAsk(kCaption, Icon::Question, kClosingQuestion, true);
    window->close();
    program.prompter.Verify();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(started, std::vector<QString>{QString::fromStdString(mainProgram().string())});
  }
}

TEST_F(UpdaterTest, NothingNewerIsUpToDateAndDownloadsNothing) {
  const struct {
    int installed;
    QString announced;
  } cases[] = {
      {4, "1.2.3.4"},  {4, "1.2.3.4\r\n"},           {4, " 1.2.3.4 "}, {4, "1.2.3.3"},
      {10, "1.2.3.9"},  // older, though it sorts after 1.2.3.10 as text
      {4, ""},         {4, "<html>系统繁忙</html>"}, {4, "1.2.3.x"},
  };
  Publish(99);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.announced.toStdString());
    Install(c.installed);
    sim.Control("reset");
    Announce(c.announced);
    program.prompter.ExpectInform(kCaption, Icon::Information, kUpToDate);
    program.prompter.ExpectAsk(kCaption, Icon::Question, kClosingQuestion, false);
    auto window = Run();
    program.prompter.Verify();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(Text(*window, "_Title"), "感谢使用Quorvex淘宝批量发货助手-在线升级．");
    EXPECT_EQ(Text(*window, "_MsgCaption"), kUpToDate);
    EXPECT_TRUE(ReadFileBytes(mainProgram()) == installed);
    EXPECT_EQ(Served("/Dovecart/Dovecart.exe"), 0);
    EXPECT_TRUE(started.empty());
  }
}

TEST_F(UpdaterTest, ABadDownloadReplacesNothing) {
  const struct {
    const char* what;
    const char* faults;  // switches of the simulator
    bool wrongDigest, removeKey;
    QString state;
  } cases[] = {
      {"bytes differ from the signed ones", "release_tamper=1", false, false, kCheckFailed},
      {"signed digest of other bytes", "", true, false, kCheckFailed},
      {"no trusted key", "", false, true, kCheckFailed},
      {"download cut short", "release_cut=100000", false, false, kNetworkFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Install(4);
    Publish(5, c.wrongDigest ? "other bytes" : "");
    sim.Control("reset");
    Announce("1.2.3.5");
    if (*c.faults) sim.Control(QString("faults?") + c.faults);
    if (c.removeKey) fs::remove(folder() / "TBData" / "release.pub");
    started.clear();
    auto window = Run();
    EXPECT_EQ(Cell(*window, 1), c.state);
    ExpectDownloadRowWhole(*window);
    EXPECT_EQ(Text(*window, "_Title"), kFinished);
    EXPECT_TRUE(ReadFileBytes(mainProgram()) == installed) << "the old program was touched";
    EXPECT_FALSE(fs::exists(folder() / kTemporaryName));
    program.prompter.ExpectAsk(kCaption, Icon::Question, kClosingQuestion, false);
    window->close();
    program.prompter.Verify();
    EXPECT_TRUE(started.empty());
    if (c.removeKey) WriteFileBytes(folder() / "TBData" / "release.pub", key.publicPem);
  }
}

// A host may serve any release it holds a signed statement for; none that would take the
// program back, or leave it carrying another version than it was signed as, is installed.
TEST_F(UpdaterTest, AReleaseThatWouldGoBackwardsIsRefused) {
  const struct {
    const char* what;
    int fileBuild, signedBuild;
    int downloads;  // an unfit statement is refused before the body is asked for
  } cases[] = {
      {"an older release signed as what it is, announced as newer", 3, 3, 0},
      {"the installed release again, announced as newer", 4, 4, 0},
      {"signed as the announced version but carrying an older record", 3, 5, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Install(4);
    Publish(c.fileBuild, {}, c.signedBuild);
    sim.Control("reset");
    Announce("1.2.3.5");
    auto window = Run();
    EXPECT_EQ(Cell(*window, 1), kCheckFailed);
    EXPECT_TRUE(ReadFileBytes(mainProgram()) == installed) << "the old program was touched";
    EXPECT_EQ(ReadVersionText(mainProgram().string()), "1.2.3.4");
    EXPECT_FALSE(fs::exists(folder() / kTemporaryName));
    EXPECT_EQ(Served("/Dovecart/Dovecart.exe"), 1 + c.downloads);  // the HEAD and any GET
    program.prompter.ExpectAsk(kCaption, Icon::Question, kClosingQuestion, false);
    window->close();
    program.prompter.Verify();
  }
}

// A release made up by the test's own host as it is sent: `length` bytes starting with a
// version record of 1.2.3.5, validly signed.
test::ReleaseHost::Release MadeUp(std::int64_t length, std::int64_t stallAfter,
                                  const ReleaseKeyPair& key) {
  test::ReleaseHost::Release r;
  r.version = "1.2.3.5";
  r.head = "new\n" + MakeVersionRecord(1, 2, 3, 5);
  r.length = length;
  r.announced = length;
  r.stallAfter = stallAfter;
  r.signature = SignReleaseStatement(
      {"1.2.3.5", length, test::ReleaseHost::PatternSha256(r.head, length)}, key.privatePem);
  return r;
}

TEST_F(UpdaterTest, AReleaseStreamedFromTheHostIsInstalled) {
  Install(4);
  test::ReleaseHost host;
  host.Serve(MadeUp(24 << 20, -1, key));
  auto window = Run(host.base());
  EXPECT_EQ(Cell(*window, 1), "完成");
  EXPECT_EQ(fs::file_size(mainProgram()), 24u << 20);
  EXPECT_EQ(ReadVersionText(mainProgram().string()), "1.2.3.5");
  EXPECT_FALSE(fs::exists(folder() / kTemporaryName));
  program.prompter.ExpectAsk(kCaption, Icon::Question, kClosingQuestion, false);
  window->close();
  program.prompter.Verify();
}

TEST_F(UpdaterTest, AnAnnouncementAboveTheCeilingIsRefusedBeforeAnyBodyIsRead) {
  const struct {
    std::int64_t announced;
    QString size;
  } cases[] = {
      {kReleaseCeiling + 1, "(512.00MB)"},
      {std::int64_t{50} << 30, "(51200.00MB)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.announced);
    Install(4);
    test::ReleaseHost host;
    test::ReleaseHost::Release r = MadeUp(1 << 20, -1, key);
    r.announced = c.announced;
    r.signature =
        SignReleaseStatement({"1.2.3.5", c.announced, std::string(64, 'a')}, key.privatePem);
    host.Serve(r);
    auto window = Run(host.base());
    EXPECT_EQ(Cell(*window, 0), "Quorvex淘宝批量发货助手 1.2.3.5 文件大小:" + c.size);
    EXPECT_EQ(Cell(*window, 1), "失败-更新文件超过大小上限.");
    EXPECT_EQ(Text(*window, "_Title"), kFinished);
    EXPECT_EQ(host.downloads(), 0);
    EXPECT_TRUE(ReadFileBytes(mainProgram()) == installed);
    EXPECT_FALSE(fs::exists(folder() / kTemporaryName));
    program.prompter.ExpectAsk(kCaption, Icon::Question, kClosingQuestion, false);
    window->close();
    program.prompter.Verify();
  }
}

TEST_F(UpdaterTest, AStalledDownloadFailsAfterTheNoByteLimit) {
  Install(4);
  test::ReleaseHost host;
  host.Serve(MadeUp(4 << 20, 300000, key));
  QElapsedTimer clock;
  clock.start();
  auto window = Run(host.base(), 1500);
  EXPECT_GE(clock.elapsed(), 1500) << "it gave up before the limit";
  EXPECT_EQ(Cell(*window, 1), kNetworkFailed);
  EXPECT_EQ(Text(*window, "_Title"), kFinished);
  EXPECT_TRUE(ReadFileBytes(mainProgram()) == installed);
  EXPECT_FALSE(fs::exists(folder() / kTemporaryName));
  EXPECT_TRUE(QTest::qWaitFor([&] { return host.stalledClosed(); }, 5000))
      << "the connection was left open";
  program.prompter.ExpectAsk(kCaption, Icon::Question, kClosingQuestion, false);
  window->close();
  program.prompter.Verify();
}

// Closing the window during the download ends the request at once (the host has gone silent
// and the no-byte limit is a minute away), without a question, leaving the old program and no
// temporary file.
TEST_F(UpdaterTest, ClosingDuringTheDownloadEndsItAndLeavesTheOldProgram) {
  Install(4);
  test::ReleaseHost host;
  host.Serve(MadeUp(4 << 20, 300000, key));
  auto window = Make(host.base());
  QSignalSpy ended(window.get(), &TfrmUpdate::RunEnded);
  // The run's request loop runs inside the window's timer; a timer of the test's own looks in
  // while it runs and closes the window once the body has begun to land in the temporary file.
  QTimer watch;
  bool clickedDuringDownload = false;
  QObject::connect(&watch, &QTimer::timeout, window.get(), [&] {
    if (host.bodySent() < 300000 || !fs::exists(folder() / kTemporaryName)) return;
    watch.stop();
    clickedDuringDownload = ended.isEmpty();
    QTest::mouseClick(test::Find<QPushButton>(*window, "_Cancel"), Qt::LeftButton);
  });
  watch.start(50);
  window->show();
  ASSERT_TRUE(ended.wait(30000)) << "the request ran on";
  EXPECT_TRUE(clickedDuringDownload) << "the download never started";
  EXPECT_FALSE(window->isVisible());
  EXPECT_TRUE(ReadFileBytes(mainProgram()) == installed);
  EXPECT_FALSE(fs::exists(folder() / kTemporaryName));
  EXPECT_TRUE(QTest::qWaitFor([&] { return host.stalledClosed(); }, 5000));
  EXPECT_TRUE(started.empty());
}

TEST_F(UpdaterTest, AFailedCheckIsToldAsAFailureNotAsUpToDate) {
  const char* faults[] = {
      "error=/Dovecart/versioninfo.asp:500",
      "drop=5",                            // the client may try again on a fresh connection
      "error=/Dovecart/Dovecart.exe:404",  // the length cannot be had
  };
  const QString failed = "无法连接升级服务器，请检查网络后重试.";
  Publish(5);
  for (const char* fault : faults) {
    SCOPED_TRACE(fault);
    Install(4);
    sim.Control("reset");
    Announce("1.2.3.5");
    sim.Control(QString("faults?") + fault);
    program.prompter.ExpectInform(kCaption, Icon::Warning, failed);
    program.prompter.ExpectAsk(kCaption, Icon::Question, kClosingQuestion, false);
    auto window = Run();
    program.prompter.Verify();
    EXPECT_EQ(Text(*window, "_MsgCaption"), failed);
    EXPECT_TRUE(ReadFileBytes(mainProgram()) == installed);
  }
}

TEST_F(UpdaterTest, AMissingMainProgramEndsTheUpdaterAtOnce) {
  program.prompter.ExpectInform("错误", Icon::Warning, "未找到主程序,无法运行升级程序");
  auto window = Run();
  program.prompter.Verify();
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(Served("/Dovecart/versioninfo.asp"), 0);
  EXPECT_TRUE(started.empty());
}

// The window takes its button while a request runs; closing it then ends the run once the
// request returns, without a question and without touching the program.
TEST_F(UpdaterTest, ClosingWhileARequestRunsEndsTheRunAndReplacesNothing) {
  Install(4);
  Publish(5);
  Announce("1.2.3.5");
  sim.Control("faults?delay_ms=1500");
  auto window = Make();
  QSignalSpy ended(window.get(), &TfrmUpdate::RunEnded);
  bool clickedDuringRequest = false;
  QTimer::singleShot(1200, window.get(), [&] {
    QTest::mouseClick(test::Find<QPushButton>(*window, "_Cancel"), Qt::LeftButton);
    clickedDuringRequest = ended.isEmpty() && !window->isVisible();
  });
  window->show();
  ASSERT_TRUE(ended.wait(30000));
  EXPECT_TRUE(clickedDuringRequest) << "the button was not taken while the request ran";
  EXPECT_FALSE(window->isVisible());
  EXPECT_TRUE(ReadFileBytes(mainProgram()) == installed);
  EXPECT_EQ(Served("/Dovecart/Dovecart.exe"), 0);
  EXPECT_TRUE(started.empty());
}

// ---- the real Update program ------------------------------------------------------------------

// Update copied into the test's program folder and started there, as the main program starts it.
class RealUpdateTest : public UpdaterTest {
 protected:
  void TearDown() override {
    if (process.state() != QProcess::NotRunning) {
      process.kill();
      process.waitForFinished(5000);
    }
  }
  void Start(const QProcessEnvironment& env) {
    fs::copy_file(test::BinDir() / kUpdateProgramName, folder() / kUpdateProgramName,
                  fs::copy_options::overwrite_existing);
    process.setProcessEnvironment(env);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(QString::fromStdString((folder() / kUpdateProgramName).string()), {});
    ASSERT_TRUE(process.waitForStarted(10000));
  }
  QProcess process;
};

// Qt appends the application's display name to every title unless none is set; the titles the
// X server holds are the captions exactly.
TEST_F(RealUpdateTest, WindowAndBoxTitlesAreExactlyTheCaptions) {
  const QString xwininfo = QStandardPaths::findExecutable("xwininfo");
  if (xwininfo.isEmpty() || QStandardPaths::findExecutable("Xvfb").isEmpty()) {
    GTEST_SKIP() << "Xvfb and xwininfo are needed (scripts/install-deps installs them)";
  }
  test::VirtualDisplay display;
  ASSERT_FALSE(display.name().isEmpty()) << "Xvfb did not start";
  const struct {
    const char* what;
    bool installed;
    QStringList titles;
  } cases[] = {
      {"main program missing", false, {"Quorvex软件升级", "错误"}},
      {"up to date", true, {"Quorvex软件升级", "在线升级"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(mainProgram());
    if (c.installed) Install(4);
    Announce("1.2.3.4");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("QT_QPA_PLATFORM");
    env.insert("DISPLAY", display.name());
    Start(env);
    QStringList titles;
    QElapsedTimer t;
    t.start();
    while (titles.size() < c.titles.size() && t.elapsed() < 30000) {
      QTest::qWait(200);
      titles.clear();
      const QString tree = test::RunOnDisplay(xwininfo, {"-root", "-children"}, display.name());
      static const QRegularExpression named(R"re(^\s*0x[0-9a-f]+ "(.*)": \()re");
      for (const QString& line : tree.split('\n')) {
        const QRegularExpressionMatch m = named.match(line);
        if (m.hasMatch()) titles << m.captured(1);
      }
      titles.removeIf([&](const QString& title) { return !c.titles.contains(title); });
    }
    titles.sort();
    QStringList expected = c.titles;
    expected.sort();
    EXPECT_EQ(titles, expected);
    process.kill();
    process.waitForFinished(5000);
  }
}

TEST_F(RealUpdateTest, InstallsFromTheSimulatorAndGivesUpOnAStalledHost) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");

  // The simulator's signed newer release takes the old program's place.
  Install(4);
  Publish(5);
  Announce("1.2.3.5");
  Start(env);
  EXPECT_TRUE(QTest::qWaitFor([&] { return ReadFileBytes(mainProgram()) == release; }, 30000))
      << "the new program was not put in place";
  EXPECT_FALSE(fs::exists(folder() / kTemporaryName));
  process.kill();
  process.waitForFinished(5000);

  // A host that goes silent is left after the no-byte limit the environment sets.
  Install(4);
  test::ReleaseHost host;
  host.Serve(MadeUp(4 << 20, 300000, key));
  program.SetPara(KeyOf(Setting::WebHost), host.base());
  env.insert("DOVECART_UPDATE_IDLE_MS", "1000");
  Start(env);
  EXPECT_TRUE(QTest::qWaitFor([&] { return host.stalledClosed(); }, 30000))
      << "Update held the stalled connection";
  EXPECT_TRUE(QTest::qWaitFor([&] { return !fs::exists(folder() / kTemporaryName); }, 5000));
  EXPECT_TRUE(ReadFileBytes(mainProgram()) == installed);
}

TEST(UpdateCommand, EndsTheProgramAndStartsUpdateOnYes) {
  for (bool yes : {false, true}) {
    test::TestProgram program;
    std::vector<QString> started;
    program.context().startProgram = [&](const QString& p) { started.push_back(p); };
    TfrmMain& window = program.OpenWindow();
    QSignalSpy closed(&window, &TfrmMain::Closed);
    QAction* item = test::Find<QAction>(window, "NUpdate");
    ASSERT_TRUE(item->isEnabled());
    program.prompter.ExpectAsk(kCaption, Icon::Question, "是否要执行在线升级?", yes);
    item->trigger();
    program.prompter.Verify();
    if (yes) {
      EXPECT_EQ(closed.count(), 1);
      EXPECT_EQ(started, std::vector<QString>{QString::fromStdString(
                             (program.folder() / kUpdateProgramName).string())});
    } else {
      EXPECT_EQ(closed.count(), 0);
      EXPECT_TRUE(window.isVisible());
      EXPECT_TRUE(started.empty());
    }
  }
}

}  // namespace
}  // namespace dovecart
