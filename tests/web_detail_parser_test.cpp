/*
 * Tests the order-detail page parser against saved detail pages and edited copies of them. Each
 * case reads a fixture, may swap exact substrings in it, parses it for the buyer side (0), the
 * seller side (1) or no side (2), and compares the result. The result is checked three ways: the
 * page fields as read, the outcome that decides what the download does with the page, and the
 * typed values with their error text. A seeded mutation run checks that the parser's outcome
 * agrees with what it read on damaged markup, and FindText is checked against
 * std::string_view::find.
 */
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/TestPaths.h"
#include "web/DetailParser.h"
#include "web/FastFind.h"

namespace dovecart {
namespace {

// Returns the raw bytes of a fixture from the detail subfolder of the fixtures directory, so the
// parser sees exactly what was saved.
std::string Fixture(const std::string& name) {
  return test::ReadFileBytes(test::FixturesDir() / "detail" / name);
}

// The fixture with each `from` replaced by its `to` (each must be there: a typo in a case must
// not pass silently).
std::string Edited(const std::string& name,
                   const std::vector<std::pair<std::string, std::string>>& edits) {
  // Only the first occurrence of each `from` is replaced, and edits run in order, so a later edit
  // sees the text left by earlier ones. A missing `from` fails the test through EXPECT_NE but does
  // not stop it, and the page is then left unchanged for that edit.
  std::string page = Fixture(name);
  for (const auto& [from, to] : edits) {
    size_t at = page.find(from);
    EXPECT_NE(at, std::string::npos) << name << " lacks " << from;
    if (at != std::string::npos) page.replace(at, from.size(), to);
  }
  return page;
}

// The blanks around both nicks are deliberate. When a nick is taken from these arguments it comes
// out trimmed: bought_lists expects "小明的店:采购" and sold_summary expects "潮流服饰旗舰".
constexpr const char* kBuyer = " 小明的店:采购 ";
constexpr const char* kSeller = " 潮流服饰旗舰 ";

// The cases name a side by its number; 2 is a read with no side.
std::optional<Side> SideOf(int side) {
  // SideFromIndex is only reached for 0 and 1, so the mutation test's loop over 0..2 covers both
  // sides and the sideless read.
  if (side == 2) return std::nullopt;
  return SideFromIndex(side);
}

DetailResult Parse(const std::string& page, int side) {
  // Every case parses with the same own nicks. The mutation test is the only caller that passes
  // other nicks.
  return ParseOrderDetail(page, SideOf(side), kBuyer, kSeller);
}

// Field by field, named, so a mismatch says which field it is.
void ExpectSameDetail(const OrderDetail& actual, const OrderDetail& expected,
                      const std::string& context) {
  // doctype is not a std::string, so it cannot sit in the pointer-to-member table below and is
  // compared on its own.
  EXPECT_EQ(actual.doctype, expected.doctype) << context;
  // Each entry pairs a label with a pointer to a string member, so one loop checks every field and
  // a mismatch prints the field's name.
  const std::pair<const char*, std::string OrderDetail::*> fields[] = {
      {"nick", &OrderDetail::nick},
      {"statusText", &OrderDetail::statusText},
      {"bizOrderId", &OrderDetail::bizOrderId},
      {"dealTime", &OrderDetail::dealTime},
      {"amount", &OrderDetail::amount},
      {"freight", &OrderDetail::freight},
      {"consignTime", &OrderDetail::consignTime},
      {"logisticsType", &OrderDetail::logisticsType},
      {"logisticsCompany", &OrderDetail::logisticsCompany},
      {"logisticsId", &OrderDetail::logisticsId},
      {"addr", &OrderDetail::addr},
      {"sellerNick", &OrderDetail::sellerNick},
      {"receiverName", &OrderDetail::receiverName},
      {"receiverMobile", &OrderDetail::receiverMobile},
      {"receiverPhone", &OrderDetail::receiverPhone},
  };
  for (const auto& [name, field] : fields) {
    EXPECT_EQ(actual.*field, expected.*field) << context << ": " << name;
  }
}

// One fixture read for one side, with the whole OrderDetail it must produce.
struct LayoutCase {
  const char* fixture;
  int side;
  // The braced list fills OrderDetail's members in declaration order: doctype, then the fifteen
  // strings in the order of the table in ExpectSameDetail.
  OrderDetail expected;
};

// Every layout and marker alternative, each field checked.
TEST(ParseOrderDetail, ReadsEachLayoutRuleByRule) {
  // tmall_bought.html appears twice. Read for the sold side, nick and sellerNick swap columns
  // while every other field stays the same.
  const LayoutCase cases[] = {
      // Logistics block, step bar, tabbed order information, subtotal table.
      {"bought_logistics.html",
       0,
       {0, "小明的店", "卖家发货", "3001234567890", "2024-05-01 10:11:12", "128.00", "8.00",
        "2024-05-02 09:00:00", "快递", "圆通速递", "YT1234567890123",
        "王小二，13800138000，0571-88886666，浙江省 杭州市 西湖区 文三路 100 号，310012",
        "杭州源头工厂店", "王小二", "13800138000", "0571-88886666"}},
      // No logistics block: the label cells; status from the status line; summary spans; the
      // shop's data-nick; freight from the post-fee cell; four address parts.
      {"bought_labels.html",
       0,
       {0, "小明的店", "卖家已发货，等待买家确认", "3001234567891", "2024-05-02 08:00:01", "100.50",
        "12.50", "2024-05-03 16:20:00", "快递", "中通快递", "ZT7788990011",
        "李四，13900001111，上海市 浦东新区 世纪大道 1 号，200120", "义乌小商品批发", "李四",
        "13900001111", ""}},
      // Loose label lists; contact nick followed by a chat link; tracking number in the
      // logistics-id cell; no status at all; nick from the picker; address of three blank parts.
      {"bought_lists.html",
       0,
       {0, "小明的店:采购", "交易关闭", "3001234567892", "2024-05-04 21:05:09", "66.00", "10.00",
        "", "快递", "韵达快递", "YD5566778899", "赵六 13700002222 北京市朝阳区建国路8号",
        "老王数码", "赵六", "13700002222", "北京市朝阳区建国路8号"}},
      // Virtual goods: last step current, dashes, no freight, address wrapped in a span.
      {"bought_virtual.html",
       0,
       {0, "小明的店", "确认收货", "3001234567893", "2024-05-05 09:00:00", "49.50", "0.00",
        "2024-05-05 09:02:00", "虚拟物品", "—", "—", "周五，13600005555，无，线上发货，000000",
        "充值卡专营", "周五", "13600005555", "无"}},
      // Sold page: logistics table with the misc-info inside; sub-account span after the nick.
      {"sold_table.html",
       1,
       {0, "tb_buyer_88", "卖家已发货，等待买家确认", "4001234567890", "2024-05-31 23:59:59",
        "209.00", "10.00", "2024-06-01 11:00:00", "快递", "申通快递", "ST4455667788",
        "陈七，15800003333，021-66667777，上海市 徐汇区 漕溪北路 88 号，200030", "潮流服饰旗舰",
        "陈七", "15800003333", "021-66667777"}},
      // Summary spans, shop data-nick, no buyer span (the picker), dashes, "包邮" freight, no
      // status line.
      {"sold_summary.html",
       1,
       {0, "潮流服饰旗舰", "交易关闭", "4001234567891", "2024-06-02 14:00:00", "59.00", "0.00", "",
        "—", "—", "—", "吴一，13511112222，广东省 广州市 天河区 体育西路 2 号，510620",
        "潮流服饰旗舰", "吴一", "13511112222", ""}},
      // Loose lists outside the logistics table; the buyer's nick is kept untrimmed; deal time
      // followed by a span.
      {"sold_loose.html",
       1,
       {0, " 爱购物的猫 ", "交易成功", "4001234567892", "2024-06-03 07:08:09", "320.00", "20.00",
        "", "快递", "EMS", "EA123456789CN", "郑二 15000006666 江苏省南京市玄武区中山路1号",
        "潮流服饰旗舰", "郑二", "15000006666", "江苏省南京市玄武区中山路1号"}},
      // Tmall, bought: own nick from the title, the seller's from the short nick, nine parts
      // with a mobile second.
      {"tmall_bought.html",
       0,
       {1, "小明的店", "卖家已发货", "5001234567890", "2024-06-10 12:00:00", "299.00", "0.00",
        "2024-06-11 08:30:00", "顺丰速运", "顺丰速运", "SF1001002003",
        "孙八，18600004444，010-55556666，北京市，北京市，海淀区，中关村大街，1号，100080",
        "天猫电器旗舰店", "孙八", "18600004444", "010-55556666"}},
      // The same page read by the sold side: the nicks change columns.
      {"tmall_bought.html",
       1,
       {1, "天猫电器旗舰店", "卖家已发货", "5001234567890", "2024-06-10 12:00:00", "299.00", "0.00",
        "2024-06-11 08:30:00", "顺丰速运", "顺丰速运", "SF1001002003",
        "孙八，18600004444，010-55556666，北京市，北京市，海淀区，中关村大街，1号，100080",
        "小明的店", "孙八", "18600004444", "010-55556666"}},
      // Tmall, sold: own nick from the link text (sub-account span dropped), visible-style
      // address in a span, nine parts without a mobile second, "包邮" freight, not shipped.
      {"tmall_sold.html",
       1,
       {1, "tb_cat_lover", "买家已付款", "5001234567891", "2024-06-12 18:45:30", "1299.00", "0.00",
        "", "", "", "",
        "周九，广东省，深圳市，13512345678，0755-12345678，南山区，科技园，科苑路 8 号，518057",
        "潮流服饰旗舰", "周九", "13512345678", "0755-12345678"}},
  };
  for (const auto& c : cases) {
    DetailResult r = Parse(Fixture(c.fixture), c.side);
    // Each unedited layout must be judged a readable order page and must convert to typed values
    // with no error. The value conversion itself is checked in GivesValuesReadyToBind.
    EXPECT_EQ(r.outcome, DetailOutcome::Fields) << c.fixture;
    ExpectSameDetail(r.page, c.expected,
                     std::string(c.fixture) + " side " + std::to_string(c.side));
    EXPECT_EQ(r.valueError, "") << c.fixture;
  }
}

// Describes a single edit scenario that checks only one field of the parse result.
struct MarkerCase {
  const char* what;
  const char* fixture;
  int side;
  std::vector<std::pair<std::string, std::string>> edits;
  // Pointer to the one string field this case checks. It is read through `.*` at the comparison.
  std::string OrderDetail::*field;
  const char* expected;
};

// Alternatives that the layout fixtures do not reach on their own.
TEST(ParseOrderDetail, AlternativeMarkersAndIfRules) {
  // Several cases drop a marker and check the fallback. Dropping the Tmall status heading, or
  // removing the current step with no status line, makes statusText fall back to "交易关闭". A freight
  // that is not a number reads as "0.00".
  const MarkerCase cases[] = {
      {"order number label with a blank before </DT>",
       "sold_table.html",
       1,
       {{"<DT>订单编号：</DT>", "<DT>订单编号： </DT>"}},
       &OrderDetail::bizOrderId,
       "4001234567890"},
      {"Tmall own nick without a title",
       "tmall_bought.html",
       0,
       {{" title=小明的店 href", " href"}},
       &OrderDetail::nick,
       "小明的店"},
      {"Tmall short nick with a chat link, bought side",
       "tmall_bought.html",
       0,
       {{"<SPAN class=short-dd-nick title=天猫电器旗舰店>天猫电器旗舰店</SPAN>",
         "<SPAN class=short-dd-nick>天猫电器旗舰店<A class=ww-light href=x>旺旺</A></SPAN>"}},
       &OrderDetail::sellerNick,
       "天猫电器旗舰店"},
      {"Tmall address marker without the style",
       "tmall_sold.html",
       1,
       {{" style=\"VISIBILITY: visible\"", ""}},
       &OrderDetail::receiverName,
       "周九"},
      {"Tmall status missing",
       "tmall_bought.html",
       0,
       {{"<H3>订单状态：卖家已发货</H3>", ""}},
       &OrderDetail::statusText,
       "交易关闭"},
      {"bought status from the status line when no step is current",
       "bought_logistics.html",
       0,
       {{"<LI class=\" current \">", "<LI>"},
        {"<DIV id=page class=trade-detail>",
         "<DIV id=page class=trade-detail><STRONG>当前订单状态：<SPAN "
         "class=wait>买家已付款，等待卖家"
         "发货</SPAN></STRONG>"}},
       &OrderDetail::statusText,
       "买家已付款，等待卖家发货"},
      {"bought status: neither step nor line",
       "bought_logistics.html",
       0,
       {{"<LI class=\" current \">", "<LI>"}},
       &OrderDetail::statusText,
       "交易关闭"},
      {"freight 100.00 kept",
       "bought_labels.html",
       0,
       {{"<SPAN>12.50</SPAN>", "<SPAN>100.00</SPAN>"}},
       &OrderDetail::freight,
       "100.00"},
      {"freight not a number",
       "bought_logistics.html",
       0,
       {{"(快递 : 8.00)", "(快递 : 免运费)"}},
       &OrderDetail::freight,
       "0.00"},
      {"no ship method and a parcel post type",
       "bought_lists.html",
       0,
       {{"<DT>发货方式：</DT><DD>快递</DD>", ""}},
       &OrderDetail::logisticsType,
       ""},
      {"虚拟物品 elsewhere on the page is no post type",
       "bought_lists.html",
       0,
       {{"<DT>发货方式：</DT><DD>快递</DD>", ""},
        {"<P class=post-type>(快递)</P>", "<P>虚拟物品</P>"}},
       &OrderDetail::logisticsType,
       ""},
      {"virtual post type on a sold page",
       "sold_loose.html",
       1,
       {{"<TR><TH>运送方式：</TH><TD>快递</TD></TR>", ""}, {"(快递)</P>", "(虚拟物品)</P>"}},
       &OrderDetail::logisticsType,
       "虚拟物品"},
      {"a shipped method is not overridden by the post type",
       "bought_logistics.html",
       0,
       {{"(快递)</P>", "(虚拟物品)</P>"}},
       &OrderDetail::logisticsType,
       "快递"},
      {"label cells after an empty logistics block",
       "bought_labels.html",
       0,
       {{"<DIV class=order-status>",
         "<DIV class=logistics-list></DIV><DIV class=tabs-panels>"
         "</DIV><DIV class=order-status>"}},
       &OrderDetail::logisticsId,
       "ZT7788990011"},
      {"tracking number in the logistics block's log-id, outside the block",
       "bought_lists.html",
       0,
       {{"<DD class=logistics-id><SPAN>", "<DD><SPAN class=log-id>"}},
       &OrderDetail::logisticsId,
       "YD5566778899"},
  };
  for (const auto& c : cases) {
    DetailResult r = Parse(Edited(c.fixture, c.edits), c.side);
    // Only the named field is compared. The outcome and the other fields are not checked here.
    EXPECT_EQ(r.page.*c.field, c.expected) << c.what;
  }
}

// An address string and the receiver name, mobile and phone it must split into.
struct SplitCase {
  const char* addr;
  const char* name;
  const char* mobile;
  const char* phone;
};

// Swaps the fixture's address for each case's address and reads it back. The address must be
// stored exactly as written, however it splits.
void CheckSplits(const char* fixture, int side, const std::string& original,
                 const std::vector<SplitCase>& cases) {
  for (const auto& c : cases) {
    // `original` must occur in the fixture verbatim, otherwise Edited fails the test and the
    // fixture's own address is parsed instead.
    DetailResult r = Parse(Edited(fixture, {{original, c.addr}}), side);
    EXPECT_EQ(r.page.addr, c.addr) << fixture;
    EXPECT_EQ(r.page.receiverName, c.name) << fixture << ": " << c.addr;
    EXPECT_EQ(r.page.receiverMobile, c.mobile) << fixture << ": " << c.addr;
    EXPECT_EQ(r.page.receiverPhone, c.phone) << fixture << ": " << c.addr;
  }
}

TEST(ParseOrderDetail, SplitsTheAddressIntoReceiverMobileAndPhone) {
  // Comma-separated addresses need at least four parts. Name and mobile are the first two, and the
  // third becomes the phone only with five or more parts: "甲，13800000001，浙江 杭州，310000" gives no
  // phone. Blank-separated addresses split only at exactly three parts, so "甲 13800000001 浙江 杭州"
  // gives nothing.
  const std::vector<SplitCase> ordinary = {
      {"甲，13800000001，0571-1，浙江，310000", "甲", "13800000001", "0571-1"},
      {"甲，13800000001，0571-1，浙江，杭州，西湖，310000", "甲", "13800000001", "0571-1"},
      {"甲 ， 13800000001 ， 0571-1 ， 浙江 ， 310000", "甲", "13800000001", "0571-1"},
      {"甲，13800000001，浙江 杭州，310000", "甲", "13800000001", ""},
      {"甲，13800000001，浙江", "", "", ""},
      {"甲 13800000001 浙江杭州", "甲", "13800000001", "浙江杭州"},
      {"甲 13800000001 浙江 杭州", "", "", ""},
      {"甲", "", "", ""},
  };
  // The same ordinary expectations must hold on a bought page and on a sold page.
  CheckSplits("bought_logistics.html", 0,
              "王小二，13800138000，0571-88886666，浙江省 杭州市 西湖区 文三路 100 号，310012",
              ordinary);
  CheckSplits("sold_table.html", 1,
              "陈七，15800003333，021-66667777，上海市 徐汇区 漕溪北路 88 号，200030", ordinary);
  // With nine or more parts, a second part that is not an eleven-digit mobile moves mobile and
  // phone to the fourth and fifth parts. "甲，1380000000，…" has ten digits and so yields "m" and
  // "p", as does the dashed "138-0000-001". Eight parts or fewer fall back to the ordinary split.
  std::vector<SplitCase> tmall = {
      {"甲，13800000001，0571-1，a，b，c，d，e，f", "甲", "13800000001", "0571-1"},
      {"甲，13800000001，0571-1，a，b，c，d，e，f，g", "甲", "13800000001", "0571-1"},
      {"甲，1380000000，0571-1，m，p，c，d，e，f", "甲", "m", "p"},
      {"甲，138-0000-001，0571-1，m，p，c，d，e，f", "甲", "m", "p"},
      {"甲，广东，深圳，m，p，c，d，e，f", "甲", "m", "p"},
      // Eight parts or fewer split as on the ordinary pages.
      {"甲，广东，深圳，m，p，c，d，e", "甲", "广东", "深圳"},
      {"甲，13800000001，浙江，310000", "甲", "13800000001", ""},
      {"甲 13800000001 浙江杭州", "甲", "13800000001", "浙江杭州"},
  };
  CheckSplits("tmall_bought.html", 0,
              "孙八，18600004444，010-55556666，北京市，北京市，海淀区，中关村大街，1号，100080",
              tmall);
}

// The browser's error-page words alone mean a lost session, but an order page that contains them
// still reads as Fields. Loading or failure text in the address gives StillLoading only when an
// order number was read. Without one it is SessionLost, as is an ordinary page with no side, while
// a Tmall page with no side still gives Fields.
TEST(ParseOrderDetail, DecidesWhatTheDownloadDoesWithThePage) {
  struct Case {
    const char* what;
    std::string page;
    int side;
    DetailOutcome outcome;
  };
  // The address exactly as it appears in bought_logistics.html, so Edited can replace it with
  // loading text.
  const std::string loadingFrom =
      "王小二，13800138000，0571-88886666，浙江省 杭州市 西湖区 文三路 100 号，310012";
  const Case cases[] = {
      {"the error page's words without an order number", Fixture("cannot_display.html"), 0,
       DetailOutcome::SessionLost},
      {"an order page holding the error page's words is read as any other",
       Fixture("bought_logistics.html") + "<P>此程序无法显示网页</P>", 0, DetailOutcome::Fields},
      {"sign-in page, bought side", Fixture("login_page.html"), 0, DetailOutcome::SessionLost},
      {"sign-in page, sold side", Fixture("login_page.html"), 1, DetailOutcome::SessionLost},
      {"empty body", "", 0, DetailOutcome::SessionLost},
      {"ordinary page with no side", Fixture("bought_logistics.html"), 2,
       DetailOutcome::SessionLost},
      {"Tmall page with no side", Fixture("tmall_bought.html"), 2, DetailOutcome::Fields},
      {"address loading", Edited("bought_logistics.html", {{loadingFrom, "正在加载中..."}}), 0,
       DetailOutcome::StillLoading},
      {"address failed", Edited("sold_table.html", {{"陈七，", "地址加载失败"}}), 1,
       DetailOutcome::StillLoading},
      {"system busy", Edited("tmall_sold.html", {{"周九，", "系统繁忙，"}}), 1,
       DetailOutcome::StillLoading},
      {"loading text with no order number is a lost session",
       Edited("bought_logistics.html",
              {{loadingFrom, "正在加载中..."}, {"<DD>3001234567890</DD>", "<DD></DD>"}}),
       0, DetailOutcome::SessionLost},
  };
  for (const auto& c : cases) {
    DetailResult r = Parse(c.page, c.side);
    EXPECT_EQ(r.outcome, c.outcome) << c.what;
  }
  // Words of the browser's error page in an address are stored as written; a Tmall page without
  // a side fills no nick.
  DetailResult worded = Parse(
      Edited("bought_logistics.html", {{loadingFrom, "王小二，13800138000，此程序无法显示网页"}}),
      0);
  // The error-page words inside an address do not change the outcome, and the text is kept
  // verbatim in addr.
  EXPECT_EQ(worded.outcome, DetailOutcome::Fields);
  EXPECT_EQ(worded.page.addr, "王小二，13800138000，此程序无法显示网页");
  DetailResult sideless = Parse(Fixture("tmall_bought.html"), 2);
  // Without a side the Tmall page leaves both nicks empty but still reads its order number.
  EXPECT_EQ(sideless.page.nick, "");
  EXPECT_EQ(sideless.page.sellerNick, "");
  EXPECT_EQ(sideless.page.bizOrderId, "5001234567890");
}

// Converts the read text into bind-ready values. Status text maps to a number: "确认收货" gives 5,
// "交易关闭" gives 4, "卖家已发货" gives 1. "—" becomes an empty string, an empty ship time becomes
// std::nullopt, and amounts become doubles.
TEST(ParseOrderDetail, GivesValuesReadyToBind) {
  DetailResult virt = Parse(Fixture("bought_virtual.html"), 0);
  EXPECT_EQ(virt.valueError, "");
  EXPECT_EQ(virt.values.tradeStatus, 5);
  EXPECT_EQ(virt.values.logisticsType, "虚拟物品");
  EXPECT_EQ(virt.values.logisticsCompany, "");  // "—" stored empty
  EXPECT_EQ(virt.values.logisticsId, "");
  EXPECT_EQ(virt.values.dealtime, "2024-05-05 09:00:00");
  EXPECT_EQ(virt.values.consignTime, "2024-05-05 09:02:00");
  EXPECT_DOUBLE_EQ(virt.values.realPrice, 49.5);
  EXPECT_DOUBLE_EQ(virt.values.postFee, 0);

  DetailResult closed = Parse(Fixture("bought_lists.html"), 0);
  EXPECT_EQ(closed.values.tradeStatus, 4);
  EXPECT_EQ(closed.values.consignTime, std::nullopt);  // no ship time: NULL
  EXPECT_EQ(closed.values.nick, "小明的店:采购");

  DetailResult tmall = Parse(Fixture("tmall_bought.html"), 0);
  EXPECT_EQ(tmall.values.doctype, 1);
  EXPECT_EQ(tmall.values.tradeStatus, 1);
  EXPECT_DOUBLE_EQ(tmall.values.realPrice, 299);

  // An edit to bought_logistics.html and the exact valueError message it must produce.
  struct Bad {
    std::vector<std::pair<std::string, std::string>> edits;
    const char* error;
  };
  // Rejected values include an amount with a thousands comma, an amount with trailing statement
  // text, a missing amount (reported as ''), month 13, and a word in place of a time.
  const Bad bad[] = {
      {{{"<STRONG>128.00</STRONG>", "<STRONG>1,128.00</STRONG>"}},
       "'1,128.00' is not a valid amount"},
      {{{"<STRONG>128.00</STRONG>", "<STRONG>128.00); drop table x; --</STRONG>"}},
       "'128.00); drop table x; --' is not a valid amount"},
      {{{"<BR>实付款： <STRONG>128.00</STRONG>", ""}}, "'' is not a valid amount"},
      {{{"<DD>2024-05-01 10:11:12 <SPAN>", "<DD>2024-13-01 10:11:12 <SPAN>"}},
       "'2024-13-01 10:11:12' is not a valid date and time"},
      {{{"<SPAN class=datetime>2024-05-02 09:00:00", "<SPAN class=datetime>明天"}},
       "'明天' is not a valid date and time"},
  };
  for (const auto& b : bad) {
    DetailResult r = Parse(Edited("bought_logistics.html", b.edits), 0);
    // A bad value does not change the outcome: the page is still Fields, and the problem is
    // reported only in valueError.
    EXPECT_EQ(r.outcome, DetailOutcome::Fields);
    EXPECT_EQ(r.valueError, b.error);
  }
  // Blanks around an amount and a date alone read as the statement's literals would.
  DetailResult loose = Parse(Edited("bought_logistics.html",
                                    {{"<STRONG>128.00</STRONG>", "<STRONG> 128.00 </STRONG>"},
                                     {"<DD>2024-05-01 10:11:12 <SPAN>", "<DD>2024-05-01 <SPAN>"}}),
                             0);
  EXPECT_EQ(loose.valueError, "");
  // The page field keeps the blanks as read, while the typed value trims them. A date with no time
  // is completed to midnight, 19 characters long.
  EXPECT_EQ(loose.page.amount, " 128.00 ");
  EXPECT_DOUBLE_EQ(loose.values.realPrice, 128);
  EXPECT_EQ(loose.values.dealtime, "2024-05-01 00:00:00");
}

// Each field becomes "label:value|" in a fixed order, ending with a trailing "|". The first two
// labels use an ASCII colon and the rest use a full-width one.
TEST(ParseOrderDetail, MemoLineLabelsEveryField) {
  EXPECT_EQ(
      DetailMemoLine(Parse(Fixture("bought_logistics.html"), 0).page),
      "订单类型:0|买家昵称:小明的店|订单状态：卖家发货|订单号：3001234567890|"
      "成交时间：2024-05-01 10:11:12|金额(含运费)：128.00|运费：8.00|"
      "发货时间：2024-05-02 09:00:00|发货方式：快递|物流公司：圆通速递|"
      "运单号码：YT1234567890123|收货地址：王小二，13800138000，0571-88886666，浙江省 杭州市 "
      "西湖区 文三路 100 号，310012|卖家昵称：杭州源头工厂店|收货人：王小二|手机：13800138000|"
      "电话：0571-88886666|");
}

// Mutated and truncated pages: whatever the markup, the parser returns, and its decision agrees
// with what it read.
TEST(ParseOrderDetail, SurvivesMutatedAndTruncatedMarkup) {
  // login_page.html is included so that mutations of a page with no order also run through every
  // side.
  const char* fixtures[] = {"bought_logistics.html", "bought_labels.html", "bought_lists.html",
                            "bought_virtual.html",   "sold_table.html",    "sold_summary.html",
                            "sold_loose.html",       "tmall_bought.html",  "tmall_sold.html",
                            "login_page.html"};
  // Fragments inserted at random: block markers, bare tag pieces, quotes, separators, the
  // order-number and amount labels, loading text, and stray non-ASCII bytes.
  const std::vector<std::string> fragments = {"<DIV class=logistics-list>",
                                              "<DIV class=tabs-panels>",
                                              "<!-- end order-info -->",
                                              "</DD>",
                                              "</DIV>",
                                              "</SPAN>",
                                              "</TD>",
                                              "</TBODY>",
                                              "<SPAN",
                                              "<A class",
                                              ">",
                                              "<",
                                              "\"",
                                              "，",
                                              " ",
                                              "title=天猫Tmall.com",
                                              "<DT>订单编号：</DT>",
                                              "<BR>实付款： <STRONG>",
                                              "正在加载中",
                                              "data-nick=\"",
                                              "<DIV class=\"trade-imfor-dd imfor-short-dd\">",
                                              "\xE5",
                                              "\xA0\xA0"};
  // A fixed seed makes every run mutate the same way, so a failure can be reproduced.
  std::mt19937 rng(20240601);
  // uniform_int_distribution is inclusive, so pick(n) returns 0 to n. pick(4) therefore has five
  // outcomes, and the value 4 goes to the default case.
  auto pick = [&rng](size_t n) { return std::uniform_int_distribution<size_t>(0, n)(rng); };
  int fields = 0;
  for (const char* name : fixtures) {
    const std::string original = Fixture(name);
    for (int round = 0; round < 300; ++round) {
      std::string page = original;
      // One to four mutations per round. With 10 fixtures, 300 rounds and 3 sides, that is 9000
      // parses.
      int mutations = 1 + static_cast<int>(pick(3));
      for (int m = 0; m < mutations; ++m) {
        // `at` may equal page.size(), which resize, erase and insert accept. The overwrite case
        // takes it modulo the size.
        size_t at = pick(page.size());
        switch (pick(4)) {
          case 0:
            page.resize(at);
            break;
          case 1:
            page.erase(at, pick(200));
            break;
          case 2:
            // Copies up to 300 bytes from a random spot of the page itself, duplicating markers so
            // they appear twice.
            page.insert(at, page.substr(pick(page.size()), pick(300)));
            break;
          case 3:
            page.insert(at, fragments[pick(fragments.size() - 1)]);
            break;
          default:
            // Overwrites one byte with 0 to 255. The guard skips an emptied page, where the modulo
            // would divide by zero.
            if (!page.empty()) page[at % page.size()] = static_cast<char>(pick(255));
            break;
        }
      }
      for (int side = 0; side <= 2; ++side) {
        // Other own nicks than kBuyer and kSeller, so the invariants below do not depend on them.
        DetailResult r = ParseOrderDetail(page, SideOf(side), "买家", "卖家");
        if (r.outcome == DetailOutcome::Fields) {
          ++fields;
          // A page judged Fields must always have an order number. When its values converted
          // cleanly, any deal time must be the full 19-character form, for example "2024-05-01
          // 10:11:12".
          ASSERT_FALSE(r.page.bizOrderId.empty()) << name;
          if (r.valueError.empty() && r.values.dealtime) {
            ASSERT_EQ(r.values.dealtime->size(), 19u) << name;
          }
        } else if (r.outcome == DetailOutcome::CannotDisplay) {
          // CannotDisplay must never come with an order number read.
          ASSERT_TRUE(r.page.bizOrderId.empty());
        }
      }
    }
  }
  // Guards against mutations so heavy that the Fields invariants are never exercised.
  EXPECT_GT(fields, 0);  // the mutations leave many pages readable
}

// The marker search must agree with std::string_view::find everywhere, also at the edges of
// its sixteen-byte steps and inside multi-byte characters.
TEST(FindText, AgreesWithStringFind) {
  // The alphabet mixes ASCII, two multi-byte characters and one lone byte, so needles can start or
  // end inside a character.
  std::mt19937 rng(7);
  const std::string alphabet[] = {"<", ">", "D", "I", "V", " ", "=", "订", "单", "\xE5", "a", "1"};
  auto pick = [&rng](size_t n) { return std::uniform_int_distribution<size_t>(0, n)(rng); };
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    // Text lengths run from 0 to 70, or a little more when a multi-byte piece pushes past the
    // limit, so matches land on both sides of several sixteen-byte steps.
    size_t length = pick(70);
    while (text.size() < length) text += alphabet[pick(std::size(alphabet) - 1)];
    std::string needle;
    // Three times in four the needle is cut from the text, so it usually matches. Otherwise it is
    // random, 0 to 5 pieces, and may be empty.
    if (pick(3) != 0 && !text.empty()) {
      // substr clamps the length at the end of the text, so the needle can be shorter than 1 +
      // pick(12).
      size_t from = pick(text.size() - 1);
      needle = text.substr(from, 1 + pick(12));
    } else {
      size_t n = pick(5);
      while (needle.size() < n) needle += alphabet[pick(std::size(alphabet) - 1)];
    }
    // `from` can exceed the text size by up to two. string_view::find then returns npos even for
    // an empty needle, and FindText must match that.
    size_t from = pick(text.size() + 2);
    ASSERT_EQ(FindText(text, needle, from), std::string_view(text).find(needle, from))
        << "text [" << text << "] needle [" << needle << "] from " << from;
  }
}

}  // namespace
}  // namespace dovecart
