#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QProcess>
#include <QStandardPaths>
#include <cstdlib>
#include <set>

#include "common/Encode64.h"
#include "store/DataStore.h"
#include "store/Schema.h"
#include "store/Settings.h"
#include "support/TestPaths.h"
#include "support/TestStore.h"

namespace dovecart {
namespace {

namespace fs = std::filesystem;
using test::RunProgram;
using test::TempDir;

fs::path Mkdb() {
  return test::BinDir() / "mkdb";
}

DbError::Kind OpenErrorKind(const fs::path& folder, std::string* message = nullptr) {
  try {
    OpenDataStore(folder.string());
  } catch (const DbError& e) {
    if (message) *message = e.what();
    return e.kind();
  }
  ADD_FAILURE() << "opened " << folder;
  return DbError::Kind::Other;
}

TEST(DataStorePaths, SitBelowTheProgramFolder) {
  EXPECT_EQ(DatabasePath("/opt/dovecart"), "/opt/dovecart/TBData/TBDataPX.db");
  EXPECT_EQ(DatabasePath("/opt/dovecart/"), "/opt/dovecart/TBData/TBDataPX.db");
  EXPECT_EQ(KeyFilePath("/opt/dovecart/"), "/opt/dovecart/TBData/TBDataPX.key");
}

// One database written by the real mkdb program, shared by the tests that only read it.
class MkdbOutput : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = new TempDir;
    result = RunProgram(Mkdb(), {dir->str()});
  }
  static void TearDownTestSuite() {
    delete dir;
    dir = nullptr;
  }
  void SetUp() override { ASSERT_EQ(result.exitCode, 0) << result.out << result.err; }
  static TempDir* dir;
  static test::ProgramResult result;
};
TempDir* MkdbOutput::dir = nullptr;
test::ProgramResult MkdbOutput::result;

TEST_F(MkdbOutput, KeyFileIsOwnerOnly) {
  auto perms = fs::status(KeyFilePath(dir->str())).permissions();
  EXPECT_EQ(perms & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
}

TEST_F(MkdbOutput, PlainSqliteCannotReadTheFile) {
  QString shell = QStandardPaths::findExecutable("sqlite3");
  if (shell.isEmpty()) GTEST_SKIP() << "no sqlite3 shell";
  auto run = RunProgram(shell.toStdString(),
                        {DatabasePath(dir->str()), "select count(*) from _parameter;"});
  EXPECT_NE(run.exitCode, 0);
  EXPECT_NE(run.err.find("file is not a database"), std::string::npos) << run.err;
  std::string bytes = test::ReadFileBytes(DatabasePath(dir->str()));
  EXPECT_EQ(bytes.find("SQLite format 3"), std::string::npos);
  EXPECT_EQ(bytes.find("TB_Order_Object"), std::string::npos);
}

TEST_F(MkdbOutput, HoldsTheSettingsAndCouriers) {
  // A copy, so that the start-up checks do not change the shared file.
  TempDir copy;
  fs::copy(dir->path() / "TBData", copy.path() / "TBData");
  DataStore store = OpenDataStore(copy.str());
  Database& db = *store.db;
  for (const auto& [key, value] : DefaultSettings()) {
    EXPECT_EQ(GetParaValue(db, key), value) << "key " << key;
  }
  EXPECT_EQ(GetParaValue(db, para::kBoughtSideShown), "1");
  for (int key : {para::kLinkMode, para::kBoughtDays, para::kSoldDays}) {
    std::string value = GetParaValue(db, key);
    EXPECT_FALSE(value.empty());
    EXPECT_EQ(value.find_first_not_of("0123456789"), std::string::npos) << key;
  }
  EXPECT_EQ(Decode64(Decode64(GetParaValue(db, 111))), "https://service.dovecart.cn/");
  // The marketplace roles and the maker's service default to HTTPS.
  for (int key = para::kEndpointFirst; key <= para::kEndpointFirst + 12; ++key) {
    if (key == para::kEndpointFirst + 11) continue;  // stored encoded, checked above
    EXPECT_TRUE(GetParaValue(db, key).starts_with("https://")) << key;
  }
  // A normal build holds no credential pairs; only the demo folder gets the demo pairs.
  for (int key : {para::kAppKeyA, para::kAppSecretA, para::kAppKeyB, para::kAppSecretB}) {
    EXPECT_EQ(GetParaValue(db, key), "") << key;
  }

  auto couriers = db.Query("select Company_ID,Company_Name,ButtonID from TB_Logistics");
  EXPECT_GE(couriers.size(), 15u);
  std::set<std::string> names;
  for (const DbRow& row : couriers) {
    std::string id = row.text("Company_ID"), button = row.text("ButtonID");
    EXPECT_FALSE(id.empty());
    EXPECT_TRUE(button == id || button == "OTHER") << id << " " << button;
    EXPECT_TRUE(names.insert(row.text("Company_Name")).second) << row.text("Company_Name");
  }
  for (const char* name : {"顺丰速运", "中通快递", "圆通速递", "申通快递", "韵达快递",
                           "邮政快递包裹", "EMS", "京东物流", "德邦快递", "极兔速递"}) {
    EXPECT_TRUE(names.count(name)) << name;
  }
  for (const char* table : {"_parameter", "_Account", "TB_Order_Source", "TB_Order_Object",
                            "TB_Logistics", "TB_Ship_Journal"}) {
    EXPECT_TRUE(db.HasTable(table)) << table;
  }
}

TEST_F(MkdbOutput, RefusesToOverwriteWithoutForce) {
  std::string before = test::ReadFileBytes(DatabasePath(dir->str()));
  auto again = RunProgram(Mkdb(), {dir->str()});
  EXPECT_NE(again.exitCode, 0);
  EXPECT_NE(again.err.find("--force"), std::string::npos) << again.err;
  EXPECT_EQ(test::ReadFileBytes(DatabasePath(dir->str())), before);
}

TEST(Mkdb, ForceReplacesWithFreshKeysAndCredentialsFromAFileOrTheEnvironment) {
  TempDir dir;
  ASSERT_EQ(RunProgram(Mkdb(), {dir.str()}).exitCode, 0);
  std::string oldKey = test::ReadFileBytes(KeyFilePath(dir.str()));
  const fs::path file = dir.path() / "pairs.txt";
  test::WriteFileBytes(file,
                       "# pairs\nappkey-a=12345678\nsecret-a = 0123456789abcdef0123456789abcdef\n");
  // Pair B from the environment, pair A from the file (the file wins over the environment).
  ::setenv("DOVECART_APPKEY_A", "11111111", 1);
  ::setenv("DOVECART_SECRET_A", "11111111111111111111111111111111", 1);
  ::setenv("DOVECART_APPKEY_B", "87654321", 1);
  ::setenv("DOVECART_SECRET_B", "fedcba9876543210fedcba9876543210", 1);
  auto forced = RunProgram(Mkdb(), {dir.str(), "--force", "--credentials", file.string()});
  for (const char* name :
       {"DOVECART_APPKEY_A", "DOVECART_SECRET_A", "DOVECART_APPKEY_B", "DOVECART_SECRET_B"}) {
    ::unsetenv(name);
  }
  ASSERT_EQ(forced.exitCode, 0) << forced.err;
  EXPECT_NE(test::ReadFileBytes(KeyFilePath(dir.str())), oldKey);
  DataStore store = OpenDataStore(dir.str());
  EXPECT_EQ(GetParaValue(*store.db, para::kAppKeyA), "12345678");
  EXPECT_EQ(GetParaValue(*store.db, para::kAppSecretA), "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(GetParaValue(*store.db, para::kAppKeyB), "87654321");
  EXPECT_EQ(GetParaValue(*store.db, para::kAppSecretB), "fedcba9876543210fedcba9876543210");
  for (const auto& entry : fs::directory_iterator(dir.path() / "TBData")) {
    std::string name = entry.path().filename().string();
    EXPECT_TRUE(name.starts_with("TBDataPX.db") || name == "TBDataPX.key") << name;
    EXPECT_EQ(name.find(".new"), std::string::npos) << name;
    EXPECT_EQ(name.find(".old"), std::string::npos) << name;
  }
}

TEST(Mkdb, RejectsBadArguments) {
  TempDir dir;
  const fs::path badSecret = dir.path() / "bad-secret.txt";
  test::WriteFileBytes(badSecret, "appkey-a=12345678\nsecret-a=0123456789ABCDEF0123456789ABCDEF\n");
  const fs::path halfPair = dir.path() / "half.txt";
  test::WriteFileBytes(halfPair, "appkey-b=12345678\n");
  const fs::path unknown = dir.path() / "unknown.txt";
  test::WriteFileBytes(unknown, "password=x\n");
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {},
           // Secrets on the command line are refused: other users can read them there.
           {dir.str(), "--appkey-a", "12345678", "--secret-a", "0123456789abcdef0123456789abcdef"},
           {dir.str(), "--credentials"},
           {dir.str(), "--credentials", (dir.path() / "missing.txt").string()},
           {dir.str(), "--credentials", badSecret.string()},
           {dir.str(), "--credentials", halfPair.string()},
           {dir.str(), "--credentials", unknown.string()},
           {dir.str(), "--what"},
       }) {
    auto run = RunProgram(Mkdb(), args);
    EXPECT_NE(run.exitCode, 0) << args.size();
    EXPECT_FALSE(run.err.empty());
  }
  EXPECT_FALSE(fs::exists(DatabasePath(dir.str())));
}

TEST(MakeDataStore, FolderAndFilesAreOwnerOnlyUnderAnOpenUmask) {
  const mode_t old = ::umask(022);
  TempDir dir;
  MakeDataStore(dir.str(), ApiCredentials{}, false);
  {
    DataStore store = OpenDataStore(dir.str());
    store.db->Execute("update _parameter set ParaValue='1' where NM=0");
    for (const char* suffix : {"", "-wal", "-shm"}) {
      const fs::path file = DatabasePath(dir.str()) + suffix;
      ASSERT_TRUE(fs::exists(file)) << file;
      EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
                fs::perms::owner_read | fs::perms::owner_write)
          << file;
    }
  }
  EXPECT_EQ(fs::status(dir.path() / "TBData").permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(KeyFilePath(dir.str())).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  // Files an older build left open to others are mended at the next start.
  fs::permissions(dir.path() / "TBData", fs::perms::owner_all | fs::perms::group_read |
                                             fs::perms::group_exec | fs::perms::others_read |
                                             fs::perms::others_exec);
  fs::permissions(DatabasePath(dir.str()), fs::perms::owner_read | fs::perms::owner_write |
                                               fs::perms::group_read | fs::perms::others_read);
  OpenDataStore(dir.str());
  EXPECT_EQ(fs::status(dir.path() / "TBData").permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(DatabasePath(dir.str())).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  ::umask(old);
}

TEST(MakeDataStore, AReplacementThatCannotBePutInPlaceKeepsTheOldKey) {
  TempDir dir;
  MakeDataStore(dir.str(), ApiCredentials{}, false);
  const std::string oldKey = test::ReadFileBytes(KeyFilePath(dir.str()));
  // The database name taken by a folder that is not empty: the last rename fails.
  fs::remove(DatabasePath(dir.str()));
  fs::create_directories(fs::path(DatabasePath(dir.str())) / "in-the-way");
  EXPECT_THROW(MakeDataStore(dir.str(), ApiCredentials{}, true), DbError);
  EXPECT_EQ(test::ReadFileBytes(KeyFilePath(dir.str())), oldKey);
  for (const auto& entry : fs::directory_iterator(dir.path() / "TBData")) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "TBDataPX.db" || name == "TBDataPX.key") << name;
  }
}

// The files of the TBData folder, for messages.
std::string FolderFiles(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  std::string text;
  for (const std::string& name : names) text += name + " ";
  return text;
}

// mkdb --force killed (SIGKILL) right after each step of its replacement, in a real process: the
// next start finds a key that opens the database, the old pair before the new files were both
// whole and the new pair after; nothing is left of the replacement's own files. The old database
// carries a journal of its own beside it, as a program stopped before its checkpoint leaves it,
// which must not be read into the new database.
TEST(MakeDataStore, AKillAtAnyStepOfAReplacementLeavesAPairThatOpens) {
  constexpr const char* kOldValue = "77";
  bool sawNew = false;
  int step = 1;
  for (;; ++step) {
    SCOPED_TRACE("killed after step " + std::to_string(step));
    TempDir dir;
    MakeDataStore(dir.str(), ApiCredentials{}, false);
    const fs::path db = DatabasePath(dir.str());
    {
      DataStore old = OpenDataStore(dir.str());
      SetParaValue(*old.db, 40, kOldValue);
      const std::string wal = test::ReadFileBytes(db.string() + "-wal");
      ASSERT_FALSE(wal.empty());
      old.db.reset();  // the checkpoint removes the journal; it is put back as it was
      test::WriteFileBytes(db.string() + "-wal", wal);
    }

    QProcess probe;
    probe.start(DATASTORE_PROBE, {QString::fromStdString(dir.str()), QString::number(step)});
    ASSERT_TRUE(probe.waitForFinished(60000));
    const bool killed = probe.exitStatus() == QProcess::CrashExit;
    if (!killed) {
      ASSERT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
    }
    const std::string left = FolderFiles(db.parent_path());

    std::string value;
    for (int open = 0; open < 2; ++open) {  // settled once, the pair opens again as it is
      DataStore store;
      ASSERT_NO_THROW(store = OpenDataStore(dir.str())) << "files left: " << left;
      value = GetParaValue(*store.db, 40);
      EXPECT_EQ(GetParaValue(*store.db, 40), value);
    }
    // Once the new pair has come, every later step keeps it.
    if (value != kOldValue) sawNew = true;
    EXPECT_EQ(value == kOldValue, !sawNew) << "files left: " << left;
    EXPECT_EQ(FolderFiles(db.parent_path()), "TBDataPX.db TBDataPX.key ") << "files left: " << left;
    if (!killed) {
      EXPECT_TRUE(sawNew);
      break;
    }
  }
  EXPECT_GE(step, 6) << "the replacement has fewer steps than its files need";
}

// An earlier build renamed the new key into place, then the new database, with nothing to say a
// replacement was under way; killed between the two it left the new database under its
// temporary name beside the new key and the old key kept aside. The next start finishes it.
TEST(OpenDataStore, FinishesAReplacementAnEarlierBuildLeftBetweenItsRenames) {
  TempDir before, after, folder;
  test::MakeTestDataStore(before.path());
  test::MakeTestDataStore(after.path());
  {
    DataStore store = OpenDataStore(after.str());
    SetParaValue(*store.db, 40, "55");
  }
  fs::create_directories(folder.path() / "TBData");
  const std::string db = DatabasePath(folder.str()), key = KeyFilePath(folder.str());
  fs::copy_file(DatabasePath(before.str()), db);
  fs::copy_file(KeyFilePath(before.str()), key + ".old");
  fs::copy_file(KeyFilePath(after.str()), key);
  fs::copy_file(DatabasePath(after.str()), db + ".new");

  DataStore store = OpenDataStore(folder.str());
  EXPECT_EQ(GetParaValue(*store.db, 40), "55");
  EXPECT_EQ(FolderFiles(folder.path() / "TBData"),
            "TBDataPX.db TBDataPX.db-shm TBDataPX.db-wal TBDataPX.key ");
}

TEST(OpenDataStore, FailuresAreToldApart) {
  TempDir a, b;
  test::MakeTestDataStore(a.path());
  test::MakeTestDataStore(b.path());

  // The other build's key file: the password does not open this database.
  TempDir wrong;
  fs::create_directories(wrong.path() / "TBData");
  fs::copy_file(DatabasePath(a.str()), DatabasePath(wrong.str()));
  fs::copy_file(KeyFilePath(b.str()), KeyFilePath(wrong.str()));
  std::string message;
  EXPECT_EQ(OpenErrorKind(wrong.path(), &message), DbError::Kind::NotADatabase);
  EXPECT_EQ(message, "file is not a database");

  // A damaged key file.
  test::WriteFileBytes(KeyFilePath(wrong.str()), "not a key file\n");
  EXPECT_EQ(OpenErrorKind(wrong.path(), &message), DbError::Kind::Other);
  EXPECT_FALSE(message.empty());

  // No key file; a key file without its database; no folder at all.
  fs::remove(KeyFilePath(wrong.str()));
  EXPECT_EQ(OpenErrorKind(wrong.path(), &message), DbError::Kind::FileMissing);
  EXPECT_NE(message.find("TBDataPX.key"), std::string::npos) << message;
  fs::remove(DatabasePath(a.str()));
  EXPECT_EQ(OpenErrorKind(a.path(), &message), DbError::Kind::FileMissing);
  EXPECT_NE(message.find(DatabasePath(a.str())), std::string::npos) << message;
  EXPECT_EQ(OpenErrorKind(a.path() / "nowhere"), DbError::Kind::FileMissing);

  EXPECT_NO_THROW(OpenDataStore(b.str()));
}

}  // namespace
}  // namespace dovecart
