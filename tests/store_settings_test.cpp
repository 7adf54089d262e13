/*
 * Tests the settings store and the start-up upgrade of older database files. SettingsTest gives
 * each test a fresh database with the schema. It writes raw `_parameter` rows and checks how
 * GetParaValue and SetParaValue treat them. The UpgradeDatabase tests build a program folder with
 * WriteStore, so a key file and an older database sit where OpenDataStore looks. Then they check
 * the rows, columns, tables and indexes that opening adds. A second open checks that nothing is
 * added or rebuilt twice.
 */
#include <gtest/gtest.h>

#include "crypto/Keys.h"
#include "store/DataStore.h"
#include "store/Database.h"
#include "store/Schema.h"
#include "store/Settings.h"
#include "support/TestPaths.h"

namespace dovecart {
namespace {

using test::TempDir;

// Only the single quote changes. Double quotes, backslashes, LIKE wildcards, semicolons and
// comment dashes pass through unchanged, and UTF-8 text around a quote keeps its bytes.
TEST(EscapeSQLText, DoublesSingleQuotesOnly) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"", ""},
      {"abc", "abc"},
      {"'", "''"},
      {"''", "''''"},
      {"O'Brien", "O''Brien"},
      {"'edge'", "''edge''"},
      {"a\"b\\c%_;--", "a\"b\\c%_;--"},
      {"收货人'张三'", "收货人''张三''"},
  };
  // Streaming the input names the failing case in the test output.
  for (const Case& c : cases) EXPECT_EQ(EscapeSQLText(c.text), c.expected) << c.text;
}

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets its own temp folder, so files never carry over between tests. After
    // CreateSchema the `_parameter` table has no rows, as the row count in
    // SetStoresIntoExistingRowsOnly shows.
    db = Database::Create((dir.path() / "s.db").string(), "settings test password");
    CreateSchema(*db);
  }
  // Inserts a raw row of any DbValue type, NULL and integers included. Get can then be checked on
  // values that SetParaValue would never write.
  void Store(int key, const DbValue& value) {
    db->Execute("insert into _parameter(NM,ParaValue) values (?,?)", {std::int64_t{key}, value});
  }
  TempDir dir;
  std::unique_ptr<Database> db;
};

// Blanks and control bytes are cut from both ends only. For example, "\t\r\n30\x01\x1f" gives
// "30", while the inner space in "a b" stays. NULL gives "", and the integer 5 reads back as the
// text "5".
TEST_F(SettingsTest, GetTrimsBlanksAndControlCharacters) {
  struct Case {
    DbValue stored;
    const char* expected;
  } cases[] = {
      {std::string(" 7 "), "7"},   {std::string("\t\r\n30\x01\x1f"), "30"},
      {std::string("a b"), "a b"}, {std::string(" 顺丰速运 "), "顺丰速运"},
      {std::string("   "), ""},    {std::string(""), ""},
      {std::monostate{}, ""},      {std::int64_t{5}, "5"},
  };
  // Keys start at 1001 and each case gets its own row, so an earlier case's value never answers
  // for a later one.
  int key = 1000;
  for (const Case& c : cases) {
    Store(++key, c.stored);
    EXPECT_EQ(GetParaValue(*db, key), c.expected) << "key " << key;
  }
  // A missing key reads as an empty string rather than an error.
  EXPECT_EQ(GetParaValue(*db, 999), "");  // no row
}

TEST_F(SettingsTest, SetStoresIntoExistingRowsOnly) {
  Store(40, std::string("30"));
  // The quote inside "it's 14" comes back intact, so the value reaches SQL without breaking the
  // statement.
  SetParaValue(*db, 40, "it's 14");
  EXPECT_EQ(GetParaValue(*db, 40), "it's 14");
  SetParaValue(*db, 41, "7");  // no row: nothing stored, no error
  EXPECT_EQ(GetParaValue(*db, 41), "");
  // One row in total shows that setting key 41 inserted nothing.
  EXPECT_EQ(db->Query("select count(*) from _parameter")[0].text(0), "1");
}

// ---- start-up checks on files written by older versions ----

constexpr const char* kParametersWithout90 =
    "create table _parameter (NM INTEGER, ParaValue TEXT);"
    "insert into _parameter values (0,'0'),(10,''),(20,''),(30,'1'),(40,'30'),(50,'7');";
// Accounts with none of session, refresh_token or appkey, so the upgrade must add all three.
constexpr const char* kOldAccounts =
    "create table _Account (uniqid INTEGER PRIMARY KEY AUTOINCREMENT, ntype INTEGER,"
    " UserName TEXT, Password TEXT, remark TEXT);"
    "insert into _Account(ntype,UserName) values (0,'买家一号');";
// Has session but not the other two. The account upgrade goes by session alone and leaves this
// table as it is.
constexpr const char* kAccountsWithSessionOnly =
    "create table _Account (uniqid INTEGER PRIMARY KEY AUTOINCREMENT, ntype INTEGER,"
    " UserName TEXT, Password TEXT, remark TEXT, session NVARCHAR(254) NOT NULL DEFAULT '');";
// No identcode column. The two existing rows show what value the added column gives old rows.
constexpr const char* kOldSoldOrders =
    "create table TB_Order_Object (uniqid INTEGER PRIMARY KEY AUTOINCREMENT, bizOrderId TEXT);"
    "insert into TB_Order_Object(bizOrderId) values ('1001'),('1002');";

// A program folder holding a database made by `script` and a key file that opens it.
void WriteStore(const std::filesystem::path& folder, const std::string& script) {
  // The TBData folder must exist before Database::Create makes the file there.
  std::filesystem::create_directories(folder / "TBData");
  std::string password = GenerateDbPassword();
  // The key file holds material made from the password, and OpenDataStore opens the database with
  // it. It is written before the database exists.
  WriteKeyFile(KeyFilePath(folder.string()), GenerateKeyMaterial(password));
  auto db = Database::Create(DatabasePath(folder.string()), password);
  db->ExecuteScript(script);
}

TEST(UpgradeDatabase, OldFileGetsKey90AndEveryColumn) {
  TempDir dir;
  WriteStore(dir.path(), std::string(kParametersWithout90) + kOldAccounts + kOldSoldOrders);
  DataStore store = OpenDataStore(dir.str());
  Database& db = *store.db;
  // Opening adds key 90 with "1" when the file lacks it.
  EXPECT_EQ(GetParaValue(db, para::kBoughtSideShown), "1");
  // The window layout's rows, so that what the user drags can be stored.
  EXPECT_EQ(GetParaValue(db, KeyOf(Setting::DebugMemoHeight)), "51");
  // The overview's promised ship time, so that a change in its window is kept.
  EXPECT_EQ(GetParaValue(db, KeyOf(Setting::PromiseHours)), "48");
  // Exactly one row per column-layout setting, whatever the old file held.
  for (Setting s : {Setting::BoughtColumns, Setting::SoldColumns}) {
    EXPECT_EQ(
        db.Query("select count(*) from _parameter where NM=?", {std::int64_t{KeyOf(s)}})[0].text(0),
        "1");
  }
  for (const char* column : {"session", "refresh_token", "appkey"}) {
    EXPECT_TRUE(db.HasColumn("_Account", column)) << column;
  }
  // Added columns read as '' on rows that existed before the upgrade.
  EXPECT_EQ(db.Query("select count(*) from _Account where session='' and refresh_token=''"
                     " and appkey='' and UserName='买家一号'")[0]
                .text(0),
            "1");
  ASSERT_TRUE(db.HasColumn("TB_Order_Object", "identcode"));
  EXPECT_EQ(db.Query("select count(*) from TB_Order_Object where identcode=''")[0].text(0), "2");
  EXPECT_TRUE(db.HasTable("TB_Ship_Journal"));
  // The first connection is closed before the second open reads the same file.
  store.db.reset();

  // A second start finds nothing to do.
  DataStore again = OpenDataStore(dir.str());
  // Keys 90 and 91 still have one row each after a second open: the upgrade inserts no duplicate.
  EXPECT_EQ(again.db->Query("select count(*) from _parameter where NM=90")[0].text(0), "1");
  EXPECT_EQ(again.db->Query("select count(*) from _parameter where NM=91")[0].text(0), "1");
}

TEST(UpgradeDatabase, StoredZeroUnderKey90Stays) {
  TempDir dir;
  WriteStore(dir.path(), std::string(kParametersWithout90) +
                             "insert into _parameter values (90,'0');" + kOldAccounts +
                             kOldSoldOrders);
  DataStore store = OpenDataStore(dir.str());
  // A stored "0" is kept; the upgrade only fills a missing key.
  EXPECT_EQ(GetParaValue(*store.db, para::kBoughtSideShown), "0");
}

TEST(UpgradeDatabase, AccountsWithSessionAreLeftAsTheyAre) {
  TempDir dir;
  WriteStore(dir.path(),
             std::string(kParametersWithout90) + kAccountsWithSessionOnly + kOldSoldOrders);
  DataStore store = OpenDataStore(dir.str());
  EXPECT_TRUE(store.db->HasColumn("_Account", "session"));
  // Because session already exists, refresh_token and appkey are never added.
  EXPECT_FALSE(store.db->HasColumn("_Account", "refresh_token"));
  EXPECT_FALSE(store.db->HasColumn("_Account", "appkey"));
  EXPECT_TRUE(store.db->HasColumn("TB_Order_Object", "identcode"));
}

TEST(UpgradeDatabase, AFailureHalfWayThroughTheAccountColumnsAddsNone) {
  // A file with refresh_token but no session: the second addition fails, and the first must not
  // stay behind (a later start would then find `session` and never add the others).
  TempDir dir;
  // No key file is needed here: UpgradeDatabase runs directly on an open connection.
  auto db = Database::Create((dir.path() / "half.db").string(), "pw");
  db->ExecuteScript(std::string(kParametersWithout90) +
                    "create table _Account (uniqid INTEGER PRIMARY KEY AUTOINCREMENT,"
                    " UserName TEXT, refresh_token TEXT);" +
                    kOldSoldOrders);
  // Adding session fails because this table has no session yet but already has refresh_token.
  EXPECT_THROW(UpgradeDatabase(*db), DbError);
  EXPECT_FALSE(db->HasColumn("_Account", "session"));
  EXPECT_FALSE(db->HasColumn("_Account", "appkey"));
  // The connection is left outside any transaction.
  db->ExecuteScript("begin; commit;");
}

// The index columns of a stored index, in order.
std::string IndexColumns(Database& db, const std::string& index) {
  std::string columns;
  for (const DbRow& row : db.Query("PRAGMA index_info(" + index + ")")) {
    columns += (columns.empty() ? "" : ",") + row.text("name");
  }
  return columns;
}

TEST(UpgradeDatabase, OldIndexesAreRebuiltWithTheLinkedValuesOrDroppedOnce) {
  TempDir dir;
  // The order tables of an older delivered file, with the one-column indexes it had.
  const std::string columns =
      "(uniqid INTEGER PRIMARY KEY AUTOINCREMENT, doctype INTEGER, nick TEXT, trade_status "
      "INTEGER, bizOrderId TEXT, bizOrderId_fk TEXT, dealtime TEXT, real_price REAL, post_fee "
      "REAL, consign_time TEXT, logistics_type TEXT, logistics_company TEXT, logistics_id TEXT, "
      "addr TEXT, seller_nick TEXT, receiver_name TEXT, receiver_mobile TEXT, receiver_phone TEXT)";
  // The second source row has a NULL bizOrderId_fk, so the rebuilt indexes must still hold rows
  // with NULL in a linked column.
  WriteStore(dir.path(),
             std::string(kParametersWithout90) + kOldAccounts + "create table TB_Order_Source" +
                 columns + "; create table TB_Order_Object" + columns +
                 ";"
                 "CREATE INDEX IX_TB_Order_Source_addr ON TB_Order_Source(addr);"
                 "CREATE INDEX IX_TB_Order_Source_bizOrderId_fk ON TB_Order_Source(bizOrderId_fk);"
                 "CREATE INDEX IX_TB_Order_Source_receiver ON TB_Order_Source(receiver_name, "
                 "receiver_mobile);"
                 "CREATE INDEX IX_TB_Order_Source_nick ON TB_Order_Source(nick);"
                 "CREATE INDEX IX_TB_Order_Object_addr ON TB_Order_Object(addr);"
                 "CREATE INDEX IX_TB_Order_Object_receiver ON TB_Order_Object(receiver_name, "
                 "receiver_mobile);"
                 "CREATE INDEX IX_TB_Order_Object_seller_nick ON TB_Order_Object(seller_nick);"
                 "insert into TB_Order_Source(nick,addr,bizOrderId_fk,logistics_id) values "
                 "('买家','杭州','3001','SF1'),('买家','南京',NULL,'SF2');");
  // Each single-column index gains the bizOrderId_fk and logistics columns, or dealtime. For
  // example, nick becomes "nick,dealtime". An empty entry means the index is dropped.
  struct Expected {
    const char* index;
    const char* columns;
  } const expected[] = {
      {"IX_TB_Order_Source_addr",
       "addr,bizOrderId_fk,logistics_type,logistics_company,logistics_id"},
      {"IX_TB_Order_Source_bizOrderId_fk",
       "bizOrderId_fk,logistics_type,logistics_company,logistics_id"},
      {"IX_TB_Order_Source_receiver",
       "receiver_name,receiver_mobile,receiver_phone,bizOrderId_fk,logistics_type,"
       "logistics_company,logistics_id"},
      {"IX_TB_Order_Source_nick", "nick,dealtime"},
      {"IX_TB_Order_Object_addr", ""},  // no statement searches the sold table by these
      {"IX_TB_Order_Object_receiver", ""},
      {"IX_TB_Order_Object_seller_nick", "seller_nick,dealtime"},
  };
  std::string schemaVersion;
  {
    DataStore store = OpenDataStore(dir.str());
    Database& db = *store.db;
    for (const Expected& e : expected) EXPECT_EQ(IndexColumns(db, e.index), e.columns) << e.index;
    // The rows are all there and the rebuilt index finds them.
    EXPECT_EQ(db.Query("select logistics_id from TB_Order_Source indexed by "
                       "IX_TB_Order_Source_addr where addr='杭州'")[0]
                  .text(std::size_t{0}),
              "SF1");
    EXPECT_EQ(db.Query("select count(*) from TB_Order_Source")[0].text(std::size_t{0}), "2");
    // schema_version grows with every schema change. An equal value after the second open shows no
    // index was dropped or created.
    schemaVersion = db.Query("pragma schema_version")[0].text(std::size_t{0});
  }
  // A second start finds every index in its present form and rebuilds none.
  DataStore again = OpenDataStore(dir.str());
  EXPECT_EQ(again.db->Query("pragma schema_version")[0].text(std::size_t{0}), schemaVersion);
}

}  // namespace
}  // namespace dovecart
