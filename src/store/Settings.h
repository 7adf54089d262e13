#pragma once

#include <string>
#include <string_view>

namespace dovecart {

class Database;

// Settings keys of _parameter used across the program.
namespace para {
inline constexpr int kLinkMode = 0;
inline constexpr int kLastBuyer = 10;
inline constexpr int kLastSeller = 20;
inline constexpr int kIgnoreErrors = 30;
inline constexpr int kBoughtDays = 40;
inline constexpr int kSoldDays = 50;
inline constexpr int kApiWay = 60;
inline constexpr int kBoughtSideShown = 90;
// Base addresses of the outside roles, in the order of the endpoint table (100..112).
inline constexpr int kEndpointFirst = 100;
inline constexpr int kHelpPage = 113;
inline constexpr int kWebSite = 114;
inline constexpr int kFeedbackMail = 115;
inline constexpr int kAppKeyA = 120;
inline constexpr int kAppSecretA = 121;
inline constexpr int kAppKeyB = 122;
inline constexpr int kAppSecretB = 123;
}  // namespace para

// Doubles every single quotation mark; nothing else changes and no quotes are added.
std::string EscapeSQLText(std::string_view text);

// The setting's value with leading/trailing blanks and control characters removed; "" when
// the key has no row.
std::string GetParaValue(Database& db, int key);
// Stores the value; a key without a row stores nothing and raises no error.
void SetParaValue(Database& db, int key, std::string_view value);

}  // namespace dovecart
