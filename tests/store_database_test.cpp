/*
 * Tests the password-protected database wrapper. The areas covered are creating and reopening
 * files, the WAL and rollback-journal modes, binding and reading values, error kinds and texts,
 * prepared statements and cursors, the added T-SQL style functions, and rendering statements with
 * their values inlined. Most tests share a fixture that creates a fresh file in a temporary folder
 * holding one table t with text, integer and real columns. The page-size and render tests build
 * their own state. OpenErrorKind turns a failed open into the kind it threw, so each case can
 * assert which failure was reported.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "store/Database.h"
#include "store/Settings.h"
#include "support/TestPaths.h"

namespace dovecart {
namespace {

using test::TempDir;

// The password every test creates and reopens with; any other password must fail as NotADatabase.
constexpr const char* kPassword = "a password of twenty";

class DatabaseTest : public ::testing::Test {
 protected:
  // Create throws on an existing file, so each test gets a new empty file; AUTOINCREMENT gives the
  // first row id 1.
  void SetUp() override {
    db = Database::Create(path(), kPassword);
    db->ExecuteScript(
        "create table t (id INTEGER PRIMARY KEY AUTOINCREMENT, a TEXT, n INTEGER, r REAL)");
  }
  // Rebuilt on each call so a test can close db and reopen the same file by path.
  std::string path() const { return (dir.path() / "test.db").string(); }

  // Declared before db, so db is destroyed first and its connection closes before dir goes.
  TempDir dir;
  std::unique_ptr<Database> db;
};

// Returns the kind of the DbError that Open throws and copies its text into message when asked; an
// open that succeeds is a test failure reported as Other, and the returned database is dropped at
// once.
DbError::Kind OpenErrorKind(const std::string& path, const std::string& password,
                            std::string* message = nullptr) {
  try {
    Database::Open(path, password);
  } catch (const DbError& e) {
    if (message) *message = e.what();
    return e.kind();
  }
  ADD_FAILURE() << "opened " << path;
  return DbError::Kind::Other;
}

TEST_F(DatabaseTest, ReopensWithItsPasswordInWalMode) {
  db->Execute("insert into t(a) values (?)", {std::string("x")});
  // Closing the connection makes the reopen read the row back from the file rather than from this
  // connection.
  db.reset();
  auto again = Database::Open(path(), kPassword);
  EXPECT_EQ(again->Query("select a from t")[0].text("a"), "x");
  EXPECT_EQ(again->Query("PRAGMA journal_mode")[0].text(0), "wal");
  EXPECT_EQ(again->Query("PRAGMA synchronous")[0].text(0), "1");  // NORMAL
}

TEST_F(DatabaseTest, OpenTellsTheFailuresApart) {
  // Closed first, so the later opens of the same file are not made beside a live connection.
  db.reset();
  std::string message;
  // A wrong password gives the same kind and message as a file that is no database at all.
  EXPECT_EQ(OpenErrorKind(path(), "another password", &message), DbError::Kind::NotADatabase);
  EXPECT_EQ(message, "file is not a database");

  std::string missing = (dir.path() / "missing.db").string();
  EXPECT_EQ(OpenErrorKind(missing, kPassword, &message), DbError::Kind::FileMissing);
  EXPECT_NE(message.find(missing), std::string::npos) << message;
  EXPECT_FALSE(std::filesystem::exists(missing)) << "open must not create a file";

  EXPECT_EQ(OpenErrorKind(dir.str(), kPassword), DbError::Kind::FileMissing);  // a folder

  // A fixed seed keeps the 8192 bytes the same on every run; random bytes carry no valid header.
  std::mt19937 gen(7);
  std::string noise(8192, '\0');
  for (char& c : noise) c = static_cast<char>(gen());
  test::WriteFileBytes(dir.path() / "noise.db", noise);
  EXPECT_EQ(OpenErrorKind((dir.path() / "noise.db").string(), kPassword),
            DbError::Kind::NotADatabase);
}

// Files of earlier builds have 1 KB pages, new ones 4 KB. Either opens, also when a process
// that was killed left its write-ahead log or its rollback journal beside it: the open finds the
// page size the journal was written in and the engine replays it.
TEST(DatabasePages, EitherPageSizeOpensWithWhatAKilledProcessLeft) {
  // Two page sizes times three leftovers give six cases, each in its own folder.
  enum class Left { Nothing, Wal, Journal };
  for (const int pageSize : {Database::kPageSize, Database::kLegacyPageSize}) {
    for (const Left left : {Left::Nothing, Left::Wal, Left::Journal}) {
      SCOPED_TRACE(testing::Message()
                   << "page size " << pageSize << ", left " << static_cast<int>(left));
      TempDir dir;
      const std::filesystem::path file = dir.path() / "orders.db";
      const std::filesystem::path copy = dir.path() / "copy.db";
      auto db = Database::Create(file.string(), kPassword, pageSize);
      db->ExecuteScript("create table t (id INTEGER PRIMARY KEY, a TEXT)");
      db->Execute("insert into t(a) values ('before')");
      // Copies the file and whichever journal exists while the writer is still open, so the copy
      // looks like what a killed process leaves; the original is later closed and tidied, the copy
      // never is.
      auto copyFiles = [&] {
        for (const char* suffix : {"", "-wal", "-journal"}) {
          if (std::filesystem::exists(file.string() + suffix)) {
            std::filesystem::copy_file(file.string() + suffix, copy.string() + suffix);
          }
        }
      };
      // Only the 'before' row is committed into the file itself.
      std::string expected = "1";
      if (left == Left::Wal) {
        // Committed into the log, not yet into the file.
        db->Execute("PRAGMA wal_autocheckpoint=0");
        db->Execute("insert into t(a) values ('logged')");
        expected = "2";
        copyFiles();
      } else if (left == Left::Journal) {
        // Half a large import: pages already written into the file, their old images in the
        // journal, no commit.
        DirectWrites direct(*db);
        ASSERT_TRUE(direct.active());
        Transaction transaction(*db);
        // A ten-page cache cannot hold 2000 rows of 200 bytes, so the engine spills changed pages
        // into the file before any commit, leaving their old images in the journal.
        db->Execute("PRAGMA cache_size=10");
        for (int i = 0; i < 2000; ++i) {
          db->Execute("insert into t(a) values (?)", {std::string(200, 'x')});
        }
        // Proves the spill really happened before copying.
        ASSERT_TRUE(std::filesystem::exists(file.string() + "-journal"));
        copyFiles();
      } else {
        // Closed before copying, so the copy is a whole file with no journal.
        db.reset();
        copyFiles();
      }
      // The Journal case's Transaction and DirectWrites were already destroyed at the end of their
      // block, rolling back the original only; the copy keeps the uncommitted state.
      db.reset();
      auto again = Database::Open(copy.string(), kPassword);
      // The Journal case expects "1" because replaying the journal restores the old pages and
      // undoes the import.
      EXPECT_EQ(again->Query("select count(*) from t")[0].text(0), expected);
      // The reopened copy reports the page size it was created with, so Open found it without
      // being told.
      EXPECT_EQ(again->Query("PRAGMA cipher_page_size")[0].text(0), std::to_string(pageSize));
      EXPECT_EQ(again->Query("PRAGMA integrity_check")[0].text(0), "ok");
      // An insert proves the recovered file is writable, not only readable.
      again->Execute("insert into t(a) values ('after')");
    }
  }
}

TEST_F(DatabaseTest, CreateRefusesAnExistingFile) {
  // The fixture has already created the file at path().
  EXPECT_THROW(Database::Create(path(), kPassword), DbError);
}

TEST_F(DatabaseTest, TextsRoundTripUnchanged) {
  const std::string values[] = {
      "O'Brien's \"quoted\" address ''",
      "北京市朝阳区建国路88号 SOHO现代城'5'号楼",
      "\x01\x02\x7f\x80\xfe\xff binary-looking \\ % _ ?",
      "",
      std::string(5000, 'x') + "尾",
  };
  // The values cover quotes, multibyte text, control and high bytes, an empty string and 5000
  // bytes.
  for (const std::string& value : values) {
    SCOPED_TRACE(value);
    // Bound as a parameter.
    db->Execute("insert into t(a) values (?)", {value});
    std::int64_t bound = db->LastInsertId();
    // Spliced as a literal through EscapeSQLText, as the debug memo shows statements.
    db->Execute(Database::Render("insert into t(a) values (?)", {value}));
    std::int64_t rendered = db->LastInsertId();
    EXPECT_EQ(db->Query("select a from t where id=?", {bound})[0].text("a"), value);
    EXPECT_EQ(db->Query("select a from t where id=?", {rendered})[0].text("a"), value);
    // Both the bound and the spliced copies compare equal to the value, so exactly two rows match.
    EXPECT_EQ(db->Query("select count(*) from t where a=?", {value})[0].text(0), "2");
  }
}

TEST_F(DatabaseTest, BindsAndReadsEveryKindOfValue) {
  // monostate binds NULL; -9000000000 needs more than 32 bits.
  db->Execute("insert into t(a, n, r) values (?, ?, ?)",
              {std::monostate{}, std::int64_t{-9000000000}, 12.3456});
  auto row = db->Query("select * from t")[0];
  EXPECT_TRUE(row.isNull("a"));
  EXPECT_EQ(row.text("A"), "");  // names are case-insensitive; NULL reads as ""
  EXPECT_EQ(row.integer("n"), -9000000000);
  EXPECT_DOUBLE_EQ(row.real("r"), 12.3456);
  // A real read as text comes back in its short form, 12.3456.
  EXPECT_EQ(row.text("r"), "12.3456");
  // An unknown column name throws rather than reading as empty.
  EXPECT_THROW(row.text("nope"), DbError);
}

TEST_F(DatabaseTest, StatementErrorsAreReadable) {
  // An empty message means only a non-empty text is required, as for the duplicate key.
  struct Case {
    const char* sql;
    DbParams params;
    const char* message;
  } cases[] = {
      {"select * from nope", {}, "no such table: nope"},
      {"select * from t where a=?", {}, "the statement takes 1 values, 0 given"},
      {"select 1; select 2", {}, "only one statement can run at a time"},
      {"insert into t(id) values (?)", {std::int64_t{1}}, ""},
  };
  // Row id 1 exists, so the last case fails on the primary key.
  db->Execute("insert into t(id) values (1)");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    try {
      db->Execute(c.sql, c.params);
      ADD_FAILURE() << "no error";
    } catch (const DbError& e) {
      EXPECT_EQ(e.kind(), DbError::Kind::Statement);
      EXPECT_NE(std::string(e.what()), "");
      if (*c.message) {
        EXPECT_EQ(std::string(e.what()), c.message);
      }
    }
  }
}

// The start-up warm-up reads through the same connection on a thread of its own. Errors of one
// thread's statements, at prepare and at step, must carry that statement's own text, never the
// other thread's (the text is the connection's, replaced by every failing call).
TEST_F(DatabaseTest, EachThreadReadsTheErrorOfItsOwnStatement) {
  // The test is only meaningful when the connection allows use from several threads at once.
  ASSERT_TRUE(db->Serialized());
  struct Failing {
    const char* sql;
    const char* message;
  };
  // Cycles through the statements, counting a round as wrong unless it throws with exactly the
  // expected text; a round that throws nothing also counts, and the last bad text is kept for the
  // failure message.
  auto hammer = [this](std::vector<Failing> statements, int rounds) {
    int wrong = 0;
    std::string example;
    for (int i = 0; i < rounds; ++i) {
      const Failing& f = statements[static_cast<std::size_t>(i) % statements.size()];
      try {
        DbCursor cursor = db->Cursor(f.sql);
        while (cursor.step()) {
        }
      } catch (const DbError& e) {
        // A matching error skips the ++wrong below.
        if (std::string(e.what()) == f.message) continue;
        example = std::string(f.sql) + " gave: " + e.what();
      }
      ++wrong;
    }
    return std::pair(wrong, example);
  };
  constexpr int kRounds = 20000;
  std::pair<int, std::string> other;
  std::thread warmUp([&] {
    // The missing table fails while preparing; the abs overflow fails while stepping, so both
    // paths are raced against the other thread.
    other = hammer({{"select * from missing_b", "no such table: missing_b"},
                    {"select abs(-9223372036854775807 - 1)", "integer overflow"}},
                   kRounds);
  });
  const auto own = hammer({{"select * from missing_a", "no such table: missing_a"},
                           {"select substring('x', 1, -1)",
                            "Invalid length parameter passed to the substring function."}},
                          kRounds);
  warmUp.join();
  EXPECT_EQ(own.first, 0) << own.second;
  EXPECT_EQ(other.first, 0) << other.second;
}

TEST_F(DatabaseTest, ExecuteCountsChangedRows) {
  for (int i = 0; i < 3; ++i) db->Execute("insert into t(n) select ?", {std::int64_t{i}});
  // Rows hold n = 0, 1 and 2; n>=1 matches two of them.
  EXPECT_EQ(db->Execute("update t set a='x' where n>=?", {std::int64_t{1}}), 2);
  // A select changes nothing, so it counts 0 even though it returns rows.
  EXPECT_EQ(db->Execute("select * from t"), 0);
  EXPECT_EQ(db->Execute("delete from t where n=99"), 0);
}

// A prepared statement runs again with new values, also after a run that failed or was given
// the wrong number of values, and its rows count as any statement's.
TEST_F(DatabaseTest, PreparedStatementRunsAgainAfterAFailure) {
  // The unique index makes a second n=1 fail in the engine rather than in binding.
  db->ExecuteScript("create unique index t_n on t(n)");
  DbPrepared insert = db->Prepared("insert into t(a,n) select ?,?");
  EXPECT_EQ(insert.Execute({std::string("O'Brien"), std::int64_t{1}}), 1);
  EXPECT_THROW(insert.Execute({std::string("dup"), std::int64_t{1}}), DbError);
  // One value for two placeholders is refused before the run.
  EXPECT_THROW(insert.Execute({std::string("short")}), DbError);
  EXPECT_EQ(insert.Execute({std::string("b"), std::int64_t{2}}), 1);
  std::vector<std::string> texts;
  for (const auto& row : db->Query("select a from t order by n")) texts.push_back(row.text(0));
  // Only the two successful runs left rows.
  EXPECT_EQ(texts, (std::vector<std::string>{"O'Brien", "b"}));
  EXPECT_THROW(db->Prepared("select 1; select 2"), DbError);
}

// A large write goes through a rollback journal and the WAL comes back after it, committed or
// not; while a statement is still reading the journal cannot be switched and the WAL stays.
TEST_F(DatabaseTest, DirectWritesSwitchTheJournalForOneTransactionOnly) {
  // Both helpers query the live connection, so they see the mode inside and after each
  // DirectWrites.
  auto mode = [&] { return db->Query("PRAGMA journal_mode")[0].text(0); };
  auto count = [&] { return db->Query("select count(*) from t")[0].text(0); };
  db->Execute("insert into t(a) values ('kept')");
  // 1 kept row plus 500 committed gives 501; the uncommitted round rolls back, and the count stays
  // 501.
  for (const bool commit : {true, false}) {
    {
      DirectWrites direct(*db);
      EXPECT_TRUE(direct.active());
      EXPECT_EQ(mode(), "delete");
      EXPECT_EQ(db->Query("PRAGMA synchronous")[0].text(0), "2");  // FULL
      Transaction transaction(*db);
      for (int i = 0; i < 500; ++i) db->Execute("insert into t(n) values (?)", {std::int64_t{i}});
      if (commit) transaction.Commit();
    }
    EXPECT_EQ(mode(), "wal");
    EXPECT_EQ(db->Query("PRAGMA synchronous")[0].text(0), "1");
    EXPECT_EQ(count(), "501") << "commit " << commit;
  }
  // A cursor that has stepped but not finished keeps a statement reading.
  DbCursor reading = db->Cursor("select id from t");
  ASSERT_TRUE(reading.step());
  DirectWrites refused(*db);
  // While it reads, DirectWrites reports inactive and the journal mode is left unchanged.
  EXPECT_FALSE(refused.active());
  EXPECT_EQ(mode(), "wal");
}

TEST_F(DatabaseTest, CursorRowsOutliveTheCursor) {
  for (int i = 0; i < 3; ++i) db->Execute("insert into t(n) values (?)", {std::int64_t{i}});
  std::vector<DbRow> kept;
  {
    // Descending order puts n=2 first and n=0 last.
    DbCursor cursor = db->Cursor("select n from t order by n desc");
    EXPECT_EQ(cursor.columns(), std::vector<std::string>{"n"});
    while (auto row = cursor.next()) kept.push_back(*row);
    // Once exhausted, next keeps returning empty.
    EXPECT_FALSE(cursor.next());
  }
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0].integer("N"), 2);
  EXPECT_EQ(kept[2].integer("n"), 0);
}

TEST_F(DatabaseTest, SteppingReadsEachValueInPlaceAsStored) {
  // Texts with a NUL and Chinese characters keep their bytes; numbers keep their kind.
  db->Execute("insert into t(a,n,r) values (?,?,?)",
              {std::string("收货\0人", 10), std::int64_t{-7}, 2.5});
  db->Execute("insert into t(a,n,r) values (?,?,?)", {std::string(), DbValue(), DbValue()});
  // Concatenating '' with n yields the text "-7", and NULL for the row whose n is NULL.
  DbCursor cursor = db->Cursor("select a, n, r, '' || n from t order by id");
  ASSERT_TRUE(cursor.step());
  // Texts come back as string_view holding the stored bytes.
  EXPECT_EQ(std::get<std::string_view>(cursor.ValueAt(0)), std::string_view("收货\0人", 10));
  EXPECT_EQ(std::get<std::int64_t>(cursor.ValueAt(1)), -7);
  EXPECT_EQ(std::get<double>(cursor.ValueAt(2)), 2.5);
  EXPECT_EQ(std::get<std::string_view>(cursor.ValueAt(3)), "-7");
  ASSERT_TRUE(cursor.step());
  EXPECT_EQ(std::get<std::string_view>(cursor.ValueAt(0)), "");  // empty text, not NULL
  EXPECT_TRUE(std::holds_alternative<std::monostate>(cursor.ValueAt(1)));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(cursor.ValueAt(3)));
  EXPECT_FALSE(cursor.step());
  EXPECT_FALSE(cursor.step());  // stays at the end
}

TEST_F(DatabaseTest, SteppingIntoAFailingRowThrows) {
  // Rows get n = 0, 1 and 2.
  for (int i = 0; i < 3; ++i) db->Execute("insert into t(n) values (?)", {std::int64_t{i}});
  // On the third row the value is the smallest integer, whose abs() overflows: the engine fails
  // on that row only.
  DbCursor cursor = db->Cursor("select n, abs(-9223372036854775806 - n) from t order by id");
  EXPECT_TRUE(cursor.step());
  EXPECT_TRUE(cursor.step());
  EXPECT_THROW(cursor.step(), DbError);
  // After the failure the cursor is finished and does not throw again.
  EXPECT_FALSE(cursor.step());
}

TEST_F(DatabaseTest, FindsTablesAndColumnsWhateverTheirCase) {
  EXPECT_TRUE(db->HasTable("T"));
  EXPECT_FALSE(db->HasTable("u"));
  EXPECT_TRUE(db->HasColumn("t", "A"));
  EXPECT_TRUE(db->HasColumn("T", "id"));
  EXPECT_FALSE(db->HasColumn("t", "session"));
  EXPECT_FALSE(db->HasColumn("u", "a"));
  EXPECT_FALSE(db->HasColumn("t\"; drop table t; --", "a"));
  EXPECT_TRUE(db->HasTable("t"));
}

// len skips trailing spaces but counts leading ones and counts characters, not bytes. For
// substring, positions before 1 use up length: ('abc', 0, 2) covers positions 0 and 1, so only 'a'
// is returned.
TEST_F(DatabaseTest, TsqlTextFunctions) {
  struct Case {
    const char* sql;
    const char* expected;  // nullptr: NULL
  } cases[] = {
      {"select len('abc  ')", "3"},
      {"select len('  ab')", "4"},
      {"select len('顺丰速运')", "4"},
      {"select len('')", "0"},
      {"select len(12345)", "5"},
      {"select len(null)", nullptr},
      {"select substring('顺丰速运', 2, 2)", "丰速"},
      {"select substring('86-13800138000', 4, len('86-13800138000') - 3)", "13800138000"},
      {"select substring('abc', 0, 2)", "a"},
      {"select substring('abc', -1, 10)", "abc"},
      {"select substring('abc', 3, 5)", "c"},
      {"select substring('abc', 5, 2)", ""},
      {"select substring('abc', -9223372036854775808, 9223372036854775807)", ""},
      {"select substring('abc', 2, 9223372036854775807)", "bc"},
      {"select substring('abc', 2, 0)", ""},
      {"select substring(null, 1, 2)", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    auto row = db->Query(c.sql)[0];
    if (c.expected) {
      EXPECT_EQ(row.text(0), c.expected);
    } else {
      // row[0] is the raw value, where monostate stands for NULL.
      EXPECT_TRUE(std::holds_alternative<std::monostate>(row[0]));
    }
  }
  // A negative length throws, unlike a start that is out of range.
  EXPECT_THROW(db->Query("select substring('abc', 1, -1)"), DbError);
}

TEST_F(DatabaseTest, GetDateIsTheLocalTimeAsStored) {
  // A second on each side allows for the whole-second text format.
  QDateTime before = QDateTime::currentDateTime().addSecs(-1);
  std::string now = db->Query("select getdate()")[0].text(0);
  QDateTime after = QDateTime::currentDateTime().addSecs(1);
  QDateTime read = QDateTime::fromString(QString::fromStdString(now), "yyyy-MM-dd HH:mm:ss");
  ASSERT_TRUE(read.isValid()) << now;
  EXPECT_LE(before, read);
  EXPECT_LE(read, after);
  // Stored date-times compare with it as the list statements do.
  db->Execute("insert into t(a) values ('2001-02-03 04:05:06')");
  EXPECT_EQ(
      db->Query("select count(*) from t where a between '2001-01-01 00:00:00' and getdate()")[0]
          .text(0),
      "1");
}

// Render replaces each ? outside quoted literals and identifiers. Strings are single-quoted with
// inner quotes doubled, NULL becomes null, and doubles use their short form, so 3.0 becomes 3 and
// 1e20 becomes 1e+20. After an unclosed quote the rest is left as is, and a ? beyond the given
// values stays a ?.
TEST(DatabaseRender, InlinesValuesOutsideLiterals) {
  struct Case {
    const char* sql;
    DbParams params;
    const char* expected;
  } cases[] = {
      {"select * from t where a=? and n=?",
       {std::string("O'Brien"), std::int64_t{-5}},
       "select * from t where a='O''Brien' and n=-5"},
      {"update t set r=?, a=? where id=?",
       {12.5, std::monostate{}, std::int64_t{7}},
       "update t set r=12.5, a=null where id=7"},
      {"values (?, ?, ?)", {0.1, 3.0, 1e20}, "values (0.1, 3, 1e+20)"},
      {"where a='?' and b=? and c='it''s ?'",
       {std::string("顺丰")},
       "where a='?' and b='顺丰' and c='it''s ?'"},
      {"where \"a?\"=?", {std::int64_t{1}}, "where \"a?\"=1"},
      {"where a='? and b=?", {std::int64_t{1}}, "where a='? and b=?"},
      {"where a=? and b=?", {std::string("")}, "where a='' and b=?"},
      {"select 1", {}, "select 1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Database::Render(c.sql, c.params), c.expected) << c.sql;
  }
}

}  // namespace
}  // namespace dovecart
