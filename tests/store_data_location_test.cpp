// Where the program keeps its data: beside itself where it can write, else the user's data
// folder, made on first start from the delivered database with a key of the user's own.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDir>

#include "store/Config.h"
#include "store/DataLocation.h"
#include "store/Schema.h"
#include "support/TestPaths.h"

namespace dovecart {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::TempDir;

// Folder strings are compared exactly, so each folder is normalised by cleanPath and given one
// trailing slash.
std::string Slash(const fs::path& folder) {
  return QDir::cleanPath(QString::fromStdString(folder.string())).toStdString() + "/";
}

// Returns only the permission bits, or 0 when stat fails, so a missing path never matches an
// expected mode.
unsigned Mode(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// An installed tree (<prefix>/lib/dovecart with share/dovecart beside it) and a user's home.
class Install : public testing::Test {
 protected:
  void SetUp() override {
    // Only the user folder's parent is made here; the user folder itself must be created by the
    // code under test.
    fs::create_directories(program);
    fs::create_directories(user.parent_path());
  }
  // The delivered database below a folder, with a setting of its own to recognise it by.
  void Deliver(const std::string& folder) {
    // After the store is made, a ServiceHost value is written that shows which copy a later open
    // actually read.
    MakeDataStore(folder, DemoApiCredentials(), false);
    DataStore store = OpenDataStore(folder);
    SetText(*store.db, Setting::ServiceHost, "https://delivered.example");
  }
  // The share folder as derived from the program folder.
  std::string Share() const { return InstalledShareFolder(Slash(program)); }

  TempDir dir;
  fs::path program = dir.path() / "usr/lib/dovecart";
  fs::path user = dir.path() / "home/.local/share/Dovecart";
};

struct Case {
  const char* what;
  bool writable;
  bool beside;            // TBData beside the program
  bool share;             // the installed delivered database
  const char* folder;     // "program" or "user"
  const char* delivered;  // "", "program" or "share"
};

class Choice : public Install, public testing::WithParamInterface<Case> {};

// beside and share decide which delivered copies exist before the choice is made.
TEST_P(Choice, FollowsWhereTheProgramMayWriteAndWhatWasDelivered) {
  const Case& c = GetParam();
  if (c.beside) Deliver(Slash(program));
  if (c.share) Deliver(Share());
  auto named = [&](const std::string& which) -> std::string {
    if (which == "program") return Slash(program);
    if (which == "user") return Slash(user);
    if (which == "share") return Share();
    return "";
  };
  const DataLocation location = ChooseDataLocation(Slash(program), c.writable, user.string());
  EXPECT_EQ(location.folder, named(c.folder));
  EXPECT_EQ(location.delivered, named(c.delivered));
  // installed is true exactly when the user folder is chosen.
  EXPECT_EQ(location.installed, std::string(c.folder) == "user");
}

// A writable program folder is used in place when it holds a copy or when nothing is delivered.
// Otherwise the user folder is chosen, fed from the share copy in preference to a read-only copy
// beside the program.
INSTANTIATE_TEST_SUITE_P(
    Folders, Choice,
    testing::Values(Case{"build folder or portable copy", true, true, false, "program", ""},
                    Case{"a copy beside wins where it may be written", true, true, true, "program",
                         ""},
                    Case{"package run by root", true, false, true, "user", "share"},
                    Case{"nothing delivered: the error names the program folder", true, false,
                         false, "program", ""},
                    Case{"read-only copy", false, true, false, "user", "program"},
                    Case{"package", false, false, true, "user", "share"},
                    Case{"read-only with both", false, true, true, "user", "share"}),
    [](const testing::TestParamInfo<Case>& info) { return "case" + std::to_string(info.index); });

TEST_F(Install, FirstStartMakesTheUsersDataWithANewKeyAndTheSecondFindsIt) {
  Deliver(Share());
  const fs::path deliveredDb = DatabasePath(Share());
  const fs::path deliveredKey = KeyFilePath(Share());
  const std::string dbBytes = ReadFileBytes(deliveredDb);
  const std::string keyBytes = ReadFileBytes(deliveredKey);
  // The program folder is not writable here, so the user folder is chosen with the share copy as
  // its source.
  const DataLocation location = ChooseDataLocation(Slash(program), false, user.string());

  std::string userKey;
  {
    // The first open copies the delivered database into the user folder: the marker, the
    // credentials and the TB_Logistics rows all come across.
    DataStore store = OpenDataStore(location);
    EXPECT_EQ(GetText(*store.db, Setting::ServiceHost), "https://delivered.example");
    EXPECT_EQ(GetText(*store.db, Setting::AppKeyA), DemoApiCredentials().appKeyA);
    EXPECT_FALSE(store.db->Query("select * from TB_Logistics").empty());
    SetText(*store.db, Setting::LastBuyer, "买家甲");
    // The user's key file is read while the store is still open.
    userKey = ReadFileBytes(KeyFilePath(location.folder));
  }
  // A key of its own: the delivered password no longer opens the user's database.
  EXPECT_NE(userKey, keyBytes);
  EXPECT_NE(DbPassword(ReadKeyFile(KeyFilePath(location.folder))),
            DbPassword(ReadKeyFile(deliveredKey.string())));
  // The delivered password must fail with NotADatabase on the user's copy.
  try {
    Database::Open(DatabasePath(location.folder), DbPassword(ReadKeyFile(deliveredKey.string())));
    ADD_FAILURE() << "the delivered key opens the user's database";
  } catch (const DbError& e) {
    EXPECT_EQ(e.kind(), DbError::Kind::NotADatabase);
  }
  // The user folder and TBData are owner-only, each file in TBData is owner read and write, and no
  // .new file is left behind.
  EXPECT_EQ(Mode(user), 0700u);
  EXPECT_EQ(Mode(user / "TBData"), 0700u);
  for (const auto& entry : fs::directory_iterator(user / "TBData")) {
    EXPECT_EQ(Mode(entry.path()), 0600u) << entry.path();
    EXPECT_EQ(entry.path().string().find(".new"), std::string::npos) << entry.path();
  }
  // The delivered files were only read.
  EXPECT_EQ(ReadFileBytes(deliveredDb), dbBytes);
  EXPECT_EQ(ReadFileBytes(deliveredKey), keyBytes);
  EXPECT_FALSE(fs::exists(deliveredDb.string() + "-wal"));
  EXPECT_FALSE(fs::exists(deliveredDb.string() + "-shm"));

  // The second start finds the same data and keeps its key.
  DataStore again = OpenDataStore(ChooseDataLocation(Slash(program), false, user.string()));
  // The second start opens the existing user data: the value written in the first start is there
  // and the key is unchanged.
  EXPECT_EQ(GetText(*again.db, Setting::LastBuyer), "买家甲");
  EXPECT_EQ(ReadFileBytes(KeyFilePath(location.folder)), userKey);
}

TEST_F(Install, ADamagedDeliveryNamesTheChosenFolderAndLeavesNothingHalfMade) {
  Deliver(Share());
  const DataLocation location = ChooseDataLocation(Slash(program), false, user.string());
  // The share copy's key is damaged in turn: first it is replaced by the key of another database,
  // then it is removed altogether.
  for (const char* damage : {"key of another database", "no key"}) {
    SCOPED_TRACE(damage);
    if (std::string(damage) == "no key") {
      fs::remove(KeyFilePath(Share()));
    } else {
      TempDir other;
      // A fresh store with empty credentials, made only to borrow its key file.
      MakeDataStore(other.str(), {}, false);
      fs::copy_file(KeyFilePath(other.str()), KeyFilePath(Share()),
                    fs::copy_options::overwrite_existing);
    }
    try {
      OpenDataStore(location);
      ADD_FAILURE() << "opened";
    } catch (const DbError& e) {
      // The advice names both the chosen user TBData folder and the share TBData it was to be
      // copied from.
      EXPECT_NE(e.advice().find(Slash(user) + "TBData"), std::string::npos) << e.advice();
      EXPECT_NE(e.advice().find(Share() + "TBData"), std::string::npos) << e.advice();
    }
    // A failed first start leaves no database, no key and no .new file in the user folder.
    EXPECT_FALSE(fs::exists(DatabasePath(location.folder)));
    EXPECT_FALSE(fs::exists(KeyFilePath(location.folder)));
    EXPECT_FALSE(fs::exists(DatabasePath(location.folder) + ".new"));
  }
}

}  // namespace
}  // namespace dovecart
