#include <gtest/gtest.h>

#include <unistd.h>
#include <QProcess>

#include <chrono>
#include <functional>
#include <random>
#include <thread>

#include "store/Version.h"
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

TEST(ReleaseFits, OnlyTheAnnouncedVersionNewerThanTheInstalledAtTheAnnouncedLength) {
  const struct {
    const char* what;
    const char* signedVersion;
    std::int64_t signedSize;
    const char* announced;
    const char* local;
    std::int64_t length;
    bool fits;
  } cases[] = {
      {"the announced newer release", "1.2.3.5", 100, "1.2.3.5", "1.2.3.4", 100, true},
      {"announced with a line break", "1.2.3.10", 100, "1.2.3.10\r\n", "1.2.3.9", 100, true},
      {"no version record installed", "1.2.3.5", 100, "1.2.3.5", "0", 100, true},
      {"an older release under a newer announcement", "1.2.3.3", 100, "1.2.3.5", "1.2.3.4", 100,
       false},
      {"the installed release again", "1.2.3.4", 100, "1.2.3.5", "1.2.3.4", 100, false},
      {"newer than announced", "1.2.3.6", 100, "1.2.3.5", "1.2.3.4", 100, false},
      {"announced but not newer", "1.2.3.4", 100, "1.2.3.4", "1.2.3.4", 100, false},
      {"another length than the HEAD's", "1.2.3.5", 100, "1.2.3.5", "1.2.3.4", 101, false},
      {"an empty release", "1.2.3.5", 0, "1.2.3.5", "1.2.3.4", 0, false},
      {"no version signed", "", 100, "", "1.2.3.4", 100, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReleaseFits(c.signedVersion, c.signedSize, c.announced, c.local, c.length), c.fits)
        << c.what;
  }
}

TEST(ReleaseStatement, VerifiesOnlyTheExactSignedTextUnderTheRightKey) {
  const ReleaseKeyPair key = MakeReleaseKeyPair();
  const ReleaseStatement statement{"1.2.3.5", 409600, Sha256Hex("release")};
  const std::string file = SignReleaseStatement(statement, key.privatePem);
  const auto good = VerifyReleaseStatement(file, key.publicPem);
  ASSERT_TRUE(good);
  EXPECT_EQ(good->program, "Dovecart");
  EXPECT_EQ(good->version, "1.2.3.5");
  EXPECT_EQ(good->size, 409600);
  EXPECT_EQ(good->sha256, statement.sha256);

  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = file;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  const std::string signatureLine = file.substr(file.find("signature "));
  // The earlier form, validly signed: it names no program, so it could be any of them.
  const std::string earlierText =
      "dovecart-release 1\nversion 1.2.3.5\nsize 409600\nsha256 " + statement.sha256 + "\n";
  const std::string earlierSignature = SignRelease(earlierText, key.privatePem);
  std::string earlier = earlierText + "signature ";
  for (unsigned char c : earlierSignature) {
    earlier += "0123456789abcdef"[c >> 4];
    earlier += "0123456789abcdef"[c & 0x0F];
  }
  earlier += "\n";
  const struct {
    const char* what;
    std::string file, publicPem;
  } refused[] = {
      {"another key", file, MakeReleaseKeyPair().publicPem},
      {"the version changed", replaced("version 1.2.3.5", "version 1.2.3.6"), key.publicPem},
      {"the program changed", replaced("program Dovecart", "program Update"), key.publicPem},
      {"the program line left out", replaced("program Dovecart\n", ""), key.publicPem},
      {"the earlier form without the program", earlier, key.publicPem},
      {"the size changed", replaced("size 409600", "size 409601"), key.publicPem},
      {"upper-case digits",
       replaced(signatureLine,
                [&] {
                  std::string upper = signatureLine;
                  for (char& c : upper)
                    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
                  return upper;
                }()),
       key.publicPem},
      {"a line added", file + "note x\n", key.publicPem},
      {"the last line end missing", file.substr(0, file.size() - 1), key.publicPem},
      {"carriage returns", replaced("\nsize", "\r\nsize"), key.publicPem},
      {"an earlier raw signature of the bytes", SignRelease("release", key.privatePem),
       key.publicPem},
      {"empty", "", key.publicPem},
  };
  for (const auto& c : refused) EXPECT_FALSE(VerifyReleaseStatement(c.file, c.publicPem)) << c.what;

  // Another program signed with the same key says which it is.
  const auto update = VerifyReleaseStatement(
      SignReleaseStatement({"1.2.3.5", 409600, statement.sha256, "Update"}, key.privatePem),
      key.publicPem);
  ASSERT_TRUE(update);
  EXPECT_EQ(update->program, "Update");

  // Statements that are not well formed are never signed.
  for (const ReleaseStatement& bad :
       {ReleaseStatement{"1.2.3", 1, statement.sha256},
        ReleaseStatement{"1.2.3.65536", 1, statement.sha256},
        ReleaseStatement{"1.2.3.5", -1, statement.sha256}, ReleaseStatement{"1.2.3.5", 1, "ABC"},
        ReleaseStatement{"1.2.3.5", 1, statement.sha256, ""},
        ReleaseStatement{"1.2.3.5", 1, statement.sha256, "Dovecart\nversion 9.9.9.9"},
        ReleaseStatement{"1.2.3.5", 1, statement.sha256, "../Dovecart"}}) {
    EXPECT_THROW(SignReleaseStatement(bad, key.privatePem), std::invalid_argument) << bad.version;
  }
}

TEST(ReleaseStatement, DigestGivenInPiecesIsTheDigestOfTheWhole) {
  // The SHA-256 of "abc" (FIPS 180-2).
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  const std::string data(3 << 20, 'q');
  Sha256 pieces;
  for (std::size_t at = 0; at < data.size(); at += 65537)
    pieces.Add(data.data() + at, std::min<std::size_t>(65537, data.size() - at));
  EXPECT_EQ(pieces.FinishHex(), Sha256Hex(data));
}

TEST(StampVersionRecord, RewritesTheOneRecordOnly) {
  std::string one = "head" + MakeVersionRecord(1, 0, 0, 1) + "tail";
  ASSERT_TRUE(StampVersionRecord(one, 1, 0, 0, 2));
  EXPECT_EQ(one, "head" + MakeVersionRecord(1, 0, 0, 2) + "tail");
  for (std::string bytes :
       {std::string("no record"), MakeVersionRecord(1, 0, 0, 1) + MakeVersionRecord(1, 0, 0, 1),
        MakeVersionRecord(1, 0, 0, 1).substr(0, 20)}) {
    const std::string before = bytes;
    EXPECT_FALSE(StampVersionRecord(bytes, 9, 9, 9, 9));
    EXPECT_EQ(bytes, before);
  }
}

TEST(SignReleaseTool, SignsTheVersionTheProgramCarriesWithAnOwnerOnlyKey) {
  TempDir dir;
  const fs::path tool = test::BinDir() / "signrelease";
  const fs::path priv = dir.path() / "release.key", pub = dir.path() / "release.pub";
  const fs::path file = dir.path() / "Dovecart", newer = dir.path() / "newer" / "Dovecart.exe";
  fs::create_directory(dir.path() / "newer");
  const std::string bytes = "a release\0of bytes"s + MakeVersionRecord(1, 2, 3, 4) + "end";
  WriteFileBytes(file, bytes);

  ASSERT_EQ(test::RunProgram(tool, {"keygen", priv.string(), pub.string()}).exitCode, 0);
  EXPECT_EQ(fs::status(priv).permissions() & (fs::perms::group_all | fs::perms::others_all),
            fs::perms::none);
  ASSERT_EQ(test::RunProgram(tool, {"sign", priv.string(), file.string()}).exitCode, 0);
  auto statement =
      VerifyReleaseStatement(ReadFileBytes(dir.path() / "Dovecart.sig"), ReadFileBytes(pub));
  ASSERT_TRUE(statement);
  EXPECT_EQ(statement->program, "Dovecart");
  EXPECT_EQ(statement->version, "1.2.3.4");
  EXPECT_EQ(statement->size, static_cast<std::int64_t>(bytes.size()));
  EXPECT_EQ(statement->sha256, Sha256Hex(bytes));

  // A stamped copy carries and is signed as the new version; nothing else in it changes.
  ASSERT_EQ(test::RunProgram(tool, {"stamp", file.string(), newer.string(), "1.2.3.5"}).exitCode,
            0);
  EXPECT_EQ(ReadVersionText(newer.string()), "1.2.3.5");
  EXPECT_EQ(ReadFileBytes(newer).size(), bytes.size());
  ASSERT_EQ(test::RunProgram(tool, {"sign", priv.string(), newer.string()}).exitCode, 0);
  statement = VerifyReleaseStatement(ReadFileBytes(dir.path() / "newer" / "Dovecart.exe.sig"),
                                     ReadFileBytes(pub));
  ASSERT_TRUE(statement);
  EXPECT_EQ(statement->program, "Dovecart");  // ".exe" is not part of the program's name
  EXPECT_EQ(statement->version, "1.2.3.5");

  // The statement names the program the file is named after; a file named after no program is
  // not signed, since the updater would not know what it is.
  const struct {
    const char* name;
    const char* program;  // nullptr: refused
  } names[] = {{"Update", "Update"},
               {"UPDATE.EXE", nullptr},
               {"Dovecart-1.2.3.4", nullptr},
               {"Dovecart.exe.exe", nullptr}};
  for (const auto& n : names) {
    SCOPED_TRACE(n.name);
    const fs::path named = dir.path() / n.name, sig = dir.path() / "named.sig";
    fs::copy_file(file, named);
    const int code =
        test::RunProgram(tool, {"sign", priv.string(), named.string(), sig.string()}).exitCode;
    if (n.program) {
      ASSERT_EQ(code, 0);
      statement = VerifyReleaseStatement(ReadFileBytes(sig), ReadFileBytes(pub));
      ASSERT_TRUE(statement);
      EXPECT_EQ(statement->program, n.program);
    } else {
      EXPECT_NE(code, 0);
      EXPECT_FALSE(fs::exists(sig));
    }
    fs::remove(named);
    fs::remove(sig);
  }

  // A file without a version record is not signed: its version would be nobody's.
  WriteFileBytes(file, "no record");
  EXPECT_NE(test::RunProgram(
                tool, {"sign", priv.string(), file.string(), (dir.path() / "none.sig").string()})
                .exitCode,
            0);
  EXPECT_FALSE(fs::exists(dir.path() / "none.sig"));

  // An existing private key is never overwritten.
  const std::string key = ReadFileBytes(priv);
  EXPECT_NE(test::RunProgram(tool, {"keygen", priv.string(), pub.string()}).exitCode, 0);
  EXPECT_EQ(ReadFileBytes(priv), key);
}

// Whoever holds the private key can push code to every installation, so no other local user may
// read it even while keygen writes it. A watcher opens the key file the moment it appears (as the
// user nobody when the test runs as root; otherwise as this user, which sees the permissions the
// file had at that moment); a file made with wide permissions and narrowed afterwards is caught
// within a few tries.
TEST(SignReleaseTool, KeygenNeverLetsAnotherUserOpenThePrivateKey) {
  TempDir dir;
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  // Another user can watch only a folder it can reach (a private TMPDIR is not).
  bool reachable = true;
  for (fs::path p = dir.path(); p != p.root_path(); p = p.parent_path())
    reachable =
        reachable && (fs::status(p).permissions() & fs::perms::others_exec) != fs::perms::none;
  const bool asNobody = ::geteuid() == 0 && reachable;
  for (int attempt = 0; attempt < 20; ++attempt) {
    SCOPED_TRACE(attempt);
    const std::string name = "release" + std::to_string(attempt) + ".key";
    QProcess watcher;
    QStringList args{QString::fromStdString(dir.str()), QString::fromStdString(name)};
    if (asNobody) args << "--as-nobody";
    watcher.start(WATCH_PROBE, args);
    ASSERT_TRUE(watcher.waitForStarted(5000));
    ASSERT_TRUE(watcher.waitForReadyRead(10000)) << watcher.readAllStandardError().toStdString();
    ASSERT_EQ(watcher.readLine().trimmed().toStdString(), "ready");
    ASSERT_EQ(
        test::RunProgram(test::BinDir() / "signrelease", {"keygen", (dir.path() / name).string(),
                                                          (dir.path() / (name + ".pub")).string()})
            .exitCode,
        0);
    ASSERT_TRUE(watcher.waitForFinished(30000));
    const std::string seen = watcher.readAll().trimmed().toStdString();
    if (asNobody) {
      EXPECT_EQ(seen, "refused") << "another user opened the private key";
    } else {
      EXPECT_EQ(seen.substr(0, 11), "opened 600 ") << "the key file was made readable by others";
    }
    EXPECT_EQ(fs::status(dir.path() / name).permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
  }
}

// A link planted where the key is to go is left as it is: keygen never writes through it (an
// existing file is kept too, see above).
TEST(SignReleaseTool, KeygenReplacesNothingAndFollowsNoLink) {
  TempDir dir;
  const fs::path tool = test::BinDir() / "signrelease";
  const fs::path victim = dir.path() / "victim", pub = dir.path() / "release.pub";
  WriteFileBytes(victim, "someone else's file");
  const struct {
    const char* what;
    std::function<void(const fs::path&)> plant;
  } cases[] = {
      {"a link to a file", [&](const fs::path& p) { fs::create_symlink(victim, p); }},
      {"a link to nowhere",
       [&](const fs::path& p) { fs::create_symlink(dir.path() / "nowhere", p); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path key = dir.path() / (std::string("planted ") + c.what);
    c.plant(key);
    EXPECT_NE(test::RunProgram(tool, {"keygen", key.string(), pub.string()}).exitCode, 0);
    EXPECT_TRUE(fs::is_symlink(key));
    EXPECT_FALSE(fs::exists(dir.path() / "nowhere"));
  }
  EXPECT_EQ(ReadFileBytes(victim), "someone else's file");
}

// The names in `folder` that start with `prefix`: what staged files left there.
std::vector<std::string> Leftovers(const fs::path& folder, const std::string& prefix) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) == 0) names.push_back(name);
  }
  return names;
}

TEST(StagedFile, PiecesArePutInPlaceOnlyByCommitAndDroppedOtherwise) {
  TempDir dir;
  const fs::path target = dir.path() / "Dovecart";
  const fs::path temp = dir.path() / "Dovecart.tmp~";
  WriteFileBytes(target, "old");
  {
    StagedFile staged(target.string(), temp.string());
    ASSERT_EQ(staged.Open(), "");
    ASSERT_TRUE(staged.Write("new ", 4));
    ASSERT_TRUE(staged.Write("bytes", 5));
    EXPECT_EQ(ReadFileBytes(target), "old");
    // On disk as it comes, not held, under a name of its own that starts with the prefix.
    EXPECT_EQ(ReadFileBytes(staged.TemporaryPath()), "new bytes");
    EXPECT_EQ(Leftovers(dir.path(), "Dovecart.tmp~").size(), 1u);
    EXPECT_EQ(fs::status(staged.TemporaryPath()).permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
  }  // never committed: a closed window, a failed check
  EXPECT_EQ(ReadFileBytes(target), "old");
  EXPECT_TRUE(Leftovers(dir.path(), "Dovecart.tmp~").empty());

  StagedFile staged(target.string(), temp.string());
  ASSERT_EQ(staged.Open(), "");
  ASSERT_TRUE(staged.Write("new", 3));
  EXPECT_EQ(staged.Written(), 3);
  EXPECT_EQ(staged.Commit(), "");
  EXPECT_EQ(ReadFileBytes(target), "new");
  EXPECT_TRUE(Leftovers(dir.path(), "Dovecart.tmp~").empty());
}

// Two writers in one folder (two Update processes) each write a file of their own; names planted
// where the temporary file used to go, a link to another file included, are neither written
// through nor reused.
TEST(StagedFile, WritersNeverShareATemporaryFileNorWriteThroughAPlantedName) {
  TempDir dir;
  const fs::path target = dir.path() / "Dovecart";
  const std::string prefix = (dir.path() / "Dovecart.tmp~").string();
  WriteFileBytes(target, "old");
  WriteFileBytes(dir.path() / "victim", "someone else's file");
  fs::create_symlink(dir.path() / "victim", prefix);
  WriteFileBytes(prefix + "planted", "a planted file");

  StagedFile first(target.string(), prefix), second(target.string(), prefix);
  ASSERT_EQ(first.Open(), "");
  ASSERT_TRUE(first.Write("the first writer's whole program", 32));
  ASSERT_EQ(second.Open(), "");  // would truncate the first one's file if they shared it
  ASSERT_TRUE(second.Write("second", 6));
  EXPECT_NE(first.TemporaryPath(), second.TemporaryPath());
  EXPECT_EQ(ReadFileBytes(first.TemporaryPath()), "the first writer's whole program");
  EXPECT_EQ(first.Commit(), "");
  EXPECT_EQ(ReadFileBytes(target), "the first writer's whole program");
  second.Discard();

  EXPECT_EQ(ReadFileBytes(dir.path() / "victim"), "someone else's file");
  EXPECT_EQ(ReadFileBytes(prefix + "planted"), "a planted file");
  EXPECT_TRUE(fs::is_symlink(prefix));
}

// What is checked before the rename is the file on disk: bytes another writer put into it are
// read back, not the bytes this writer meant to write.
TEST(StagedFile, ReadBackGivesTheFileAsItIsOnDisk) {
  TempDir dir;
  StagedFile staged((dir.path() / "Dovecart").string(), (dir.path() / "Dovecart.tmp~").string());
  ASSERT_EQ(staged.Open(), "");
  const std::string big(3 * (1 << 20) + 17, 'b');  // more than one piece
  ASSERT_TRUE(staged.Write(big.data(), big.size()));
  auto readBack = [&] {
    std::string bytes;
    EXPECT_TRUE(staged.ReadBack([&](const char* data, std::size_t size) {
      bytes.append(data, size);
      return true;
    }));
    return bytes;
  };
  EXPECT_TRUE(readBack() == big);

  // Someone truncates the file and writes into it; the writer's own offset goes on after it.
  fs::resize_file(staged.TemporaryPath(), 0);
  ASSERT_TRUE(staged.Write("tail", 4));
  const std::string now = readBack();
  EXPECT_EQ(now.size(), big.size() + 4);
  EXPECT_EQ(now.substr(0, 16), std::string(16, '\0'));  // a hole where the truncated bytes were
  EXPECT_EQ(staged.Written(), static_cast<std::int64_t>(big.size() + 4));

  // A reader that says stop ends the read.
  int pieces = 0;
  EXPECT_FALSE(staged.ReadBack([&](const char*, std::size_t) { return ++pieces < 2; }));
  EXPECT_EQ(pieces, 2);
}

TEST(StagedFile, LeftoversOfEarlierWritersAreRemovedLinksWithoutWhatTheyName) {
  TempDir dir;
  const fs::path folder = dir.path();
  WriteFileBytes(folder / "victim", "someone else's file");
  WriteFileBytes(folder / "Dovecart.tmp~", "the fixed name of earlier versions");
  WriteFileBytes(folder / "Dovecart.tmp~a1B2c3", "a killed run's download");
  fs::create_symlink(folder / "victim", folder / "Dovecart.tmp~link");
  fs::create_directory(folder / "Dovecart.tmp~folder");
  WriteFileBytes(folder / "Dovecart", "the program");
  WriteFileBytes(folder / "other.tmp~x", "not ours");

  EXPECT_EQ(RemoveStagedLeftovers((folder / "Dovecart.tmp~").string()), 3);
  EXPECT_EQ(Leftovers(folder, "Dovecart.tmp~"), std::vector<std::string>{"Dovecart.tmp~folder"});
  EXPECT_EQ(ReadFileBytes(folder / "victim"), "someone else's file");
  EXPECT_EQ(ReadFileBytes(folder / "Dovecart"), "the program");
  EXPECT_TRUE(fs::exists(folder / "other.tmp~x"));
}

// One holder at a time, within one process too; a holder's end frees it; a lock file that is a
// planted link or cannot be made is never taken for held.
TEST(FolderLock, OneHolderAtATime) {
  TempDir dir;
  const std::string path = (dir.path() / "Update.lock").string();
  {
    FolderLock first(path);
    EXPECT_EQ(first.state(), FolderLock::State::Held);
    FolderLock second(path);
    EXPECT_EQ(second.state(), FolderLock::State::Busy);
  }
  FolderLock again(path);
  EXPECT_EQ(again.state(), FolderLock::State::Held);

  WriteFileBytes(dir.path() / "victim", "someone else's file");
  fs::create_symlink(dir.path() / "victim", dir.path() / "linked.lock");
  EXPECT_EQ(FolderLock((dir.path() / "linked.lock").string()).state(),
            FolderLock::State::Unavailable);
  EXPECT_EQ(FolderLock((dir.path() / "missing" / "Update.lock").string()).state(),
            FolderLock::State::Unavailable);
  EXPECT_EQ(ReadFileBytes(dir.path() / "victim"), "someone else's file");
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
  EXPECT_EQ(ReadFileBytes(temp), "an earlier, longer leftover");  // neither reused nor removed
  EXPECT_EQ(Leftovers(dir.path(), "Dovecart.tmp~").size(), 1u);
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
  EXPECT_TRUE(Leftovers(dir.path(), "t~").empty());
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

  // The deadline only bounds a very slow machine (sanitizers, a loaded CI runner): five kills must
  // fit in it, twenty-five usually come in a few seconds.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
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
