#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/Login.h"  // AccountNick, the nick rule of account names

namespace dovecart {

class Database;

// Purposes of a marketplace account (_Account.ntype).
inline constexpr int kBuyerAccount = 0;
inline constexpr int kSellerAccount = 1;

// One row of _Account as the dialogs and the pickers read it.
struct AccountRow {
  std::int64_t uniqid = 0;
  int ntype = kBuyerAccount;
  std::string userName;  // trimmed
  std::string password;  // stored (enciphered) form, as stored
  std::string remark;
  std::string session;
  std::string refreshToken;
  std::string appkey;
};

// The purpose text of a ntype ("" for an unknown purpose).
std::string AccountPurposeText(int ntype);

// The rows of the account list: every account by purpose, or only the seller accounts in the API
// way of working.
std::vector<AccountRow> LoadAccountList(Database& db, bool apiWay);
// Every account in the order the table gives them (the pickers' source).
std::vector<AccountRow> LoadAllAccounts(Database& db);

// How many other accounts of that purpose carry the name; `exceptUniqid` 0 counts them all.
std::int64_t CountAccountsNamed(Database& db, std::string_view userName, int ntype,
                                std::int64_t exceptUniqid);
// Saves a new account (uniqid 0) or changes the row of `row.uniqid`; the password is the stored
// form. Returns the row's uniqid.
std::int64_t SaveAccount(Database& db, const AccountRow& row);
// Deletes the rows with one statement; returns the number deleted.
std::int64_t DeleteAccounts(Database& db, const std::vector<std::int64_t>& uniqids);

}  // namespace dovecart
