/*
 * Maps each stored parameter key to a type and a clear-text default in one table, and turns raw
 * parameter strings into typed values. A compile-time check keeps the table in strictly rising key
 * order. Reads fetch the string with GetParaValue and then handle it by type: Encoded text is
 * decoded twice, a non-numeric Integer falls back to the table default, and an empty Flag reads as
 * its default. Writes format the value and hand it to SetParaValue. LoadEndpoints collects the
 * address settings, with trailing slashes stripped where callers append paths.
 */
#include "store/Config.h"

#include <array>

#include "common/Encode64.h"
#include "common/Text.h"
#include "store/Settings.h"

namespace dovecart {
namespace {

using T = SettingType;

// Declaring a size larger than the rows would value-initialize the extra entries to key 0, which
// would then follow key 140 and fail the order check. More than 36 rows would not compile.
constexpr std::array<SettingInfo, 36> kSettings = {{
    {Setting::LinkMode, T::Integer, "0"},
    {Setting::LastBuyer, T::Text, ""},
    {Setting::LastSeller, T::Text, ""},
    {Setting::IgnoreErrors, T::Flag, "1"},
    {Setting::BoughtDays, T::Integer, "30"},
    {Setting::SoldDays, T::Integer, "7"},
    {Setting::ApiWay, T::Integer, "0"},
    {Setting::BoughtSideShown, T::Integer, "1"},
    {Setting::DebugMemoHeight, T::Integer, "51"},
    {Setting::BoughtColumns, T::Text, ""},
    {Setting::SoldColumns, T::Text, ""},
    // The marketplace's public hosts, over HTTPS where it carries sign-in or session keys.
    {Setting::LoginHost, T::Text, "https://login.taobao.com"},
    {Setting::PersonalHost, T::Text, "https://i.taobao.com"},
    {Setting::PortalHost, T::Text, "https://www.taobao.com"},
    {Setting::TradeHost, T::Text, "https://trade.taobao.com"},
    {Setting::TmallTradeHost, T::Text, "https://trade.tmall.com"},
    {Setting::TradeArchiveHost, T::Text, "https://tradearchive.taobao.com"},
    {Setting::UnitBuyerTradeHost, T::Text, "https://unit.buyertrade.taobao.com"},
    {Setting::BuyerTradeHost, T::Text, "https://buyertrade.taobao.com"},
    {Setting::LogisticsHost, T::Text, "https://wuliu.taobao.com"},
    {Setting::OAuthHost, T::Text, "https://oauth.taobao.com"},
    {Setting::ServiceHost, T::Text, "https://service.dovecart.cn"},
    {Setting::TipsBase, T::Encoded, "https://service.dovecart.cn/"},
    {Setting::WebHost, T::Text, "https://www.dovecart.cn"},
    {Setting::HelpPage, T::Text, "https://www.dovecart.cn/help.htm"},
    {Setting::WebSite, T::Text, "https://www.dovecart.cn"},
    {Setting::FeedbackMail, T::Text, "support@dovecart.cn"},
    {Setting::AppKeyA, T::Text, ""},
    {Setting::AppSecretA, T::Text, ""},
    {Setting::AppKeyB, T::Text, ""},
    {Setting::AppSecretB, T::Text, ""},
    {Setting::OrderImportFolder, T::Text, ""},
    {Setting::ExportFolder, T::Text, ""},
    {Setting::TemplateFolder, T::Text, ""},
    {Setting::CourierFolder, T::Text, ""},
    {Setting::PromiseHours, T::Integer, "48"},
}};

// Every setting the enum names has its row in the table, in key order.
constexpr bool TableIsOrdered() {
  for (std::size_t i = 1; i < kSettings.size(); ++i) {
    // The test uses >=, so a duplicate key fails as well as a key out of order; for example, 91
    // followed by 91 returns false.
    if (KeyOf(kSettings[i - 1].key) >= KeyOf(kSettings[i].key)) return false;
  }
  return true;
}
// This runs at compile time, so an unordered table stops the build.
static_assert(TableIsOrdered());

// This is the fallback GetInt uses. For example, BoughtDays reads as 30 when its stored text is
// not a number.
int DefaultInt(const SettingInfo& info) {
  return StrToInt(info.defaultValue);
}

// Callers append paths that begin with "/", so a stored trailing slash would double it.
std::string BaseAddress(std::string value) {
  while (!value.empty() && value.back() == '/') value.pop_back();
  return value;
}

}  // namespace

// This is a linear scan over the 36 rows.
const SettingInfo& InfoOf(Setting s) {
  for (const SettingInfo& info : kSettings) {
    if (info.key == s) return info;
  }
  // Unreachable while every enumerator has its row; the first row keeps the function total.
  return kSettings.front();
}

std::span<const SettingInfo> AllSettings() {
  // The span views the static table, so it stays valid for the whole program.
  return kSettings;
}

std::string GetText(Database& db, Setting s) {
  std::string value = GetParaValue(db, KeyOf(s));
  // Two decodes undo the two encodes SetText applies, so callers only ever see the clear text.
  if (InfoOf(s).type == SettingType::Encoded) return Decode64(Decode64(value));
  return value;
}

int GetInt(Database& db, Setting s) {
  const std::string value = GetParaValue(db, KeyOf(s));
  try {
    return StrToInt(value);
  } catch (const ConvertError&) {
    // Text such as "abc" reads as the row's default instead of throwing.
    return DefaultInt(InfoOf(s));
  }
}

bool GetFlag(Database& db, Setting s) {
  const std::string value = GetParaValue(db, KeyOf(s));
  // IgnoreErrors reads as on for an empty value because its default is "1". Any stored text except
  // exactly "0" is on, so even "false" reads as on.
  if (value.empty()) return InfoOf(s).defaultValue != "0";
  return value != "0";
}

void SetText(Database& db, Setting s, std::string_view value) {
  if (InfoOf(s).type == SettingType::Encoded) {
    // The value is encoded twice, which GetText reverses.
    SetParaValue(db, KeyOf(s), Encode64(Encode64(value)));
  } else {
    SetParaValue(db, KeyOf(s), value);
  }
}

void SetInt(Database& db, Setting s, int value) {
  // The value is written in decimal, so GetInt and RequireInt read it back unchanged.
  SetParaValue(db, KeyOf(s), std::to_string(value));
}

void SetFlag(Database& db, Setting s, bool on) {
  // The value is always "1" or "0", the two texts GetFlag tells apart.
  SetParaValue(db, KeyOf(s), on ? "1" : "0");
}

int RequireInt(Database& db, Setting s) {
  // There is no default here, so a ConvertError reaches the caller.
  return StrToInt(GetParaValue(db, KeyOf(s)));
}

Endpoints LoadEndpoints(Database& db) {
  // Each address passes through BaseAddress, so callers can append "/path" without getting a
  // doubled slash.
  auto base = [&](Setting s) { return BaseAddress(GetText(db, s)); };
  Endpoints e;
  e.login = base(Setting::LoginHost);
  e.personal = base(Setting::PersonalHost);
  e.portal = base(Setting::PortalHost);
  e.trade = base(Setting::TradeHost);
  e.tmallTrade = base(Setting::TmallTradeHost);
  e.tradeArchive = base(Setting::TradeArchiveHost);
  e.unitBuyerTrade = base(Setting::UnitBuyerTradeHost);
  e.buyerTrade = base(Setting::BuyerTradeHost);
  e.logistics = base(Setting::LogisticsHost);
  e.oauth = base(Setting::OAuthHost);
  e.service = base(Setting::ServiceHost);
  // "DOROVU.asp" is appended directly, so the decoded address keeps its trailing slash.
  e.tipsBase = GetText(db, Setting::TipsBase);
  e.webHost = base(Setting::WebHost);
  // This and the next two values are taken as read, with no slash stripping.
  e.helpPage = GetText(db, Setting::HelpPage);
  e.webSite = GetText(db, Setting::WebSite);
  e.feedbackMail = GetText(db, Setting::FeedbackMail);
  return e;
}

}  // namespace dovecart
