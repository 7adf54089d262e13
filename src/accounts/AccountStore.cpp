/*
 * Reads and writes the _Account table through the Database wrapper for the account dialogs and
 * pickers. ReadRows runs a query and maps each result row by column name into an AccountRow. The
 * save, count and delete helpers bind every value as a parameter. A uniqid of 0 means a row not
 * yet stored, both in SaveAccount and in CountAccountsNamed's exclusion.
 */
#include "accounts/AccountStore.h"

#include "common/Text.h"
#include "store/Database.h"

namespace dovecart {
namespace {

// Columns are read by name, so the select * queries work whatever the table's column order. Only
// the user name is trimmed; password and tokens keep their stored bytes.
AccountRow ReadRow(const DbRow& r) {
  AccountRow row;
  row.uniqid = r.integer("uniqid");
  row.ntype = static_cast<int>(r.integer("ntype"));
  row.userName = Trim(r.text("UserName"));
  row.password = r.text("Password");
  row.remark = r.text("remark");
  row.session = r.text("session");
  row.refreshToken = r.text("refresh_token");
  row.appkey = r.text("appkey");
  return row;
}

std::vector<AccountRow> ReadRows(Database& db, std::string_view sql) {
  std::vector<AccountRow> rows;
  for (const DbRow& r : db.Query(sql)) rows.push_back(ReadRow(r));
  return rows;
}

}  // namespace

std::string AccountPurposeText(int ntype) {
  switch (ntype) {
    case kBuyerAccount:
      return "[买]-用于向商家购买商品的淘宝帐号";
    case kSellerAccount:
      return "[卖]-用于卖给消费者的淘宝帐号";
    default:
      return {};
  }
}

// In the API way only ntype 1 (seller) rows are listed, in table order; otherwise every row is
// listed, with buyers (0) before sellers (1).
std::vector<AccountRow> LoadAccountList(Database& db, bool apiWay) {
  return ReadRows(db, apiWay ? "select * from _account where ntype=1"
                             : "select * from _account order by ntype");
}

std::vector<AccountRow> LoadAllAccounts(Database& db) {
  return ReadRows(db, "select * from _Account");
}

std::int64_t CountAccountsNamed(Database& db, std::string_view userName, int ntype,
                                std::int64_t exceptUniqid) {
  std::vector<DbRow> rows;
  // An exclusion of 0 counts every row with that name and purpose, as for a new account. Any other
  // value leaves that row out, so an edited account does not count itself. The same name under the
  // other purpose is never counted.
  if (exceptUniqid == 0) {
    rows = db.Query("select count(*) from _Account where UserName=? and nType=?",
                    {std::string(userName), std::int64_t{ntype}});
  } else {
    rows = db.Query("select count(*) from _Account where UserName=? and uniqid<>? and nType=?",
                    {std::string(userName), exceptUniqid, std::int64_t{ntype}});
  }
  // at(0) throws if the query returned no row. A count that is not an integer value reads as 0.
  const DbValue& v = rows.at(0)[0];
  return std::holds_alternative<std::int64_t>(v) ? std::get<std::int64_t>(v) : 0;
}

std::int64_t SaveAccount(Database& db, const AccountRow& row) {
  // Insert path: the seven values are bound to an INSERT ... SELECT, and the new key comes from
  // LastInsertId.
  if (row.uniqid == 0) {
    db.Execute(
        "Insert Into _Account(ntype,UserName,Password,session,refresh_token,appkey,remark)\n"
        "select ?,?,?,?,?,?,?",
        {std::int64_t{row.ntype}, row.userName, row.password, row.session, row.refreshToken,
         row.appkey, row.remark});
    return db.LastInsertId();
  }
  db.Execute(
      "update _account set\n"
      "ntype=?\n"
      ",UserName=?\n"
      ",Password=?\n"
      ",session=?\n"
      ",refresh_token=?\n"
      ",appkey=?\n"
      ",remark=?\n"
      "where uniqid=?",
      {std::int64_t{row.ntype}, row.userName, row.password, row.session, row.refreshToken,
       row.appkey, row.remark, row.uniqid});
  // Update path: the given uniqid is returned as it came in, whether or not a row matched.
  return row.uniqid;
}

std::int64_t DeleteAccounts(Database& db, const std::vector<std::int64_t>& uniqids) {
  // An empty list returns 0 without touching the database.
  if (uniqids.empty()) return 0;
  std::string sql = "Delete From _Account where Uniqid in (";
  DbParams params;
  // One placeholder per id. For example, ids {4, 9, 12} give "... in (?,?,?)" with three bound
  // values.
  for (std::size_t i = 0; i < uniqids.size(); ++i) {
    sql += i == 0 ? "?" : ",?";
    params.emplace_back(uniqids[i]);
  }
  sql += ")";
  return db.Execute(sql, params);
}

}  // namespace dovecart
