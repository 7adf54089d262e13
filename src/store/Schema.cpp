#include "store/Schema.h"

#include "common/Encode64.h"
#include "store/Config.h"
#include "store/Database.h"

namespace dovecart {

namespace {

// The columns both order tables share. Date-times are text "yyyy-mm-dd hh:nn:ss" so that
// `between` on such texts compares them as times; money is REAL.
constexpr const char* kOrderColumns =
    "  uniqid INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "  doctype INTEGER,\n"
    "  nick TEXT,\n"
    "  trade_status INTEGER,\n"
    "  bizOrderId TEXT,\n"
    "  bizOrderId_fk TEXT,\n"
    "  dealtime TEXT,\n"
    "  real_price REAL,\n"
    "  post_fee REAL,\n"
    "  consign_time TEXT,\n"
    "  logistics_type TEXT,\n"
    "  logistics_company TEXT,\n"
    "  logistics_id TEXT,\n"
    "  addr TEXT,\n"
    "  seller_nick TEXT,\n"
    "  receiver_name TEXT,\n"
    "  receiver_mobile TEXT,\n"
    "  receiver_phone TEXT";

std::string OrderIndexes(const std::string& table, const char* filterColumn) {
  std::string s;
  auto index = [&](const std::string& suffix, const std::string& columns) {
    s += "CREATE INDEX IX_" + table + "_" + suffix + " ON " + table + "(" + columns + ");\n";
  };
  index("bizOrderId", "bizOrderId");
  index("bizOrderId_fk", "bizOrderId_fk");
  index("addr", "addr");
  index("receiver", "receiver_name, receiver_mobile");
  index(filterColumn, filterColumn);
  return s;
}

// Every shipping attempt, both ways: written "attempting" before the order goes out and completed
// with its outcome, so a run stopped half-way leaves a row that points at the order to check.
constexpr const char* kShipJournal =
    "CREATE TABLE TB_Ship_Journal (\n"
    "  uniqid INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "  ship_time TEXT NOT NULL,\n"
    "  finish_time TEXT,\n"
    "  way TEXT NOT NULL,\n"
    "  seller_nick TEXT,\n"
    "  bizOrderId TEXT NOT NULL,\n"
    "  logistics_type TEXT,\n"
    "  logistics_company TEXT,\n"
    "  company_code TEXT,\n"
    "  logistics_id TEXT,\n"
    "  identcode TEXT,\n"
    "  outcome TEXT NOT NULL,\n"
    "  message TEXT\n"
    ");\n"
    "CREATE INDEX IX_TB_Ship_Journal_bizOrderId ON TB_Ship_Journal(bizOrderId, outcome);\n"
    "CREATE INDEX IX_TB_Ship_Journal_outcome ON TB_Ship_Journal(outcome);\n"
    "CREATE INDEX IX_TB_Ship_Journal_ship_time ON TB_Ship_Journal(ship_time);\n";

}  // namespace

void CreateSchema(Database& db) {
  std::string script =
      "CREATE TABLE _parameter (\n"
      "  NM INTEGER PRIMARY KEY,\n"
      "  ParaValue TEXT\n"
      ");\n"
      "CREATE TABLE _Account (\n"
      "  uniqid INTEGER PRIMARY KEY AUTOINCREMENT,\n"
      "  ntype INTEGER,\n"
      "  UserName TEXT,\n"
      "  Password TEXT,\n"
      "  remark TEXT,\n"
      "  session NVARCHAR(254) NOT NULL DEFAULT '',\n"
      "  refresh_token NVARCHAR(254) NOT NULL DEFAULT '',\n"
      "  appkey NVARCHAR(24) NOT NULL DEFAULT ''\n"
      ");\n"
      "CREATE TABLE TB_Order_Source (\n" +
      std::string(kOrderColumns) +
      "\n);\n"
      "CREATE TABLE TB_Order_Object (\n" +
      std::string(kOrderColumns) +
      ",\n  identcode NVARCHAR(256) NOT NULL DEFAULT ''\n"
      ");\n"
      "CREATE TABLE TB_Logistics (\n"
      "  Company_ID TEXT,\n"
      "  Company_Name TEXT,\n"
      "  ButtonID TEXT\n"
      ");\n"
      "CREATE INDEX IX_TB_Logistics_Company_Name ON TB_Logistics(Company_Name);\n" +
      OrderIndexes("TB_Order_Source", "nick") + OrderIndexes("TB_Order_Object", "seller_nick") +
      kShipJournal;
  db.ExecuteScript(script);
}

ApiCredentials DemoApiCredentials() {
  return {"21000001", "8f3c2a9d6b1e4f70a5c8d2e9b4f61a37", "21000002",
          "c41e7b9a0d5f2e8c6a3b1d9f7e0c5a24"};
}

std::vector<std::pair<int, std::string>> DefaultSettings() {
  return DefaultSettings(ApiCredentials{});
}

std::vector<std::pair<int, std::string>> DefaultSettings(const ApiCredentials& credentials) {
  std::vector<std::pair<int, std::string>> rows;
  for (const SettingInfo& info : AllSettings()) {
    // The key-90 row is the start-up's to insert, so that an old file gets it too.
    if (info.key == Setting::BoughtSideShown) continue;
    std::string value(info.defaultValue);
    switch (info.key) {
      case Setting::AppKeyA:
        value = credentials.appKeyA;
        break;
      case Setting::AppSecretA:
        value = credentials.appSecretA;
        break;
      case Setting::AppKeyB:
        value = credentials.appKeyB;
        break;
      case Setting::AppSecretB:
        value = credentials.appSecretB;
        break;
      default:
        break;
    }
    if (info.type == SettingType::Encoded) value = Encode64(Encode64(value));
    rows.emplace_back(KeyOf(info.key), std::move(value));
  }
  return rows;
}

std::vector<CourierRow> DefaultCouriers() {
  // The consign page shows the big networks as buttons of their own; the rest are picked from
  // its drop-down list of other couriers.
  return {
      {"SF", "顺丰速运", "SF"},
      {"ZTO", "中通快递", "ZTO"},
      {"YTO", "圆通速递", "YTO"},
      {"STO", "申通快递", "STO"},
      {"YUNDA", "韵达快递", "YUNDA"},
      {"POSTB", "邮政快递包裹", "POSTB"},
      {"EMS", "EMS", "EMS"},
      {"HTKY", "百世快递", "HTKY"},
      {"TTKDEX", "天天快递", "TTKDEX"},
      {"ZJS", "宅急送", "ZJS"},
      {"JTSD", "极兔速递", "JTSD"},
      {"JD", "京东物流", "OTHER"},
      {"DBL", "德邦快递", "OTHER"},
      {"UC", "优速快递", "OTHER"},
      {"FWX", "丰网速运", "OTHER"},
      {"ZYKD", "众邮快递", "OTHER"},
      {"ANE", "安能物流", "OTHER"},
      {"KYE", "跨越速运", "OTHER"},
      {"ZTOKY", "中通快运", "OTHER"},
      {"SXJD", "顺心捷达", "OTHER"},
  };
}

void FillNewDatabase(Database& db, const ApiCredentials& credentials) {
  db.ExecuteScript("begin");
  CreateSchema(db);
  for (const auto& [key, value] : DefaultSettings(credentials)) {
    db.Execute("insert into _parameter(NM,ParaValue) select ?,?", {std::int64_t{key}, value});
  }
  for (const CourierRow& c : DefaultCouriers()) {
    db.Execute("insert into TB_Logistics(Company_ID,Company_Name,ButtonID) select ?,?,?",
               {c.companyId, c.companyName, c.buttonId});
  }
  db.ExecuteScript("commit");
}

void UpgradeDatabase(Database& db) {
  if (db.Query("select * from _parameter where NM=90").empty()) {
    db.Execute(
        "Insert Into _parameter(NM,ParaValue)\n"
        "select 90,'1'");
  }
  // Only `session` tells whether the account columns were added: they came in together, so they
  // are added in one transaction (SQLite's DDL is transactional) and a stop half-way adds none.
  if (!db.HasColumn("_Account", "session")) {
    Transaction transaction(db);
    db.Execute(
        "alter Table _Account\n"
        "add session nvarchar(254) not null default ''");
    db.Execute(
        "alter Table _Account\n"
        "add refresh_token nvarchar(254) not null default ''");
    db.Execute(
        "alter Table _Account\n"
        "add appkey nvarchar(24) not null default ''");
    transaction.Commit();
  }
  if (!db.HasColumn("TB_Order_Object", "identcode")) {
    db.Execute(
        "alter Table TB_Order_Object\n"
        "add column identcode nvarchar(256) not null default ''");
  }
  if (!db.HasTable("TB_Ship_Journal")) {
    Transaction transaction(db);
    db.ExecuteScript(kShipJournal);
    transaction.Commit();
  }
}

}  // namespace dovecart
