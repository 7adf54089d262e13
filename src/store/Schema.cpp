#include "store/Schema.h"

#include <map>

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

struct IndexDefinition {
  std::string name;
  std::string sql;  // as the engine keeps it in sqlite_master
};

// The order tables' indexes. The bought table's link indexes carry the four values a linked
// sold row takes from its bought order, so the sold list's join reads them from the index alone
// instead of visiting the bought row; the account indexes carry the deal time, so a list comes in
// its order (newest first) without a sort, and only the rows of its date range are read.
std::vector<IndexDefinition> OrderIndexes() {
  constexpr const char* kLinked = "bizOrderId_fk, logistics_type, logistics_company, logistics_id";
  std::vector<IndexDefinition> all;
  auto index = [&](const std::string& table, const std::string& suffix,
                   const std::string& columns) {
    const std::string name = "IX_" + table + "_" + suffix;
    all.push_back({name, "CREATE INDEX " + name + " ON " + table + "(" + columns + ")"});
  };
  const std::string bought = "TB_Order_Source";
  index(bought, "bizOrderId", "bizOrderId");
  index(bought, "bizOrderId_fk", kLinked);
  index(bought, "addr", std::string("addr, ") + kLinked);
  index(bought, "receiver",
        std::string("receiver_name, receiver_mobile, receiver_phone, ") + kLinked);
  index(bought, "nick", "nick, dealtime");
  // The sold table is only searched by order number and by account: the link joins start from it
  // and look up the bought table. Every further index would only cost each insert (an import of
  // 100,000 lines spent two thirds of its time on the three the sold table once had).
  const std::string sold = "TB_Order_Object";
  index(sold, "bizOrderId", "bizOrderId");
  index(sold, "seller_nick", "seller_nick, dealtime");
  return all;
}

// Indexes of older files that no statement uses any more.
const char* const kRetiredIndexes[] = {"IX_TB_Order_Object_bizOrderId_fk",
                                       "IX_TB_Order_Object_addr", "IX_TB_Order_Object_receiver"};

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
    "  message TEXT,\n"
    "  settled_by TEXT NOT NULL DEFAULT ''\n"
    ");\n"
    "CREATE INDEX IX_TB_Ship_Journal_bizOrderId ON TB_Ship_Journal(bizOrderId, outcome);\n"
    "CREATE INDEX IX_TB_Ship_Journal_outcome ON TB_Ship_Journal(outcome);\n"
    "CREATE INDEX IX_TB_Ship_Journal_ship_time ON TB_Ship_Journal(ship_time);\n";

// The forms of each courier's tracking numbers, by its Company_ID: a table of its own, so that
// the courier import, which replaces the courier rows, keeps them.
constexpr const char* kTrackingForms =
    "CREATE TABLE TB_Logistics_Form (\n"
    "  Company_ID TEXT PRIMARY KEY,\n"
    "  Forms TEXT NOT NULL DEFAULT ''\n"
    ");\n";

void InsertDefaultTrackingForms(Database& db) {
  for (const auto& [id, forms] : DefaultTrackingForms()) {
    db.Execute("insert or ignore into TB_Logistics_Form(Company_ID,Forms) select ?,?", {id, forms});
  }
}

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
      "CREATE INDEX IX_TB_Logistics_Company_Name ON TB_Logistics(Company_Name);\n";
  for (const IndexDefinition& index : OrderIndexes()) script += index.sql + ";\n";
  script += kShipJournal;
  script += kTrackingForms;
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

std::vector<std::pair<std::string, std::string>> DefaultTrackingForms() {
  // What the couriers' own numbers look like; couriers whose numbers have no settled shape are
  // left without a form (not checked) until the user gives them one.
  return {
      {"SF", "SF#13|#12"},             // SF1234567890123, older 12 digits
      {"ZTO", "7#11|7#13"},            // 12 or 14 digits from 7
      {"YTO", "YT#13"},                // YT and 13 digits
      {"STO", "#12|77#13"},            // 12 digits, or 15 from 77
      {"YUNDA", "#13"},                // 13 digits
      {"POSTB", "9#12|@2#8*CN"},       // 13 digits from 9; the postal S10 form
      {"EMS", "1#12|5#12|E@#8*@2"},    // 13 digits; the S10 form with its check digit
      {"JTSD", "JT#13"},               // JT and 13 digits
      {"JD", "JD#13|JDV@#11|JDX#12"},  // JD, JDVA.., JDX
      {"DBL", "DPK#12|#10"},           // DPK and 12 digits, older 10 digits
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
  InsertDefaultTrackingForms(db);
  db.ExecuteScript("commit");
}

void UpgradeDatabase(Database& db) {
  if (db.Query("select * from _parameter where NM=90").empty()) {
    db.Execute(
        "Insert Into _parameter(NM,ParaValue)\n"
        "select 90,'1'");
  }
  // The rows of the window layout and the overview came later; a file without them gets them as
  // a new one has.
  for (Setting layout : {Setting::DebugMemoHeight, Setting::BoughtColumns, Setting::SoldColumns,
                         Setting::PromiseHours}) {
    const std::int64_t key = KeyOf(layout);
    if (db.Query("select * from _parameter where NM=?", {key}).empty()) {
      db.Execute("insert into _parameter(NM,ParaValue) select ?,?",
                 {key, std::string(InfoOf(layout).defaultValue)});
    }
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
  // How an interrupted attempt was settled came later than the journal.
  if (!db.HasColumn("TB_Ship_Journal", "settled_by")) {
    db.Execute("alter table TB_Ship_Journal add column settled_by TEXT not null default ''");
  }
  // An older file gets the forms table with the forms of the couriers we deliver; the couriers
  // its table holds under other codes stay without a form.
  if (!db.HasTable("TB_Logistics_Form")) {
    Transaction transaction(db);
    db.ExecuteScript(kTrackingForms);
    InsertDefaultTrackingForms(db);
    transaction.Commit();
  }
  // An index found in an older form (fewer columns) is rebuilt in its present one, and one no
  // statement uses any more is dropped, all in one go.
  std::map<std::string, std::string> present;
  for (const DbRow& row : db.Query("select name, sql from sqlite_master where type='index'")) {
    present[row.text(std::size_t{0})] = row.text(std::size_t{1});
  }
  std::vector<const IndexDefinition*> stale;
  const std::vector<IndexDefinition> wanted = OrderIndexes();
  for (const IndexDefinition& index : wanted) {
    const auto found = present.find(index.name);
    if (found != present.end() && found->second != index.sql) stale.push_back(&index);
  }
  std::vector<std::string> retired;
  for (const char* name : kRetiredIndexes) {
    if (present.contains(name)) retired.emplace_back(name);
  }
  if (!stale.empty() || !retired.empty()) {
    Transaction transaction(db);
    for (const IndexDefinition* index : stale) {
      db.Execute("DROP INDEX IF EXISTS " + index->name);
      db.Execute(index->sql);
    }
    for (const std::string& name : retired) db.Execute("DROP INDEX IF EXISTS " + name);
    transaction.Commit();
  }
}

}  // namespace dovecart
