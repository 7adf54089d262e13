#pragma once

#include <string>
#include <string_view>

#include "store/Config.h"
#include "store/SqlText.h"

namespace dovecart {

class Database;

// The settings keys by number, for code that still reads them untyped; store/Config.h names
// them with their types and defaults.
namespace para {
inline constexpr int kLinkMode = KeyOf(Setting::LinkMode);
inline constexpr int kLastBuyer = KeyOf(Setting::LastBuyer);
inline constexpr int kLastSeller = KeyOf(Setting::LastSeller);
inline constexpr int kIgnoreErrors = KeyOf(Setting::IgnoreErrors);
inline constexpr int kBoughtDays = KeyOf(Setting::BoughtDays);
inline constexpr int kSoldDays = KeyOf(Setting::SoldDays);
inline constexpr int kApiWay = KeyOf(Setting::ApiWay);
inline constexpr int kBoughtSideShown = KeyOf(Setting::BoughtSideShown);
// Base addresses of the outside roles, in the order of the endpoint table (100..112).
inline constexpr int kEndpointFirst = KeyOf(Setting::LoginHost);
inline constexpr int kHelpPage = KeyOf(Setting::HelpPage);
inline constexpr int kWebSite = KeyOf(Setting::WebSite);
inline constexpr int kFeedbackMail = KeyOf(Setting::FeedbackMail);
inline constexpr int kAppKeyA = KeyOf(Setting::AppKeyA);
inline constexpr int kAppSecretA = KeyOf(Setting::AppSecretA);
inline constexpr int kAppKeyB = KeyOf(Setting::AppKeyB);
inline constexpr int kAppSecretB = KeyOf(Setting::AppSecretB);
}  // namespace para

// The setting's value with leading/trailing blanks and control characters removed; "" when
// the key has no row.
std::string GetParaValue(Database& db, int key);
// Stores the value; a key without a row stores nothing and raises no error.
void SetParaValue(Database& db, int key, std::string_view value);

}  // namespace dovecart
