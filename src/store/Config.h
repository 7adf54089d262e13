#pragma once

#include <span>
#include <string>
#include <string_view>

#include "common/Endpoints.h"

namespace dovecart {

class Database;

// Every key of _parameter the program uses. The number is the stored key.
enum class Setting : int {
  LinkMode = 0,          // the sold list's link mode, 0..4
  LastBuyer = 10,        // the buyer account chosen last
  LastSeller = 20,       // the seller account chosen last
  IgnoreErrors = 30,     // ignore shipping errors: on unless the value is exactly "0"
  BoughtDays = 40,       // days back of the bought list's date range at start
  SoldDays = 50,         // the same for the sold list
  ApiWay = 60,           // "1" the API way of working, else the web way
  BoughtSideShown = 90,  // "1" shows the bought side's panel and toolbar, "0" hides them
  // Window layout the user set, kept between starts.
  DebugMemoHeight = 91,  // the debug memo's height in pixels (51 at first)
  BoughtColumns = 92,    // the bought list's column widths, comma-separated, in column order
  SoldColumns = 93,      // the same for the sold list
  // Base addresses of the outside roles.
  LoginHost = 100,
  PersonalHost = 101,
  PortalHost = 102,
  TradeHost = 103,
  TmallTradeHost = 104,
  TradeArchiveHost = 105,
  UnitBuyerTradeHost = 106,
  BuyerTradeHost = 107,
  LogisticsHost = 108,
  OAuthHost = 109,
  ServiceHost = 110,
  TipsBase = 111,  // stored Encode64-encoded twice
  WebHost = 112,
  HelpPage = 113,
  WebSite = 114,
  FeedbackMail = 115,
  // Open-platform credential pairs.
  AppKeyA = 120,
  AppSecretA = 121,
  AppKeyB = 122,
  AppSecretB = 123,
  // The folder each kind of file dialog was last used in (empty: the user's documents folder).
  OrderImportFolder = 130,  // order import files
  ExportFolder = 131,       // exported lists (orders, shipping journal)
  TemplateFolder = 132,     // the import templates
  CourierFolder = 133,      // courier files (import and export)
  // The shop overview.
  PromiseHours = 140,  // "承诺发货时间": hours after the deal within which an order ships
};

enum class SettingType {
  Text,     // read as stored (trimmed)
  Integer,  // a whole number; a stored text that is none reads as the default
  Flag,     // "0" is off, any other text on (the way key 30 has always been read)
  Encoded,  // text stored Encode64-encoded twice; read and written in the clear
};

struct SettingInfo {
  Setting key;
  SettingType type;
  std::string_view defaultValue;  // in the clear; what a new database holds
};

// The stored key of a setting.
constexpr int KeyOf(Setting s) {
  return static_cast<int>(s);
}
const SettingInfo& InfoOf(Setting s);
// Every setting, in key order.
std::span<const SettingInfo> AllSettings();

// Typed reads and writes. None of them throws over a stored text: a missing row or a text that
// is no whole number reads as the default. A write of a key without a row stores nothing.
std::string GetText(Database& db, Setting s);
int GetInt(Database& db, Setting s);
bool GetFlag(Database& db, Setting s);
void SetText(Database& db, Setting s, std::string_view value);
void SetInt(Database& db, Setting s, int value);
void SetFlag(Database& db, Setting s, bool on);

// For the places that must still refuse a bad number: the stored text through StrToInt, which
// throws ConvertError "'<text>' is not a valid integer value".
int RequireInt(Database& db, Setting s);

// The base addresses of every outside role, read through the settings above.
Endpoints LoadEndpoints(Database& db);

}  // namespace dovecart
