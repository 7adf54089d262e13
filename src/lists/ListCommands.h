#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "lists/ListStatements.h"

namespace dovecart {

// "Delete From <table> where Uniqid in (...)" for the identities, in list order (a sold order
// listed twice is named twice and deleted once). Long selections are split so that no statement
// binds more values than the engine takes.
std::vector<Statement> DeleteByUniqidStatements(std::string_view table,
                                                const std::vector<std::string>& uniqids);

// The question before deleting the selected rows: the one row's order number, or the count.
std::string DeleteQuestion(std::string_view label, int count, std::string_view orderNumber);

// Every row of the chosen account (bought: by nick = User_SRC, sold: by seller_nick = User_OBJ).
Statement DeleteAllStatement(int side, const std::string& userName);
// The question of "删除所有" of a side.
std::string DeleteAllQuestion(int side);

// The two updates that remove the prefix "86-" from every stored mobile number.
std::vector<Statement> Remove86Statements();

// Percent-encodes everything but the unreserved characters of an address.
std::string PercentEncode(std::string_view text);

// The marketplace's detail page of an order, over plain HTTP on the trade host.
std::string DetailPageAddress(const std::string& tradeHost, std::string_view orderNumber);

// The text the copy commands place on the clipboard: leading empty values leave no empty lines,
// later ones do; lines are joined with CR LF.
std::string CopyColumnText(const std::vector<std::string_view>& values);

}  // namespace dovecart
