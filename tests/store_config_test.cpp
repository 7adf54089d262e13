/*
 * Checks the typed settings kept in the _parameter table, one row per key with its text in
 * ParaValue. Each test starts from a fresh encrypted database that is first filled with the
 * delivered rows and then upgraded. Store writes raw text or NULL into a row, so the typed readers
 * can be checked against any stored content. Reads fall back to the setting's default where text
 * is no whole number or a row is absent, RequireInt throws instead, and typed writes only update
 * rows that already exist.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "common/Encode64.h"
#include "common/Text.h"
#include "store/Config.h"
#include "store/Database.h"
#include "store/Schema.h"
#include "store/Settings.h"
#include "support/TestPaths.h"

namespace dovecart {
namespace {

using test::TempDir;

// A database with the schema and the rows a delivered database starts with (key 90 included).
class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db = Database::Create((dir.path() / "c.db").string(), "config test password");
    FillNewDatabase(*db, DemoApiCredentials());
    UpgradeDatabase(*db);
  }
  void Store(Setting s, const DbValue& value) {
    // This is an update only, so a deleted row stays absent.
    db->Execute("update _parameter set ParaValue=? where NM=?", {value, std::int64_t{KeyOf(s)}});
  }
  TempDir dir;
  std::unique_ptr<Database> db;
};

TEST_F(ConfigTest, IntegersReadTheDefaultForAnyTextThatIsNoWholeNumber) {
  struct Case {
    DbValue stored;
    int expected;  // of key 40, whose default is 30
  } cases[] = {
      {std::string(" 14 "), 14},   {std::string("-3"), -3},  {std::string("+5"), 5},
      {std::string("0"), 0},       {std::string("abc"), 30}, {std::string(""), 30},
      {std::string("7 days"), 30}, {std::string("1.5"), 30}, {std::string("99999999999"), 30},
      {std::monostate{}, 30},
  };
  // Surrounding spaces and a leading sign are accepted. Empty text, trailing words, a fraction, a
  // value beyond int range and NULL all give the default 30.
  for (const Case& c : cases) {
    Store(Setting::BoughtDays, c.stored);
    EXPECT_EQ(GetInt(*db, Setting::BoughtDays), c.expected)
        << "stored '" << GetParaValue(*db, KeyOf(Setting::BoughtDays)) << "'";
  }
  // With the row of key 50 gone, SoldDays reads its default of 7.
  db->Execute("delete from _parameter where NM=50");
  EXPECT_EQ(GetInt(*db, Setting::SoldDays), 7);  // no row at all
}

TEST_F(ConfigTest, RequireIntRaisesTheConversionErrorTheWindowShows) {
  Store(Setting::LinkMode, std::string(" 3 "));
  EXPECT_EQ(RequireInt(*db, Setting::LinkMode), 3);
  Store(Setting::LinkMode, std::string("abc"));
  // The message quotes the stored text. A missing row throws the same type.
  try {
    RequireInt(*db, Setting::LinkMode);
    FAIL() << "no error";
  } catch (const ConvertError& e) {
    EXPECT_STREQ(e.what(), "'abc' is not a valid integer value");
  }
  db->Execute("delete from _parameter where NM=0");
  EXPECT_THROW(RequireInt(*db, Setting::LinkMode), ConvertError);
}

TEST_F(ConfigTest, FlagIsOffOnlyForAStoredZero) {
  // Only text that trims to exactly 0 is off; empty text, 00 and other words count as on.
  const std::map<std::string, bool> cases = {{"0", false}, {" 0 ", false}, {"1", true},
                                             {"", true},   {"00", true},   {"no", true}};
  for (const auto& [stored, on] : cases) {
    Store(Setting::IgnoreErrors, stored);
    EXPECT_EQ(GetFlag(*db, Setting::IgnoreErrors), on) << "'" << stored << "'";
  }
  // SetFlag stores the text 0 or 1.
  SetFlag(*db, Setting::IgnoreErrors, false);
  EXPECT_EQ(GetParaValue(*db, KeyOf(Setting::IgnoreErrors)), "0");
  SetFlag(*db, Setting::IgnoreErrors, true);
  EXPECT_EQ(GetParaValue(*db, KeyOf(Setting::IgnoreErrors)), "1");
}

TEST_F(ConfigTest, WritesGoThroughTheTypeAndNeverCreateARow) {
  SetInt(*db, Setting::SoldDays, 21);
  EXPECT_EQ(GetParaValue(*db, KeyOf(Setting::SoldDays)), "21");
  // Non-ASCII text and an apostrophe round-trip unchanged.
  SetText(*db, Setting::LastBuyer, "鹿鸣小铺:小美's");
  EXPECT_EQ(GetText(*db, Setting::LastBuyer), "鹿鸣小铺:小美's");
  // The tips base is kept encoded twice and read in the clear.
  SetText(*db, Setting::TipsBase, "http://127.0.0.1:8081/tips/");
  EXPECT_EQ(GetParaValue(*db, KeyOf(Setting::TipsBase)),
            Encode64(Encode64("http://127.0.0.1:8081/tips/")));
  EXPECT_EQ(GetText(*db, Setting::TipsBase), "http://127.0.0.1:8081/tips/");

  // With row 10 removed, SetText on LastBuyer inserts nothing and the read gives empty text.
  db->Execute("delete from _parameter where NM=10");
  SetText(*db, Setting::LastBuyer, "x");
  EXPECT_EQ(GetText(*db, Setting::LastBuyer), "");
  EXPECT_TRUE(db->Query("select * from _parameter where NM=10").empty());
}

TEST_F(ConfigTest, NewDatabaseHoldsEveryDefaultAndTheCredentialsGiven) {
  const ApiCredentials demo = DemoApiCredentials();
  for (const SettingInfo& info : AllSettings()) {
    const std::string stored = GetParaValue(*db, KeyOf(info.key));
    // Each default is stored as given, except that pair A's key and pair B's secret come from the
    // given credentials, the tips base is stored encoded twice, and pair A's secret and pair B's
    // key need only be non-empty.
    switch (info.key) {
      case Setting::AppKeyA:
        EXPECT_EQ(stored, demo.appKeyA);
        break;
      case Setting::AppSecretB:
        EXPECT_EQ(stored, demo.appSecretB);
        break;
      case Setting::TipsBase:
        EXPECT_EQ(stored, Encode64(Encode64(info.defaultValue)));
        EXPECT_EQ(GetText(*db, info.key), info.defaultValue);
        break;
      case Setting::AppSecretA:
      case Setting::AppKeyB:
        EXPECT_FALSE(stored.empty());
        break;
      default:
        EXPECT_EQ(stored, info.defaultValue) << "key " << KeyOf(info.key);
    }
  }
  // Every number default is a whole number, so a bad stored text always has one to fall back to.
  for (const SettingInfo& info : AllSettings()) {
    if (info.type == SettingType::Integer) {
      EXPECT_NO_THROW(StrToInt(info.defaultValue)) << "key " << KeyOf(info.key);
    }
  }
}

}  // namespace
}  // namespace dovecart
