/*
 * Builds the SQL and the texts behind the list commands: deletes by identity in batches,
 * delete-all for one account, removal of the mobile prefix, the confirmation questions, the
 * detail-page address and the clipboard text. The builders only make Statement values.
 * DeleteByUniqids and RemoveMobile86Prefix run them inside one transaction through InTransaction.
 */
#include "lists/ListCommands.h"

#include <charconv>

#include "common/Login.h"

namespace dovecart {
namespace {

// Below the smallest limit on bound values per statement that SQLite builds are made with (999).
constexpr size_t kIdsPerStatement = 500;

// Binds an identity as an integer only when the whole text is a decimal number. For example, "42"
// binds 42, while "42a", " 42" or "" stay text.
DbValue IdentityValue(const std::string& text) {
  std::int64_t v = 0;
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, v);
  if (ec == std::errc() && p == end && !text.empty()) return v;
  return text;
}

}  // namespace

std::vector<Statement> DeleteByUniqidStatements(std::string_view table,
                                                const std::vector<std::string>& uniqids) {
  std::vector<Statement> out;
  // Each batch covers up to 500 identities, so 1200 identities give three statements with 500, 500
  // and 200 placeholders.
  for (size_t first = 0; first < uniqids.size(); first += kIdsPerStatement) {
    const size_t last = std::min(uniqids.size(), first + kIdsPerStatement);
    Statement st;
    st.sql = "Delete From " + std::string(table) + " where Uniqid in (";
    for (size_t i = first; i < last; ++i) {
      // Only the first placeholder has no comma, which gives "(?,?,?)".
      st.sql += i == first ? "?" : ",?";
      st.params.push_back(IdentityValue(uniqids[i]));
    }
    st.sql += ")";
    out.push_back(std::move(st));
  }
  return out;
}

std::string DeleteQuestion(std::string_view label, int count, std::string_view orderNumber) {
  // Only a single selection names the row's order number. Any other count, 0 included, asks about
  // the count.
  if (count == 1) return "是否要删除 " + std::string(label) + ": " + std::string(orderNumber);
  return "是否要删除选中的 " + std::to_string(count) + " 个项?";
}

Statement DeleteAllStatement(Side side, const std::string& userName) {
  Statement st;
  st.sql = side == Side::Sold ? "Delete from TB_Order_Object where seller_nick=?"
                              : "Delete from TB_Order_Source where nick=?";
  st.params.push_back(AccountNick(userName));
  return st;
}

std::string DeleteAllQuestion(Side side) {
  return side == Side::Sold ? "是否要删除[已卖出的宝贝]列表中的所有项?"
                            : "是否要删除[已买到宝贝]列表中的所有项?";
}

std::vector<Statement> Remove86Statements() {
  std::vector<Statement> out;
  for (std::string_view table : {"TB_Order_Source", "TB_Order_Object"}) {
    Statement st;
    st.sql = "update " + std::string(table) +
             " set receiver_mobile=substring(receiver_mobile,4,len(receiver_mobile)-3)\n"
             "where receiver_mobile like '86-%'";
    out.push_back(std::move(st));
  }
  return out;
}

std::int64_t DeleteByUniqids(Database& db, std::string_view table,
                             const std::vector<std::string>& uniqids) {
  std::int64_t deleted = 0;
  InTransaction(db, [&] {
    for (const Statement& st : DeleteByUniqidStatements(table, uniqids)) {
      // The row counts from Execute are added up over all the batches.
      deleted += db.Execute(st.sql, st.params);
    }
  });
  return deleted;
}

void RemoveMobile86Prefix(Database& db) {
  InTransaction(db, [&] {
    for (const Statement& st : Remove86Statements()) db.Execute(st.sql, st.params);
  });
}

std::string PercentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : text) {
    // The work is done on unsigned bytes, so that bytes above 127 index the hex table correctly.
    // Each byte that is not unreserved becomes %XX, so a space gives %20 and a multibyte character
    // gives one escape per byte.
    const unsigned char c = static_cast<unsigned char>(ch);
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                            (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string DetailPageAddress(const std::string& tradeBase, std::string_view orderNumber) {
  std::string base = tradeBase;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/trade/detail/trade_item_detail.htm?bizOrderId=" + PercentEncode(orderNumber);
}

std::string CopyColumnText(const std::vector<std::string_view>& values) {
  std::string out;
  for (std::string_view v : values) {
    // While the result is still empty, each value replaces it. For example, {"", "a", "", "b"}
    // gives "a\r\n\r\nb".
    if (out.empty()) {
      out = std::string(v);
    } else {
      out += "\r\n";
      out += v;
    }
  }
  return out;
}

}  // namespace dovecart
