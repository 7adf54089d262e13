/*
 * Checks that the updater, with its web host pointed at a running hub, replaces the installed
 * program only when the release carries a valid signed statement. That statement must name the
 * version, size and SHA-256 of the served bytes and be signed with the private half of the key
 * whose public half sits in TBData/release.pub. SetUp installs an old build and the public key,
 * and Publish writes a release into the hub's folder. Run shows the update window and waits for
 * RunEnded, and Close declines the closing question. Each test then reads the state cell and
 * compares the program's bytes.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QSignalSpy>
#include <QTableWidget>
#include <filesystem>
#include <random>

#include "store/Config.h"
#include "store/Version.h"
#include "support/HubServer.h"
#include "support/TestProgram.h"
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

const QString kClosingQuestion = "在线升级完成，是否现在运行\"Quorvex淘宝批量发货助手\"?";

// Builds repeatable program bytes: the name, a version record 1.2.3.build, then padding from a
// generator seeded by the build, up to 250000 bytes. Each draw is cut to one char, so builds 4 and
// 5 always differ but each repeats across runs.
std::string Executable(const std::string& name, int build) {
  std::mt19937 random(static_cast<unsigned>(build));
  std::string bytes = name + "\n" + MakeVersionRecord(1, 2, 3, static_cast<std::uint16_t>(build));
  while (bytes.size() < 250000) bytes += static_cast<char>(random());
  return bytes;
}

// Update, pointed at a hub, takes a release the hub serves only when its signed statement
// verifies.
class HubUpdaterTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(hub.base().isEmpty()) << "dovecart-hub did not start";
    program.SetPara(KeyOf(Setting::WebHost), hub.base().toStdString());
    // A fresh key pair for each test; only its public half goes into the program folder, for the
    // updater to check statements against.
    key = MakeReleaseKeyPair();
    WriteFileBytes(program.folder() / "TBData" / "release.pub", key.publicPem);
    installed = Executable("old", 4);
    WriteFileBytes(mainProgram(), installed);
    // Gives the owner read, write and execute rights on the installed program.
    fs::permissions(mainProgram(), fs::perms::owner_all);
  }
  fs::path mainProgram() const { return program.folder() / kMainProgramName; }

  // Publishes as the README tells: program and signature first, the version last.
  void Publish(const std::string& bytes, const std::string& signature) {
    WriteFileBytes(hub.release() / "Dovecart.exe", bytes);
    WriteFileBytes(hub.release() / "Dovecart.exe.sig", signature);
    WriteFileBytes(hub.release() / "version.txt", "1.2.3.5\n");
  }

  std::unique_ptr<TfrmUpdate> Run() {
    UpdateContext context;
    context.programFolder = QString::fromStdString(program.folder().string()) + "/";
    context.prompter = &program.prompter;
    context.http = &http;
    context.webHost = QString::fromStdString(ReadWebHost(program.folder().string()));
    // A no-op starter, so a finished update launches nothing during the test.
    context.startProgram = [](const QString&) {};
    auto window = std::make_unique<TfrmUpdate>(context);
    QSignalSpy ended(window.get(), &TfrmUpdate::RunEnded);
    window->show();
    // Waits up to 30 seconds for RunEnded; the window is returned even on timeout, so the checks
    // can still read its state.
    EXPECT_TRUE(ended.wait(30000)) << "the run did not end";
    return window;
  }
  QString State(TfrmUpdate& window) {
    // The outcome of a run is read from row 1, column 1 of the window's grid.
    return test::Find<QTableWidget>(window, "_StringGrid")->item(1, 1)->text();
  }
  void Close(TfrmUpdate& window) {
    // Answering no to the closing question keeps the program from being started after the update.
    program.prompter.ExpectAsk("在线升级", Icon::Question, kClosingQuestion, false);
    window.close();
    program.prompter.Verify();
  }

  std::string Statement(const std::string& bytes, const std::string& privatePem) {
    return SignReleaseStatement(
        {"1.2.3.5", static_cast<std::int64_t>(bytes.size()), Sha256Hex(bytes)}, privatePem);
  }

  // The built dovecart-hub as the maker's web host, serving its own release folder.
  test::HubServer hub;
  test::TestProgram program;
  NetworkHttp http;
  ReleaseKeyPair key;
  std::string installed;
};

TEST_F(HubUpdaterTest, ASignedReleaseFromTheHubIsPutInPlace) {
  const std::string release = Executable("new", 5);
  Publish(release, Statement(release, key.privatePem));
  auto window = Run();
  EXPECT_EQ(State(*window), "完成");
  EXPECT_TRUE(ReadFileBytes(mainProgram()) == release) << "the new program is not in place";
  EXPECT_EQ(ReadVersionText(mainProgram().string()), "1.2.3.5");
  Close(*window);
}

TEST_F(HubUpdaterTest, AReleaseWhoseSignatureFailsReplacesNothing) {
  const std::string release = Executable("new", 5);
  const struct {
    const char* what;
    std::string signature;
  } cases[] = {
      {"signed by another key", Statement(release, MakeReleaseKeyPair().privatePem)},
      {"signed digest of other bytes",
       SignReleaseStatement(
           {"1.2.3.5", static_cast<std::int64_t>(release.size()), Sha256Hex("other bytes")},
           key.privatePem)},
      {"a bare signature of the bytes, as earlier releases had",
       SignRelease(release, key.privatePem)},
      {"no signature", ""},
  };
  // Each case breaks one thing: the signing key, the digest, the statement form, or the
  // signature's presence.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case republishes over the last one, so the hub serves the same bytes with only the
    // signature changed.
    Publish(release, c.signature);
    auto window = Run();
    EXPECT_EQ(State(*window).left(3), "失败-");
    // The installed bytes must still be the build-4 program.
    EXPECT_TRUE(ReadFileBytes(mainProgram()) == installed) << "the old program was touched";
    // rfind from position 0 matches only at the start of a name, so any entry beginning with
    // kTemporaryName fails the check.
    for (const auto& entry : fs::directory_iterator(program.folder()))
      EXPECT_NE(entry.path().filename().string().rfind(kTemporaryName, 0), 0u)
          << "left behind: " << entry.path();
    Close(*window);
  }
}

}  // namespace
}  // namespace dovecart
