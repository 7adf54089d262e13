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
#include <csignal>
#include <filesystem>
#include <fstream>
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
  // A release of version 1.2.3.<build>, signed as `signedBuild` (default: what it is) of the
  // program `signedProgram` with the digest of `signedBytes` (default: its own).
  void Publish(int build, const std::string& signedBytes = {}, int signedBuild = -1,
               const std::string& signedProgram = "Dovecart") {
    release = Executable("new", build, 409600);
    Upload("file", release);
    Upload("sig", Statement(signedBuild < 0 ? build : signedBuild, release.size(),
                            signedBytes.empty() ? release : signedBytes, signedProgram));
  }
  std::string Statement(int build, std::size_t size, const std::string& bytes,
                        const std::string& program = "Dovecart") {
    return SignReleaseStatement({"1.2.3." + std::to_string(build), static_cast<std::int64_t>(size),
                                 Sha256Hex(bytes), program},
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
  // The temporary files in the program folder (a run writes one of its own, named after
  // kTemporaryName).
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder())) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(kTemporaryName, 0) == 0) names.push_back(name);
    }
    return names;
  }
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
    EXPECT_TRUE(Leftovers().empty());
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
    const char* program;  // the program the release is signed as
    QString state;
  } cases[] = {
      {"bytes differ from the signed ones", "release_tamper=1", false, false, "Dovecart",
       kCheckFailed},
      {"signed digest of other bytes", "", true, false, "Dovecart", kCheckFailed},
      {"no trusted key", "", false, true, "Dovecart", kCheckFailed},
      {"download cut short", "release_cut=100000", false, false, "Dovecart", kNetworkFailed},
      // A validly signed release of the Update program served as the main program.
      {"signed as another program", "", false, false, "Update", kCheckFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Install(4);
    Publish(5, c.wrongDigest ? "other bytes" : "", -1, c.program);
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
    EXPECT_TRUE(Leftovers().empty());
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
    EXPECT_TRUE(Leftovers().empty());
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
  EXPECT_TRUE(Leftovers().empty());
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
    EXPECT_TRUE(Leftovers().empty());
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
  EXPECT_TRUE(Leftovers().empty());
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
    if (host.bodySent() < 300000 || Leftovers().empty()) return;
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
  EXPECT_TRUE(Leftovers().empty());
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

// A second updater in the same program folder (the menu chosen twice, a second start) would fetch
// and replace the same program: it is told to wait for the first, asks nothing else, fetches
// nothing, and the first one's download lands whole.
TEST_F(UpdaterTest, ASecondUpdaterInTheFolderIsToldToWaitAndTouchesNothing) {
  Install(4);
  test::ReleaseHost host;
  test::ReleaseHost::Release r = MadeUp(4 << 20, -1, key);
  r.pauseAfter = {1 << 20};
  host.Serve(r);
  auto first = Make(host.base());
  QSignalSpy firstEnded(first.get(), &TfrmUpdate::RunEnded);
  std::unique_ptr<TfrmUpdate> second;
  bool secondEnded = false;
  // The first run's request loop runs inside its window's timer; the test's own timer starts the
  // second updater while the first one's download is held, and lets it go on once the second
  // has ended.
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, first.get(), [&] {
    if (!second && host.paused(0)) {
      program.prompter.ExpectInform(kCaption, Icon::Warning,
                                    "升级程序已经在运行,请等它完成后再试.");
      second = Make(host.base());
      QObject::connect(second.get(), &TfrmUpdate::RunEnded, [&] { secondEnded = true; });
      second->show();
    } else if (secondEnded) {
      watch.stop();
      host.Resume(0);
    }
  });
  watch.start(50);
  first->show();
  ASSERT_TRUE(firstEnded.wait(30000));
  program.prompter.Verify();
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->isVisible());
  EXPECT_EQ(Cell(*second, 1), "");
  EXPECT_EQ(host.downloads(), 1);
  EXPECT_EQ(Cell(*first, 1), "完成");
  EXPECT_EQ(test::ReadFileBytes(mainProgram()).size(), 4u << 20);
  EXPECT_EQ(Sha256Hex(test::ReadFileBytes(mainProgram())),
            test::ReleaseHost::PatternSha256("new\n" + MakeVersionRecord(1, 2, 3, 5), 4 << 20));
  EXPECT_TRUE(Leftovers().empty());
  program.prompter.ExpectAsk(kCaption, Icon::Question, kClosingQuestion, false);
  first->close();
  program.prompter.Verify();

  // Once the first updater is gone, the next one may run.
  first.reset();
  second.reset();
  program.prompter.ExpectInform(kCaption, Icon::Information, kUpToDate);
  program.prompter.ExpectAsk(kCaption, Icon::Question, kClosingQuestion, false);
  Run(host.base());
  program.prompter.Verify();
}

// The download lands in a file that something else changes while it is written (zeros over part
// of it, what a second writer that truncated a shared file left): what would be put in place is
// checked as it lies on disk, so the program is not replaced by a file that differs from the
// signed one although every byte received was right.
TEST_F(UpdaterTest, AFileChangedOnDiskDuringTheDownloadIsNotPutInPlace) {
  Install(4);
  test::ReleaseHost host;
  test::ReleaseHost::Release r = MadeUp(4 << 20, -1, key);
  r.pauseAfter = {2 << 20};
  host.Serve(r);
  auto window = Make(host.base());
  QSignalSpy ended(window.get(), &TfrmUpdate::RunEnded);
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, window.get(), [&] {
    if (!host.paused(0) || Leftovers().size() != 1) return;
    watch.stop();
    std::fstream file(folder() / Leftovers()[0], std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(1 << 20);
    file.write(std::string(4096, '\0').data(), 4096);
    file.close();
    host.Resume(0);
  });
  watch.start(50);
  window->show();
  ASSERT_TRUE(ended.wait(30000));
  EXPECT_EQ(Cell(*window, 1), kCheckFailed);
  EXPECT_TRUE(ReadFileBytes(mainProgram()) == installed) << "a changed file was put in place";
  EXPECT_TRUE(Leftovers().empty());
  program.prompter.ExpectAsk(kCaption, Icon::Question, kClosingQuestion, false);
  window->close();
  program.prompter.Verify();
}

// Names planted where the temporary file used to go (a link to another file, a leftover of a
// killed run) are neither written through nor reused, and the run that holds the folder removes
// them (a link, not what it names).
TEST_F(UpdaterTest, PlantedTemporaryNamesAreNeitherWrittenThroughNorLeftBehind) {
  Install(4);
  Publish(5);
  Announce("1.2.3.5");
  const fs::path victim = folder() / "victim";
  WriteFileBytes(victim, "someone else's file");
  fs::create_symlink(victim, folder() / kTemporaryName);
  fs::create_symlink(victim, folder() / (std::string(kTemporaryName) + "ABCDEF"));
  WriteFileBytes(folder() / (std::string(kTemporaryName) + "kil1ed"), "a killed run's download");
  auto window = Run();
  EXPECT_EQ(Cell(*window, 1), "完成");
  EXPECT_TRUE(ReadFileBytes(mainProgram()) == release);
  EXPECT_FALSE(fs::is_symlink(mainProgram()));
  EXPECT_EQ(ReadFileBytes(victim), "someone else's file");
  EXPECT_TRUE(Leftovers().empty());
  program.prompter.ExpectAsk(kCaption, Icon::Question, kClosingQuestion, false);
  window->close();
  program.prompter.Verify();
}

// ---- the real Update program ------------------------------------------------------------------

// The titles of the top-level windows on an X display.
QStringList WindowTitles(const QString& xwininfo, const QString& display) {
  QStringList titles;
  const QString tree = test::RunOnDisplay(xwininfo, {"-root", "-children"}, display);
  static const QRegularExpression named(R"re(^\s*0x[0-9a-f]+ "(.*)": \()re");
  for (const QString& line : tree.split('\n')) {
    const QRegularExpressionMatch m = named.match(line);
    if (m.hasMatch()) titles << m.captured(1);
  }
  return titles;
}

// Update copied into the test's program folder and started there, as the main program starts it.
class RealUpdateTest : public UpdaterTest {
 protected:
  void TearDown() override {
    for (QProcess* p : {&process, &second}) {
      if (p->state() != QProcess::NotRunning) {
        p->kill();
        p->waitForFinished(5000);
      }
    }
  }
  void Start(const QProcessEnvironment& env, QProcess& p) {
    // Once per folder: a second Update is started from the same file while the first runs.
    if (!fs::exists(folder() / kUpdateProgramName))
      fs::copy_file(test::BinDir() / kUpdateProgramName, folder() / kUpdateProgramName);
    p.setProcessEnvironment(env);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start(QString::fromStdString((folder() / kUpdateProgramName).string()), {});
    ASSERT_TRUE(p.waitForStarted(10000));
  }
  void Start(const QProcessEnvironment& env) { Start(env, process); }
  static QProcessEnvironment Offscreen() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    return env;
  }
  QProcess process, second;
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
      titles = WindowTitles(xwininfo, display.name());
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
  EXPECT_TRUE(Leftovers().empty());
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
  EXPECT_TRUE(QTest::qWaitFor([&] { return Leftovers().empty(); }, 5000));
  EXPECT_TRUE(ReadFileBytes(mainProgram()) == installed);
}

// A termination request during the download (a log-out, a kill) removes the partial file before
// Update ends; the old program stays.
TEST_F(RealUpdateTest, ATerminationRequestRemovesThePartialDownload) {
  test::ReleaseHost host;
  host.Serve(MadeUp(4 << 20, 300000, key));
  program.SetPara(KeyOf(Setting::WebHost), host.base());
  for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(signal);
    Install(4);
    Start(Offscreen());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          const auto left = Leftovers();
          return left.size() == 1 && fs::file_size(folder() / left[0]) > 0;
        },
        30000))
        << "the download did not begin";
    ::kill(static_cast<pid_t>(process.processId()), signal);
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitStatus(), QProcess::CrashExit);
    EXPECT_TRUE(Leftovers().empty()) << "the partial download stayed";
    EXPECT_TRUE(ReadFileBytes(mainProgram()) == installed);
  }
}

// Two Update processes in one program folder: the second finds the first at work and says so
// (its box, titled "在线升级", is the only one on the display while the first downloads) instead
// of downloading into the same folder, and the first puts the whole signed program in place.
TEST_F(RealUpdateTest, TwoUpdatesInOneFolderNeverInstallABrokenProgram) {
  const QString xwininfo = QStandardPaths::findExecutable("xwininfo");
  if (xwininfo.isEmpty() || QStandardPaths::findExecutable("Xvfb").isEmpty()) {
    GTEST_SKIP() << "Xvfb and xwininfo are needed (scripts/install-deps installs them)";
  }
  test::VirtualDisplay display;
  ASSERT_FALSE(display.name().isEmpty()) << "Xvfb did not start";
  Install(4);
  test::ReleaseHost host;
  test::ReleaseHost::Release r = MadeUp(4 << 20, -1, key);
  r.pauseAfter = {2 << 20, 300000};
  host.Serve(r);
  program.SetPara(KeyOf(Setting::WebHost), host.base());
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("QT_QPA_PLATFORM");
  env.insert("DISPLAY", display.name());

  Start(env, process);
  ASSERT_TRUE(QTest::qWaitFor([&] { return host.paused(0); }, 30000));
  Start(env, second);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return host.downloads() > 1 || WindowTitles(xwininfo, display.name()).contains(kCaption);
      },
      30000));
  EXPECT_EQ(host.downloads(), 1) << "the second Update downloaded into the same folder";
  host.Resume(0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return ReadFileBytes(mainProgram()) != installed; }, 30000));
  EXPECT_EQ(Sha256Hex(ReadFileBytes(mainProgram())),
            test::ReleaseHost::PatternSha256("new\n" + MakeVersionRecord(1, 2, 3, 5), 4 << 20))
      << "a broken program was put in place";
  EXPECT_TRUE(Leftovers().empty());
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
