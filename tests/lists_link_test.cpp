/*
 * Tests list loading: BuildListStatement turns a Side and a ListFilter into a statement, and
 * FetchListRows runs it and shapes each row into ListRow texts, a caption and a checked flag. The
 * ListLoadTest fixture gives each test a fresh order database in a TempDir, a Filter helper and
 * Load, which chains the two calls. The cases cover status, date, nick and keyword filtering, the
 * link modes that join sold orders to bought ones, how oddly stored values are shown, and rows
 * keeping their texts after being copied, moved or outliving the others.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "lists/ListLoader.h"
#include "support/OrderDb.h"
#include "support/TestPaths.h"

namespace dovecart {
namespace {

using test::InsertOrder;
using test::OrderSpec;

class ListLoadTest : public ::testing::Test {
 protected:
  // All five status flags on, so by default no status flag excludes a row; as the tests show,
  // 2024-03-31 23:59:59 is inside the range and 2024-04-01 00:00:00 outside. Link mode 0 shows
  // each sold row's own values.
  ListFilter Filter(std::string nick, int linkMode = 0, bool joinOnly = false) {
    ListFilter f;
    f.nick = std::move(nick);
    f.status = {true, true, true, true, true};
    f.dateFrom = "2024-03-01";
    f.dateTo = "2024-03-31";
    f.linkMode = linkMode;
    f.joinOnly = joinOnly;
    return f;
  }
  std::vector<ListRow> Load(Side side, const ListFilter& f) {
    // Only the rows are kept from the fetch result.
    return FetchListRows(*db, side, BuildListStatement(side, f)).rows;
  }
  // "own order|linked tracking number|checked" of every row, sorted (rows of one sold order with
  // several partners come in no defined order).
  std::vector<std::string> Summary(const std::vector<ListRow>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) {
      // For example "S1|SF1|x" for a checked row of S1 linked to tracking number SF1, or "S2||"
      // for an unlinked, unchecked one.
      out.push_back(std::string(r.text(col::kOrderId)) + "|" +
                    std::string(r.text(col::kTrackingId)) + "|" + (r.checked ? "x" : ""));
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  test::TempDir dir;
  // dir is declared first, so it is built before db and destroyed after it, and the database file
  // is closed before its folder goes.
  std::unique_ptr<Database> db = test::MakeOrderDatabase((dir.path() / "orders.db").string());
};

TEST_F(ListLoadTest, BoughtRowsFollowStatusDateAndNickFilters) {
  // a keeps the uniqid, which the row's last text shows.
  const auto a = InsertOrder(*db, Side::Bought,
                             {.nick = "buyer",
                              .sellerNick = "供应商旗舰店",
                              .bizOrderId = "1001",
                              .dealtime = "2024-03-10 10:00:00",
                              .logisticsType = "快递",
                              .logisticsCompany = "顺丰速运",
                              .logisticsId = "SF100",
                              .addr = "浙江省杭州市西湖区文三路90号",
                              .receiverName = "张三",
                              .receiverMobile = "13800000001",
                              .tradeStatus = 1,
                              .doctype = 2,
                              .realPrice = 12.5});
  InsertOrder(*db, Side::Bought,
              {.nick = "buyer",
               .bizOrderId = "1002",
               .dealtime = "2024-03-11 09:00:00",
               .tradeStatus = -1});
  InsertOrder(
      *db, Side::Bought,
      {.nick = "buyer", .bizOrderId = "1003", .dealtime = "2024-03-12 09:00:00", .tradeStatus = 0});
  InsertOrder(*db, Side::Bought, {.nick = "buyer", .bizOrderId = "1004", .tradeStatus = -1});
  InsertOrder(*db, Side::Bought,
              {.nick = "other",
               .bizOrderId = "1005",
               .dealtime = "2024-03-13 09:00:00",
               .tradeStatus = -1});
  InsertOrder(
      *db, Side::Bought,
      {.nick = "buyer", .bizOrderId = "1006", .dealtime = "2024-04-01 00:00:00", .tradeStatus = 2});
  InsertOrder(*db, Side::Bought,
              {.nick = "buyer",
               .bizOrderId = "1007",
               .dealtime = "2024-03-31 23:59:59",
               .consignTime = "2024-04-01 08:00:00",
               .tradeStatus = 2,
               .postFee = 8.0});
  InsertOrder(
      *db, Side::Bought,
      {.nick = "buyer", .bizOrderId = "1008", .dealtime = "2024-03-01 00:00:00", .tradeStatus = 5});

  // Expected order is by deal time, newest first: 1007 (03-31), 1002 (03-11), 1001 (03-10), 1008
  // (03-01); 1005 has another nick and 1006 falls on April 1.
  auto ids = [](const std::vector<ListRow>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.emplace_back(r.text(col::kOrderId));
    return out;
  };
  // Newest first; a NULL deal time never shows; status 0 is no -1 and is filtered out.
  EXPECT_EQ(ids(Load(Side::Bought, Filter("buyer"))),
            (std::vector<std::string>{"1007", "1002", "1001", "1008"}));
  // With every flag off only 1002 shows: a status -1 row passes whatever the flags, while 1004 and
  // 1005 fail on deal time and nick.
  ListFilter none = Filter("buyer");
  none.status = {};
  EXPECT_EQ(ids(Load(Side::Bought, none)), (std::vector<std::string>{"1002"}));

  const auto rows = Load(Side::Bought, Filter("buyer"));
  // Index 2 is 1001 in the order above.
  const ListRow& first = rows[2];
  ASSERT_EQ(first.textCount(), 17);
  // A bought row has 17 texts: status 1 shows as its status word, 12.5 as "12.50", an unset post
  // fee as "0.00", and the last text is the uniqid; the caption carries doctype 2.
  const std::vector<std::string> expected = {"卖家已发货",
                                             "2024-03-10 10:00:00",
                                             "1001",
                                             "",
                                             "12.50",
                                             "0.00",
                                             "",
                                             "快递",
                                             "顺丰速运",
                                             "SF100",
                                             "浙江省杭州市西湖区文三路90号",
                                             "张三",
                                             "13800000001",
                                             "",
                                             "供应商旗舰店",
                                             "buyer",
                                             std::to_string(a)};
  EXPECT_EQ(first.caption(), "2");
  for (int i = 0; i < 17; ++i) EXPECT_EQ(first.text(i), expected[i]) << "text " << i;
  // 1007 is listed on its deal time even though it shipped after the range; a fee of 8.0 shows as
  // "8.00".
  EXPECT_EQ(rows[0].text(col::kConsignTime), "2024-04-01 08:00:00");
  EXPECT_EQ(rows[0].text(col::kPostFee), "8.00");
}

TEST_F(ListLoadTest, KeywordSearchesOwnColumnsWithWildcardsAndQuotes) {
  const std::string day = "2024-03-05 12:00:00";
  InsertOrder(*db, Side::Bought, {.nick = "o'neil", .bizOrderId = "9912345", .dealtime = day});
  InsertOrder(*db, Side::Bought,
              {.nick = "o'neil", .bizOrderId = "2", .dealtime = day, .logisticsId = "YT123456"});
  InsertOrder(*db, Side::Bought,
              {.nick = "o'neil", .bizOrderId = "3", .dealtime = day, .addr = "文三路12345号"});
  InsertOrder(*db, Side::Bought,
              {.nick = "o'neil",
               .bizOrderId = "4",
               .dealtime = day,
               .addr = "it's 1_3 road",
               .receiverName = "12345"});

  // Each count reloads for the nick o'neil, so the quote in the nick is exercised along with the
  // keyword.
  auto count = [&](const std::string& keyword) {
    ListFilter f = Filter("o'neil");
    f.keyword = keyword;
    return Load(Side::Bought, f).size();
  };
  EXPECT_EQ(count("12345"), 3u);      // order number, tracking number, address; not the receiver
  EXPECT_EQ(count(" 12345 "), 3u);    // blanks around the keyword are dropped
  EXPECT_EQ(count("it's"), 1u);       // a quote never breaks the statement
  EXPECT_EQ(count("1_3"), 4u);        // "_" stands for any one character: 123 matches too
  EXPECT_EQ(count("文三路%号"), 1u);  // "%" for any run of characters
  EXPECT_EQ(count("%"), 4u);

  // A sold order is found by its own tracking number, never by the linked one.
  InsertOrder(*db, Side::Bought,
              {.nick = "b",
               .dealtime = day,
               .logisticsId = "SF777888",
               .receiverName = "李四",
               .receiverMobile = "139"});
  // This sold order shares only receiver name and mobile with the bought one, enough for mode 3 to
  // link them.
  InsertOrder(*db, Side::Sold,
              {.sellerNick = "shop",
               .bizOrderId = "S1",
               .dealtime = day,
               .receiverName = "李四",
               .receiverMobile = "139"});
  ListFilter sold = Filter("shop", 3);
  const auto linked = Load(Side::Sold, sold);
  ASSERT_EQ(linked.size(), 1u);
  EXPECT_EQ(linked[0].text(col::kTrackingId), "SF777888");
  sold.keyword = "777888";
  EXPECT_TRUE(Load(Side::Sold, sold).empty());
}

// B1 matches S1 on address, name, mobile and phone and carries S2 as its link id; B2 matches S1 on
// name and mobile only; B3 matches S3 on address only; B4 shares S4's address and an empty name,
// and is linked in no mode.
TEST_F(ListLoadTest, LinkModesJoinTheWholeBoughtTable) {
  // Bought orders of any account, status and date take part in the link.
  InsertOrder(*db, Side::Bought,
              {.nick = "buyerA",
               .bizOrderId = "B1",
               .bizOrderIdFk = "S2",
               .dealtime = "2020-01-01 00:00:00",
               .logisticsType = "快递",
               .logisticsCompany = "顺丰速运",
               .logisticsId = "SF1",
               .addr = "杭州市文三路1号",
               .receiverName = "张三",
               .receiverMobile = "13800000001",
               .receiverPhone = "0571-1",
               .tradeStatus = 5});
  InsertOrder(*db, Side::Bought,
              {.nick = "buyerB",
               .bizOrderId = "B2",
               .logisticsId = "YT2",
               .addr = "宁波市",
               .receiverName = "张三",
               .receiverMobile = "13800000001",
               .receiverPhone = "0571-2"});
  InsertOrder(*db, Side::Bought,
              {.nick = "buyerA",
               .bizOrderId = "B3",
               .logisticsId = "ZT3",
               .addr = "上海市浦东新区世纪大道8号",
               .receiverName = "李四"});
  InsertOrder(*db, Side::Bought,
              {.nick = "buyerA",
               .bizOrderId = "B4",
               .logisticsId = "EM4",
               .addr = "北京市朝阳区",
               .receiverName = ""});
  // Every sold order belongs to shop, and deal times run from S1, newest, to S5, oldest.
  auto sold = [&](const char* id, const char* time, OrderSpec o) {
    o.sellerNick = "shop";
    o.bizOrderId = id;
    o.dealtime = time;
    InsertOrder(*db, Side::Sold, o);
  };
  sold("S1", "2024-03-05 10:00:00",
       {.addr = "杭州市文三路1号",
        .receiverName = "张三",
        .receiverMobile = "13800000001",
        .receiverPhone = "0571-1"});
  sold("S2", "2024-03-04 10:00:00", {.receiverName = "王五"});
  sold("S3", "2024-03-03 10:00:00", {.addr = "上海市浦东新区世纪大道8号", .receiverName = "赵六"});
  sold("S4", "2024-03-02 10:00:00", {.addr = "北京市朝阳区", .receiverName = ""});
  sold("S5", "2024-03-01 10:00:00",
       {.logisticsType = "虚拟物品", .addr = "北京市朝阳区", .tradeStatus = 2});

  using V = std::vector<std::string>;
  struct Case {
    int mode;
    bool joinOnly;
    V expected;
  };
  // joinOnly keeps only linked rows. In mode 3 S1 appears twice, once per matching bought order
  // (SF1 and YT2); mode 1 links S3 through the address alone; mode 2 links S2 through B1's link
  // id.
  const std::vector<Case> cases = {
      {0, false, {"S1||", "S2||", "S3||", "S4||", "S5||x"}},
      {1, false, {"S1|SF1|x", "S2||", "S3|ZT3|x", "S4||", "S5||"}},
      {1, true, {"S1|SF1|x", "S3|ZT3|x"}},
      {2, false, {"S1||", "S2|SF1|x", "S3||", "S4||", "S5||"}},
      {3, false, {"S1|SF1|x", "S1|YT2|x", "S2||", "S3||", "S4||", "S5||"}},
      {3, true, {"S1|SF1|x", "S1|YT2|x"}},
      {4, true, {"S1|SF1|x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + (c.joinOnly ? " inner" : " left"));
    EXPECT_EQ(Summary(Load(Side::Sold, Filter("shop", c.mode, c.joinOnly))), c.expected);
  }

  // A linked row takes exactly the four linked values; the rest is the sold order's own.
  const auto mode2 = Load(Side::Sold, Filter("shop", 2));
  // In mode 2 S2 is linked from B1, so the other-order-id text shows B1's link id "S2" and type
  // and company come from B1, while receiver, seller nick and deal time stay S2's own; a sold row
  // has 18 texts.
  const auto s2 = std::find_if(mode2.begin(), mode2.end(),
                               [](const ListRow& r) { return r.text(col::kOrderId) == "S2"; });
  ASSERT_NE(s2, mode2.end());
  EXPECT_EQ(s2->text(col::kOtherOrderId), "S2");
  EXPECT_EQ(s2->text(col::kLogisticsType), "快递");
  EXPECT_EQ(s2->text(col::kCompany), "顺丰速运");
  EXPECT_EQ(s2->text(col::kReceiver), "王五");
  EXPECT_EQ(s2->text(col::kSellerNick), "shop");
  EXPECT_EQ(s2->text(col::kDealTime), "2024-03-04 10:00:00");
  EXPECT_EQ(s2->textCount(), 18);
}

}  // namespace
// Values that are not what the columns normally hold still show as the list always showed them:
// NULL amounts and dates, texts in number columns, numbers and blobs in text columns, dates in
// another shape.
TEST_F(ListLoadTest, OddlyStoredValuesShowAsText) {
  // text is the index of the text to check, or -1 for the caption.
  struct Case {
    Side side;
    const char* column;
    DbValue stored;
    int text;  // -1: the caption
    const char* shown;
  };
  using I = std::int64_t;
  // Traced results: text "12.345" gives "12.35", -0.004 gives "0.00" without a sign, integer 7
  // gives "7.00", and 1e16 is written out in full. Doctype 3.7 shows as "3", while "x" and NULL
  // show as "0". "2024-3-5 1:02:03" is padded to "2024-03-05 01:02:03", while a non-date is shown
  // unchanged.
  const std::vector<Case> cases = {
      {Side::Bought, "real_price", DbValue(), col::kRealPrice, "0.00"},
      {Side::Bought, "real_price", std::string("abc"), col::kRealPrice, "0.00"},
      {Side::Bought, "real_price", std::string("12.345"), col::kRealPrice, "12.35"},
      {Side::Sold, "real_price", -0.004, col::kRealPrice, "0.00"},
      {Side::Sold, "post_fee", I{7}, col::kPostFee, "7.00"},
      {Side::Sold, "post_fee", 1e16, col::kPostFee, "10000000000000000.00"},
      {Side::Bought, "doctype", 3.7, -1, "3"},
      {Side::Bought, "doctype", std::string("x"), -1, "0"},
      {Side::Sold, "doctype", DbValue(), -1, "0"},
      {Side::Sold, "doctype", I{-12}, -1, "-12"},
      {Side::Bought, "consign_time", std::string("2024-3-5 1:02:03"), col::kConsignTime,
       "2024-03-05 01:02:03"},
      {Side::Sold, "consign_time", std::string("not a date"), col::kConsignTime, "not a date"},
      {Side::Sold, "consign_time", DbValue(), col::kConsignTime, ""},
      {Side::Bought, "addr", DbValue(), col::kAddr, ""},
      {Side::Sold, "receiver_mobile", I{13800000001}, col::kMobile, "13800000001"},
      {Side::Bought, "bizOrderId", 1.5, col::kOrderId, "1.5"},
      {Side::Sold, "identcode", std::string("ID-7"), col::kIdentCode, "ID-7"},
      {Side::Sold, "logistics_id", std::string(""), col::kTrackingId, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.column) + (c.side == Side::Sold ? " sold" : " bought"));
    // Each case starts from one visible row, so exactly one row loads.
    const std::int64_t id = InsertOrder(*db, c.side,
                                        {.nick = "n",
                                         .sellerNick = "n",
                                         .bizOrderId = "1",
                                         .dealtime = "2024-03-10 10:00:00",
                                         .tradeStatus = 2});
    const std::string table = OrderTable(c.side);
    // The raw value is bound as a parameter, so the stored type of the case is kept; only the
    // column name is spliced in.
    db->Execute("update " + table + " set " + c.column + "=? where uniqid=?", {c.stored, id});
    const auto rows = Load(c.side, Filter("n"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(c.text < 0 ? rows[0].caption() : rows[0].text(c.text), c.shown);
    // Deleting the row leaves the table empty for the next case.
    db->Execute("delete from " + table + " where uniqid=?", {id});
  }
}

// Every text of a sold row lands at its index, with and without a link.
TEST_F(ListLoadTest, SoldRowTextsByIndex) {
  // Matches S1 on receiver name and mobile, so mode 3 links them.
  InsertOrder(*db, Side::Bought,
              {.nick = "buyer",
               .bizOrderId = "B1",
               .bizOrderIdFk = "F1",
               .logisticsType = "快递",
               .logisticsCompany = "圆通速递",
               .logisticsId = "YT9",
               .receiverName = "张三",
               .receiverMobile = "139"});
  const std::int64_t id = InsertOrder(*db, Side::Sold,
                                      {.nick = "买家甲",
                                       .sellerNick = "shop",
                                       .bizOrderId = "S1",
                                       .bizOrderIdFk = "own-fk",
                                       .dealtime = "2024-03-10 10:00:00",
                                       .consignTime = "2024-03-11 11:00:00",
                                       .logisticsType = "自己联系",
                                       .logisticsCompany = "own-co",
                                       .logisticsId = "own-id",
                                       .addr = "地址",
                                       .receiverName = "张三",
                                       .receiverMobile = "139",
                                       .receiverPhone = "0571",
                                       .identcode = "识别-1",
                                       .tradeStatus = 2,
                                       .doctype = 4,
                                       .realPrice = 99.5,
                                       .postFee = 0.125});
  // A post fee of 0.125 shows as "0.13"; indexes 7 to 9 are left empty because each mode sets them
  // with the other-order-id text, and identcode is the 18th text.
  const std::vector<std::string> common = {"买家已付款",
                                           "2024-03-10 10:00:00",
                                           "S1",
                                           "",
                                           "99.50",
                                           "0.13",
                                           "2024-03-11 11:00:00",
                                           "",
                                           "",
                                           "",
                                           "地址",
                                           "张三",
                                           "139",
                                           "0571",
                                           "shop",
                                           "买家甲",
                                           std::to_string(id),
                                           "识别-1"};
  // Mode 0 shows the sold order's own link id, type, company and tracking number; mode 3 shows
  // those of the bought order B1.
  for (int mode : {0, 3}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    std::vector<std::string> expected = common;
    const std::vector<std::string> linked =
        mode == 0 ? std::vector<std::string>{"own-fk", "自己联系", "own-co", "own-id"}
                  : std::vector<std::string>{"F1", "快递", "圆通速递", "YT9"};
    expected[col::kOtherOrderId] = linked[0];
    expected[col::kLogisticsType] = linked[1];
    expected[col::kCompany] = linked[2];
    expected[col::kTrackingId] = linked[3];
    const auto rows = Load(Side::Sold, Filter("shop", mode));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].caption(), "4");
    ASSERT_EQ(rows[0].textCount(), 18);
    for (int i = 0; i < 18; ++i) EXPECT_EQ(rows[0].text(i), expected[i]) << "text " << i;
    EXPECT_TRUE(rows[0].checked);
  }
}

// Rows read from the database share big pieces of memory: rows that fill more than one piece,
// a row too large for a piece, and rows kept after the others are gone all keep their texts.
TEST_F(ListLoadTest, LargeRowsAndRowsKeptApartKeepTheirTexts) {
  // Each address is one letter repeated, and every length is different, so a text taken from the
  // wrong row or cut short fails the comparison; address 7 is made 300000 bytes long.
  std::vector<std::string> addrs;
  for (int i = 0; i < 40; ++i)
    addrs.push_back(std::string(60000 + i, static_cast<char>('a' + i % 26)));
  addrs[7] = std::string(300000, 'L');
  for (int i = 0; i < 40; ++i) {
    char time[32];
    // Days cycle from 28 down to 1, so row order differs from i and each row is matched to its
    // address by the order id, which is i.
    std::snprintf(time, sizeof time, "2024-03-%02d 10:00:00", 28 - i % 28);
    InsertOrder(*db, Side::Sold,
                {.sellerNick = "shop",
                 .bizOrderId = std::to_string(i),
                 .dealtime = time,
                 .addr = addrs[static_cast<size_t>(i)]});
  }
  std::vector<ListRow> rows = Load(Side::Sold, Filter("shop"));
  ASSERT_EQ(rows.size(), 40u);
  for (const ListRow& r : rows) {
    EXPECT_EQ(r.text(col::kAddr), addrs[std::stoul(std::string(r.text(col::kOrderId)))]);
  }
  // One row copied and one moved out before clear() destroys all the others; both must still read
  // their own addresses afterward.
  const ListRow kept = rows[5];
  ListRow moved = std::move(rows[30]);
  const std::string keptId(kept.text(col::kOrderId));
  const std::string movedId(moved.text(col::kOrderId));
  rows.clear();
  EXPECT_EQ(kept.text(col::kAddr), addrs[std::stoul(keptId)]);
  EXPECT_EQ(moved.text(col::kAddr), addrs[std::stoul(movedId)]);
}

}  // namespace dovecart
