/*
 * Builds the SQL text and parameters that load the bought list (TB_Order_Source) or the sold list
 * (TB_Order_Object) from a ListFilter. StatementWriter collects the lines and the parameters, and
 * each "?" takes the parameter at its position. Every Bind therefore has to follow the binds of
 * all earlier "?" in the text. The sold statement can join a bought order under a link condition,
 * and then its logistics columns come from that bought order. BuildListStatement chooses the
 * builder by side.
 */
#include "lists/ListStatements.h"

#include <initializer_list>

#include "common/Text.h"

namespace dovecart {
namespace {

// Collects a statement line by line; values go in as parameters, never into the text.
class StatementWriter {
 public:
  void Line(std::string_view text) {
    // The first line gets no separator, so the text never starts or ends with '\n'.
    if (!st_.sql.empty()) st_.sql += '\n';
    st_.sql += text;
  }
  void Lines(std::initializer_list<std::string_view> lines) {
    for (std::string_view l : lines) Line(l);
  }
  // Parameters are kept in call order only, so this order is what pairs them with the "?" marks.
  void Bind(DbValue value) { st_.params.push_back(std::move(value)); }
  Statement& statement() { return st_; }

 private:
  Statement st_;
};

// The keyword goes between "%" wildcards as typed: "%" and "_" in it act as wildcards.
void KeywordLines(StatementWriter& w, const std::string& keyword, std::string_view prefix) {
  // An empty keyword adds neither a condition nor a parameter, so the binds stay in step.
  if (keyword.empty()) return;
  const std::string pattern = "%" + keyword + "%";
  const std::string p(prefix);
  w.Line("and (");
  w.Line("(" + p + "bizOrderId like ?)");
  w.Line("or (" + p + "logistics_id like ?)");
  w.Line("or (" + p + "addr like ?)");
  w.Line(")");
  // One bind for each of the three "like ?" clauses above, all with the same pattern.
  for (int i = 0; i < 3; ++i) w.Bind(pattern);
}

void DateRangeLine(StatementWriter& w, const ListFilter& filter, std::string_view column) {
  // The throw comes before any range line is added, so the partial statement ends after the status
  // line.
  if (filter.dateFrom.empty() || filter.dateTo.empty()) {
    throw StatementError("'' is not a valid date", w.statement());
  }
  w.Line("and " + std::string(column) + " between ? and ?");
  // Covers whole days: a dateFrom of "yyyy-mm-dd" becomes "yyyy-mm-dd 00:00:00", and dateTo ends
  // at its last second.
  w.Bind(filter.dateFrom + " 00:00:00");
  w.Bind(filter.dateTo + " 23:59:59");
}

}  // namespace

std::string StatusList(const std::array<bool, 5>& status) {
  // Starting from "-1" keeps the list from ever being empty: boxes 1 and 3 give "-1,1,3", and no
  // boxes gives "-1".
  std::string list = "-1";
  for (int i = 0; i < 5; ++i) {
    if (status[i]) list += "," + std::to_string(i + 1);
  }
  return list;
}

// Modes 1, 3 and 4 require a non-empty receiver name, so orders that both have an empty name do
// not link.
std::string_view LinkCondition(int linkMode) {
  switch (linkMode) {
    case 1:
      return "a.addr=b.addr and a.receiver_name<>''";
    case 2:
      return "a.bizOrderId=b.bizOrderId_fk";
    case 3:
      return "a.receiver_name=b.receiver_name and a.receiver_mobile=b.receiver_mobile and "
             "a.receiver_name<>''";
    case 4:
      return "a.receiver_name=b.receiver_name and a.receiver_mobile=b.receiver_mobile and "
             "a.receiver_phone=b.receiver_phone and a.receiver_name<>''";
    default:
      return "";
  }
}

Statement BuildSourceStatement(const ListFilter& filter) {
  StatementWriter w;
  w.Line("select * from TB_Order_Source");
  w.Line("where nick=?");
  w.Bind(filter.nick);
  KeywordLines(w, Trim(filter.keyword), "");
  // The status list is built only from digits and commas, so it goes into the text rather than
  // into a parameter.
  w.Line("and trade_status in (" + StatusList(filter.status) + ")");
  DateRangeLine(w, filter, "dealtime");
  w.Line("order by dealtime desc");
  return std::move(w.statement());
}

Statement BuildObjectStatement(const ListFilter& filter) {
  StatementWriter w;
  w.Lines({"select", "a.identcode,", "a.doctype,a.nick,a.trade_status,a.dealtime",
           ",a.bizOrderId,a.real_price,a.post_fee", ",a.consign_time",
           ",a.addr,a.receiver_name,a.receiver_mobile,a.receiver_phone, a.seller_nick,a.uniqid"});
  // With a link mode, the four logistics columns come from the joined order b. With mode 0 they
  // come from a itself.
  const std::string_view condition = LinkCondition(filter.linkMode);
  if (!condition.empty()) {
    w.Lines({",b.bizOrderId_fk", ",b.logistics_type", ",b.logistics_company", ",b.logistics_id",
             "from TB_Order_Object a"});
    // An inner join drops sold orders that have no linked bought order. A left join keeps them,
    // with the b columns empty.
    w.Line(std::string(filter.joinOnly ? "inner" : "left") + " join TB_Order_Source b");
    w.Line("on " + std::string(condition));
  } else {
    w.Lines({",a.bizOrderId_fk", ",a.logistics_type", ",a.logistics_company", ",a.logistics_id",
             "from TB_Order_Object a"});
  }
  w.Line("where a.seller_nick=?");
  w.Bind(filter.nick);
  // The sold order's own tracking number is searched, also when a linked one is shown.
  KeywordLines(w, Trim(filter.keyword), "a.");
  w.Line("and a.trade_status in (" + StatusList(filter.status) + ")");
  DateRangeLine(w, filter, "a.dealtime");
  w.Line("order by a.dealtime desc");
  return std::move(w.statement());
}

Statement BuildListStatement(Side side, const ListFilter& filter) {
  return side == Side::Sold ? BuildObjectStatement(filter) : BuildSourceStatement(filter);
}

}  // namespace dovecart
