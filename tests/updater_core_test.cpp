#include <gtest/gtest.h>

#include <QProcess>
#include <chrono>
#include <random>
#include <thread>

#include "support/TestPaths.h"
#include "support/TestStore.h"
#include "updater/FileReplace.h"
#include "updater/ReleaseSignature.h"
#include "updater/UpdateCore.h"

namespace dovecart {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;
using namespace std::string_literals;

TEST(UpdateSizeText, KilobytesBelowOneMegabyteMegabytesFromThere) {
  const struct {
    std::int64_t bytes;
    const char* text;
  } cases[] = {
      // 1048575 bytes round to 1024.00 but stay in KB; a number wider than the field is not cut.
      {5120, "(5.00KB)"},    {1048575, "(1024.00KB)"}, {1048576, "(1.00MB)"},
      {3145728, "(3.00MB)"}, {0, "(0.00KB)"},          {123456789012, "(117737.57MB)"},
  };
  for (const auto& c : cases) EXPECT_EQ(SizeText(c.bytes), c.text) << c.bytes;
}

TEST(UpdateVersionCompare, ComparesNumberByNumber) {
  const struct {
    const char* local;
    const char* announced;
    bool newer;
  } cases[] = {
      {"1.2.3.4", "1.2.3.5", true},
      {"1.2.3.4", "1.2.3.4", false},
      {"1.2.3.5", "1.2.3.4", false},
      {"1.2.3.9", "1.2.3.10", true},  // text order would call 10 older
      {"1.2.3.10", "1.2.3.9", false},
      {"1.9.0.0", "2.0.0.0", true},
      {"0", "0.0.0.1", true},  // no version record
      {"0", "1.0.0.0", true},
      {"1.2.3.4", "1.2.3.4\r\n", false},  // a trailing line break is not a new version
      {"1.2.3.4", " 1.2.3.5\n", true},
      {"1.2.3.4", "", false},
      {"1.2.3.4", "\r\n", false},
      {"1.2.3.4", "<html>error</html>", false},
      {"1.2.3.4", "1.2.3.x", false},
      {"1.2.3.4", "1..3.5", false},
      {"1.2.3.4", "1.2.3.4.5", false},
      {"1.2.3.4", "1.2.3.65536", false},  // not a 16-bit number
      {"1.2.3.4", "-1.2.3.5", false},
      {"garbage", "0.0.0.1", true},  // an unreadable local version counts as 0
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsNewerVersion(c.local, c.announced), c.newer)
        << "local " << c.local << " announced '" << c.announced << "'";
  }
}

TEST(ReleaseSignature, VerifiesOnlyTheSignedBytesUnderTheRightKey) {
  const ReleaseKeyPair key = MakeReleaseKeyPair();
  const ReleaseKeyPair other = MakeReleaseKeyPair();
  const std::string data = "release bytes\0with a nul"s + std::string(1000, 'x');
  const std::string signature = SignRelease(data, key.privatePem);
  ASSERT_EQ(signature.size(), 64u);

  std::string flippedData = data;
  flippedData[500] ^= 0x01;
  std::string flippedSignature = signature;
  flippedSignature[10] ^= 0x80;

  const struct {
    const char* what;
    std::string data, signature, publicPem;
    bool valid;
  } cases[] = {
      {"good", data, signature, key.publicPem, true},
      {"one flipped byte in the file", flippedData, signature, key.publicPem, false},
      {"one flipped byte in the signature", data, flippedSignature, key.publicPem, false},
      {"cut signature", data, signature.substr(0, 63), key.publicPem, false},
      {"wrong key", data, signature, other.publicPem, false},
      {"missing signature", data, "", key.publicPem, false},
      {"missing key", data, signature, "", false},
      {"not a key", data, signature, "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n",
       false},
      {"the private key given as public", data, signature, key.privatePem, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VerifyRelease(c.data, c.signature, c.publicPem), c.valid) << c.what;
  }
}

TEST(SignReleaseTool, MakesAnOwnerOnlyKeyAndSignaturesTheUpdaterAccepts) {
  TempDir dir;
  const fs::path tool = test::BinDir() / "signrelease";
  const fs::path priv = dir.path() / "release.key", pub = dir.path() / "release.pub";
  const fs::path file = dir.path() / "Dovecart";
  WriteFileBytes(file, "a release\0of bytes"s);

  ASSERT_EQ(test::RunProgram(tool, {"keygen", priv.string(), pub.string()}).exitCode, 0);
  EXPECT_EQ(fs::status(priv).permissions() & (fs::perms::group_all | fs::perms::others_all),
            fs::perms::none);
  ASSERT_EQ(test::RunProgram(tool, {"sign", priv.string(), file.string()}).exitCode, 0);
  EXPECT_TRUE(VerifyRelease(ReadFileBytes(file), ReadFileBytes(dir.path() / "Dovecart.sig"),
                            ReadFileBytes(pub)));

  // An existing private key is never overwritten.
  const std::string key = ReadFileBytes(priv);
  EXPECT_NE(test::RunProgram(tool, {"keygen", priv.string(), pub.string()}).exitCode, 0);
  EXPECT_EQ(ReadFileBytes(priv), key);
}

TEST(AtomicReplace, PutsTheNewBytesInPlaceWithTheOldPermissions) {
  TempDir dir;
  const fs::path target = dir.path() / "Dovecart";
  const fs::path temp = dir.path() / "Dovecart.tmp~";
  WriteFileBytes(target, "old");
  fs::permissions(target, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  WriteFileBytes(temp, "an earlier, longer leftover");

  EXPECT_EQ(ReplaceFileAtomically(target.string(), temp.string(), "new bytes"), "");
  EXPECT_EQ(ReadFileBytes(target), "new bytes");
  EXPECT_FALSE(fs::exists(temp));
  EXPECT_EQ(fs::status(target).permissions(),
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

TEST(AtomicReplace, AFailedReplaceLeavesTheOldFileWhole) {
  TempDir dir;
  const fs::path target = dir.path() / "Dovecart";
  WriteFileBytes(target, "old");
  // The temporary file cannot be made: its folder does not exist.
  const fs::path temp = dir.path() / "missing" / "Dovecart.tmp~";
  EXPECT_NE(ReplaceFileAtomically(target.string(), temp.string(), "new"), "");
  EXPECT_EQ(ReadFileBytes(target), "old");
  // The rename cannot happen: the target is a non-empty folder.
  const fs::path folder = dir.path() / "folder";
  fs::create_directory(folder);
  WriteFileBytes(folder / "inside", "x");
  EXPECT_NE(ReplaceFileAtomically(folder.string(), (dir.path() / "t~").string(), "new"), "");
  EXPECT_FALSE(fs::exists(dir.path() / "t~"));
  EXPECT_EQ(ReadFileBytes(folder / "inside"), "x");
}

// A program that replaces the file again and again is killed at random moments; after each kill
// the file is one whole version, never missing or partial.
TEST(AtomicReplace, AKillAtAnyMomentLeavesAWholeOldOrNewFile) {
  TempDir dir;
  const fs::path target = dir.path() / "Dovecart";
  std::mt19937 random(std::random_device{}());
  std::string first(1 << 20, '\0'), second(1 << 20, '\0');
  for (char& c : first) c = static_cast<char>(random());
  for (char& c : second) c = static_cast<char>(random());
  WriteFileBytes(dir.path() / "first", first);
  WriteFileBytes(dir.path() / "second", second);
  WriteFileBytes(target, first);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  int kills = 0;
  for (; kills < 25 && std::chrono::steady_clock::now() < deadline; ++kills) {
    QProcess probe;
    probe.start(REPLACE_PROBE, {QString::fromStdString(target.string()),
                                QString::fromStdString((dir.path() / "Dovecart.tmp~").string()),
                                QString::fromStdString((dir.path() / "first").string()),
                                QString::fromStdString((dir.path() / "second").string())});
    ASSERT_TRUE(probe.waitForStarted(5000));
    ASSERT_TRUE(probe.waitForReadyRead(5000)) << probe.readAllStandardError().toStdString();
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<int>(0, 30000)(random)));
    probe.kill();  // SIGKILL on POSIX
    ASSERT_TRUE(probe.waitForFinished(5000));
    ASSERT_EQ(probe.exitStatus(), QProcess::CrashExit) << "the probe stopped by itself";
    ASSERT_TRUE(fs::exists(target)) << "after kill " << kills;
    const std::string now = ReadFileBytes(target);
    ASSERT_TRUE(now == first || now == second)
        << "after kill " << kills << ": a partial file of " << now.size() << " bytes";
  }
  EXPECT_GE(kills, 5);
}

}  // namespace
}  // namespace dovecart
