// The program's start as a user meets it: a database that cannot be opened is explained in
// Chinese, naming the file and what to do; and the real program, started again and again on a
// virtual X display, shows its main window each time and keeps it.

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTest>
#include <filesystem>
#include <functional>
#include <iostream>

#include "app/MainWindow.h"
#include "app/Startup.h"
#include "common/Encode64.h"
#include "store/Config.h"
#include "store/DataStore.h"
#include "store/Settings.h"
#include "support/ScriptedPrompter.h"
#include "support/TestPaths.h"
#include "support/TestStore.h"
#include "support/VirtualDisplay.h"
#include "ui/Http.h"

namespace dovecart {
namespace {

namespace fs = std::filesystem;
using test::ScriptedPrompter;
using test::TempDir;
using Icon = Prompter::Icon;

// ---- a database that cannot be opened ------------------------------------------------------

struct OpenCase {
  const char* name;
  std::function<void(const TempDir& folder, const TempDir& otherBuild)> spoil;
  // The file the box must name, and a phrase of what to do.
  std::function<std::string(const TempDir& folder)> file;
  const char* advice;
};

class OpenFailureBox : public testing::TestWithParam<OpenCase> {};

TEST_P(OpenFailureBox, NamesTheFileAndSaysWhatToDoInChinese) {
  const OpenCase& c = GetParam();
  TempDir folder, otherBuild;
  test::MakeTestDataStore(folder.path());
  test::MakeTestDataStore(otherBuild.path());
  c.spoil(folder, otherBuild);

  ScriptedPrompter prompter;
  prompter.ExpectInform("错误", Icon::Critical);
  NetworkHttp http;
  AppContext context{QString::fromStdString(folder.str()) + "/", &prompter, &http, {}, "1.0.0.1"};
  EXPECT_EQ(StartProgram(context), nullptr);
  prompter.Verify();
  ASSERT_EQ(prompter.boxes().size(), 1u);
  const QString text = prompter.boxes()[0].text;
  EXPECT_TRUE(text.contains(QString::fromStdString(c.file(folder)))) << text.toStdString();
  EXPECT_TRUE(text.contains(QString::fromUtf8(c.advice))) << text.toStdString();
  // Only the file's path is in Latin letters: no English sentence reaches the user.
  QString rest = text;
  rest.remove(QString::fromStdString(c.file(folder)));
  EXPECT_FALSE(rest.contains(QRegularExpression("[A-Za-z]{3,} [A-Za-z]{3,}")))
      << text.toStdString();
}

std::string KeyFileOf(const TempDir& d) {
  return KeyFilePath(d.str());
}
std::string DbFileOf(const TempDir& d) {
  return DatabasePath(d.str());
}
const char kOnlyItsKey[] = "数据库只能用创建它时一同生成的密钥文件打开";

INSTANTIATE_TEST_SUITE_P(
    Files, OpenFailureBox,
    testing::Values(OpenCase{"KeyFileMissing",
                             [](const TempDir& d, const TempDir&) { fs::remove(KeyFileOf(d)); },
                             KeyFileOf, kOnlyItsKey},
                    OpenCase{"KeyFileDamaged",
                             [](const TempDir& d, const TempDir&) {
                               test::WriteFileBytes(KeyFileOf(d), "not a key file\n");
                             },
                             KeyFileOf, kOnlyItsKey},
                    OpenCase{"KeyFileOfAnotherBuild",
                             [](const TempDir& d, const TempDir& other) {
                               fs::copy_file(KeyFileOf(other), KeyFileOf(d),
                                             fs::copy_options::overwrite_existing);
                             },
                             KeyFileOf, kOnlyItsKey},
                    OpenCase{"DatabaseMissing",
                             [](const TempDir& d, const TempDir&) { fs::remove(DbFileOf(d)); },
                             DbFileOf, "放回 TBData 文件夹"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the real program on a virtual display ---------------------------------------------------

// The viewable top-level windows whose title starts with the product name, by window id.
QStringList MainWindows(const QString& xwininfo, const QString& display) {
  QStringList ids;
  const QString tree = test::RunOnDisplay(xwininfo, {"-root", "-children"}, display);
  for (const QString& line : tree.split('\n')) {
    const QString trimmed = line.trimmed();
    if (!trimmed.startsWith("0x") || !trimmed.contains("\"Quorvex")) continue;
    const QString id = trimmed.section(' ', 0, 0);
    if (test::RunOnDisplay(xwininfo, {"-id", id}, display).contains("Map State: IsViewable"))
      ids << id;
  }
  return ids;
}

TEST(RealProgram, ShowsItsMainWindowAndKeepsItTwentyStartsInARow) {
  const QString xwininfo = QStandardPaths::findExecutable("xwininfo");
  if (xwininfo.isEmpty() || QStandardPaths::findExecutable("Xvfb").isEmpty()) {
    GTEST_SKIP() << "Xvfb and xwininfo are needed (scripts/install-deps installs them)";
  }
  test::VirtualDisplay display;
  ASSERT_FALSE(display.name().isEmpty()) << "Xvfb did not start";

  // A program folder of its own: the program beside its database, the tips pointed at a port
  // where nobody listens.
  TempDir folder;
  fs::copy_file(test::BinDir() / "Dovecart", folder.path() / "Dovecart");
  {
    DataStore store = test::MakeTestDataStore(folder.path());
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const std::string closed = "http://127.0.0.1:" + std::to_string(probe.serverPort()) + "/";
    SetParaValue(*store.db, KeyOf(Setting::TipsBase), Encode64(Encode64(closed)));
  }

  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("QT_QPA_PLATFORM");
  env.insert("DISPLAY", display.name());
  for (int start = 1; start <= 20; ++start) {
    SCOPED_TRACE("start " + std::to_string(start));
    QProcess program;
    program.setProcessEnvironment(env);
    program.setStandardOutputFile(QProcess::nullDevice());
    const QString errors = QString::fromStdString((folder.path() / "errors.txt").string());
    program.setStandardErrorFile(errors);
    program.start(QString::fromStdString((folder.path() / "Dovecart").string()), {});
    ASSERT_TRUE(program.waitForStarted(10000));

    QStringList first;
    QElapsedTimer t;
    t.start();
    while (first.isEmpty() && t.elapsed() < 30000 && program.state() == QProcess::Running) {
      QTest::qWait(100);
      first = MainWindows(xwininfo, display.name());
    }
    ASSERT_EQ(first.size(), 1) << "no main window appeared; the program "
                               << (program.state() == QProcess::Running
                                       ? std::string("runs")
                                       : "ended with " + std::to_string(program.exitCode()))
                               << ", its error output:\n"
                               << test::ReadFileBytes(errors.toStdString());
    // The same window stays on screen through the set-up after start and the browsers' start;
    // a window made anew, or one that went, is what the user saw vanish.
    t.restart();
    while (t.elapsed() < 2500) {
      QTest::qWait(150);
      const QStringList now = MainWindows(xwininfo, display.name());
      ASSERT_EQ(now, first) << "the main window vanished or was made anew after " << t.elapsed()
                            << " ms";
    }
    EXPECT_EQ(program.state(), QProcess::Running);
    program.terminate();
    if (!program.waitForFinished(10000)) {
      program.kill();
      program.waitForFinished();
    }
  }
}

}  // namespace
}  // namespace dovecart
