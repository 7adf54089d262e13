/*
 * Tests that BuildListStatement turns a side and a ListFilter into a statement whose sql holds
 * only '?' placeholders, with values kept in params. Rendered() writes the values back in, and the
 * expected texts pin that rendered form line by line. The bought side reads TB_Order_Source. The
 * sold side reads TB_Order_Object as alias a, and some link modes join TB_Order_Source as b. If a
 * date is empty, building throws StatementError carrying the statement built so far.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "lists/ListStatements.h"

namespace dovecart {
namespace {

// Every case shares one March range, so the cases differ only in nick, boxes, keyword and link
// options. The expected texts show dateFrom widened to 00:00:00 and dateTo to 23:59:59.
ListFilter Filter(std::string nick, std::array<bool, 5> status, std::string keyword,
                  int linkMode = 0, bool joinOnly = false) {
  ListFilter f;
  f.nick = std::move(nick);
  f.status = status;
  f.keyword = std::move(keyword);
  f.dateFrom = "2024-03-01";
  f.dateTo = "2024-03-31";
  f.linkMode = linkMode;
  f.joinOnly = joinOnly;
  return f;
}

// The expected texts always start the status list with -1, and box i adds code i+1. For example,
// kPaidAndClosed ticks boxes 1 and 3, giving "in (-1,2,4)", and kAll gives (-1,1,2,3,4,5).
constexpr std::array<bool, 5> kNone{};
constexpr std::array<bool, 5> kFirst{true, false, false, false, false};
constexpr std::array<bool, 5> kPaidAndClosed{false, true, false, true, false};
constexpr std::array<bool, 5> kAll{true, true, true, true, true};

// This is the sold side's shared column list. Each sold case appends four logistics columns, taken
// from a in mode 0 and from b in modes 1 to 4.
const char* const kObjectSelect =
    "select\n"
    "a.identcode,\n"
    "a.doctype,a.nick,a.trade_status,a.dealtime\n"
    ",a.bizOrderId,a.real_price,a.post_fee\n"
    ",a.consign_time\n"
    ",a.addr,a.receiver_name,a.receiver_mobile,a.receiver_phone, a.seller_nick,a.uniqid\n";

struct RenderCase {
  const char* name;
  Side side;
  ListFilter filter;
  std::string expected;
};

// The memo shows each statement with its values written in; the text must read exactly as built
// line by line, whatever the values hold.
TEST(ListStatements, RenderedTextPerSideModeKeywordAndStatus) {
  // The keyword is trimmed before use, so "  12345 \t" searches 12345. Rendering doubles single
  // quotes but leaves % and _ as typed, so "it's_%" renders as '%it''s_%%'. Join conditions per
  // mode: 1 matches address, 2 matches order id to bizOrderId_fk, 3 matches name and mobile, and 4
  // adds phone. Modes 1 and 3 render "left join"; modes 2 and 4, built here with joinOnly set,
  // render "inner join".
  const std::vector<RenderCase> cases = {
      {"bought, no keyword, first box", Side::Bought, Filter("buyer1", kFirst, ""),
       "select * from TB_Order_Source\n"
       "where nick='buyer1'\n"
       "and trade_status in (-1,1)\n"
       "and dealtime between '2024-03-01 00:00:00' and '2024-03-31 23:59:59'\n"
       "order by dealtime desc"},
      {"bought, keyword trimmed, no box", Side::Bought, Filter("buyer1", kNone, "  12345 \t"),
       "select * from TB_Order_Source\n"
       "where nick='buyer1'\n"
       "and (\n"
       "(bizOrderId like '%12345%')\n"
       "or (logistics_id like '%12345%')\n"
       "or (addr like '%12345%')\n"
       ")\n"
       "and trade_status in (-1)\n"
       "and dealtime between '2024-03-01 00:00:00' and '2024-03-31 23:59:59'\n"
       "order by dealtime desc"},
      {"bought, quotes and wildcards", Side::Bought, Filter("o'neil:sub", kAll, "it's_%"),
       "select * from TB_Order_Source\n"
       "where nick='o''neil:sub'\n"
       "and (\n"
       "(bizOrderId like '%it''s_%%')\n"
       "or (logistics_id like '%it''s_%%')\n"
       "or (addr like '%it''s_%%')\n"
       ")\n"
       "and trade_status in (-1,1,2,3,4,5)\n"
       "and dealtime between '2024-03-01 00:00:00' and '2024-03-31 23:59:59'\n"
       "order by dealtime desc"},
      {"sold, mode 0", Side::Sold, Filter("shop", kPaidAndClosed, ""),
       std::string(kObjectSelect) +
           ",a.bizOrderId_fk\n,a.logistics_type\n,a.logistics_company\n,a.logistics_id\n"
           "from TB_Order_Object a\n"
           "where a.seller_nick='shop'\n"
           "and a.trade_status in (-1,2,4)\n"
           "and a.dealtime between '2024-03-01 00:00:00' and '2024-03-31 23:59:59'\n"
           "order by a.dealtime desc"},
      {"sold, mode 1 left join, keyword", Side::Sold, Filter("shop", kPaidAndClosed, "杭州", 1),
       std::string(kObjectSelect) +
           ",b.bizOrderId_fk\n,b.logistics_type\n,b.logistics_company\n,b.logistics_id\n"
           "from TB_Order_Object a\n"
           "left join TB_Order_Source b\n"
           "on a.addr=b.addr and a.receiver_name<>''\n"
           "where a.seller_nick='shop'\n"
           "and (\n"
           "(a.bizOrderId like '%杭州%')\n"
           "or (a.logistics_id like '%杭州%')\n"
           "or (a.addr like '%杭州%')\n"
           ")\n"
           "and a.trade_status in (-1,2,4)\n"
           "and a.dealtime between '2024-03-01 00:00:00' and '2024-03-31 23:59:59'\n"
           "order by a.dealtime desc"},
      {"sold, mode 2 inner join", Side::Sold, Filter("shop", kFirst, "", 2, true),
       std::string(kObjectSelect) +
           ",b.bizOrderId_fk\n,b.logistics_type\n,b.logistics_company\n,b.logistics_id\n"
           "from TB_Order_Object a\n"
           "inner join TB_Order_Source b\n"
           "on a.bizOrderId=b.bizOrderId_fk\n"
           "where a.seller_nick='shop'\n"
           "and a.trade_status in (-1,1)\n"
           "and a.dealtime between '2024-03-01 00:00:00' and '2024-03-31 23:59:59'\n"
           "order by a.dealtime desc"},
      {"sold, mode 3", Side::Sold, Filter("shop", kFirst, "", 3),
       std::string(kObjectSelect) +
           ",b.bizOrderId_fk\n,b.logistics_type\n,b.logistics_company\n,b.logistics_id\n"
           "from TB_Order_Object a\n"
           "left join TB_Order_Source b\n"
           "on a.receiver_name=b.receiver_name and a.receiver_mobile=b.receiver_mobile and "
           "a.receiver_name<>''\n"
           "where a.seller_nick='shop'\n"
           "and a.trade_status in (-1,1)\n"
           "and a.dealtime between '2024-03-01 00:00:00' and '2024-03-31 23:59:59'\n"
           "order by a.dealtime desc"},
      {"sold, mode 4 inner join", Side::Sold, Filter("shop", kNone, "", 4, true),
       std::string(kObjectSelect) +
           ",b.bizOrderId_fk\n,b.logistics_type\n,b.logistics_company\n,b.logistics_id\n"
           "from TB_Order_Object a\n"
           "inner join TB_Order_Source b\n"
           "on a.receiver_name=b.receiver_name and a.receiver_mobile=b.receiver_mobile and "
           "a.receiver_phone=b.receiver_phone and a.receiver_name<>''\n"
           "where a.seller_nick='shop'\n"
           "and a.trade_status in (-1)\n"
           "and a.dealtime between '2024-03-01 00:00:00' and '2024-03-31 23:59:59'\n"
           "order by a.dealtime desc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Statement st = BuildListStatement(c.side, c.filter);
    EXPECT_EQ(st.Rendered(), c.expected);
    // Values are bound, never spliced: the text holds no value, only placeholders.
    EXPECT_EQ(st.sql.find(c.filter.nick), std::string::npos);
    EXPECT_EQ(static_cast<size_t>(std::count(st.sql.begin(), st.sql.end(), '?')), st.params.size());
  }
}

TEST(ListStatements, EmptyDateFailsWithThePartialStatement) {
  // Both sides must fail the same way on a missing end date.
  for (Side side : kBothSides) {
    ListFilter f = Filter("shop", kFirst, "");
    // The status boxes and start date stay valid, so only the date clause can fail.
    f.dateTo.clear();
    try {
      BuildListStatement(side, f);
      FAIL() << "an empty date must fail";
    } catch (const StatementError& e) {
      // The partial statement already holds the status clause but no "between" line. This shows
      // building stops at the date clause and keeps every earlier line.
      const std::string partial = e.partial().Rendered();
      EXPECT_NE(partial.find("trade_status in (-1,1)"), std::string::npos) << partial;
      EXPECT_EQ(partial.find("between"), std::string::npos) << partial;
    }
  }
}

}  // namespace
}  // namespace dovecart
