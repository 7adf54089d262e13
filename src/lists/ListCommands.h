#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/Side.h"
#include "lists/ListStatements.h"
#include "store/Database.h"

namespace dovecart {

// "Delete From <table> where Uniqid in (...)" for the identities, in list order (a sold order
// listed twice is named twice and deleted once). Long selections are split so that no statement
// binds more values than the engine takes.
std::vector<Statement> DeleteByUniqidStatements(std::string_view table,
                                                const std::vector<std::string>& uniqids);

// The question before deleting the selected rows: the one row's order number, or the count.
std::string DeleteQuestion(std::string_view label, int count, std::string_view orderNumber);

// Every row of the chosen account, by the nick its list filters by (the account name up to its
// first ":"): bought side by nick, sold side by seller_nick. A sub-account ("shop:clerk") thus
// deletes the rows its list shows, not none.
Statement DeleteAllStatement(Side side, const std::string& userName);
// The question of "删除所有" of a side.
std::string DeleteAllQuestion(Side side);

// The two updates that remove the prefix "86-" from every stored mobile number.
std::vector<Statement> Remove86Statements();

// Run the statements above inside one transaction, so a failure half-way changes nothing.
// DeleteByUniqids gives the number of rows deleted.
std::int64_t DeleteByUniqids(Database& db, std::string_view table,
                             const std::vector<std::string>& uniqids);
void RemoveMobile86Prefix(Database& db);

// Percent-encodes everything but the unreserved characters of an address.
std::string PercentEncode(std::string_view text);

// The marketplace's detail page of an order below the trade role's base address
// ("scheme://host[:port]"), whatever its scheme.
std::string DetailPageAddress(const std::string& tradeBase, std::string_view orderNumber);

// The text the copy commands place on the clipboard: leading empty values leave no empty lines,
// later ones do; lines are joined with CR LF.
std::string CopyColumnText(const std::vector<std::string_view>& values);

}  // namespace dovecart
