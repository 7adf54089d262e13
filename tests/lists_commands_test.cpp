/*
 * Tests the list commands that build SQL Statements for deleting orders and stripping a mobile
 * prefix, plus the helpers that word delete questions, build detail-page addresses and join copied
 * column text. String cases compare rendered SQL and texts; the others run statements against a
 * real order database file made by test::MakeOrderDatabase in a TempDir and read the rows back.
 * DeleteByUniqids and RemoveMobile86Prefix are shown to undo earlier statements when a later one
 * throws DbError, using triggers that make the database refuse a change.
 */
#include <gtest/gtest.h>

#include "lists/ListCommands.h"
#include "support/OrderDb.h"
#include "support/TestPaths.h"

namespace dovecart {
namespace {

TEST(ListCommands, DeleteStatementsAndQuestions) {
  // Duplicate ids are kept as given; three ids fit in a single statement.
  const auto one = DeleteByUniqidStatements("TB_Order_Object", {"3", "5", "3"});
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].Rendered(), "Delete From TB_Order_Object where Uniqid in (3,5,3)");
  // With one item the question names the column and value; with more it gives only the count.
  EXPECT_EQ(DeleteQuestion("订单号", 1, "3301"), "是否要删除 订单号: 3301");
  EXPECT_EQ(DeleteQuestion("订单号", 2, "3301"), "是否要删除选中的 2 个项?");
  // Bought deletes filter on nick, sold on seller_nick; the part after ':' is dropped and the
  // quote doubled, so o'neil:sub becomes 'o''neil'.
  EXPECT_EQ(DeleteAllStatement(Side::Bought, "o'neil:sub").Rendered(),
            "Delete from TB_Order_Source where nick='o''neil'");
  EXPECT_EQ(DeleteAllStatement(Side::Sold, "shop").Rendered(),
            "Delete from TB_Order_Object where seller_nick='shop'");
  EXPECT_EQ(DeleteAllQuestion(Side::Bought), "是否要删除[已买到宝贝]列表中的所有项?");
  EXPECT_EQ(DeleteAllQuestion(Side::Sold), "是否要删除[已卖出的宝贝]列表中的所有项?");
}

TEST(ListCommands, RemovalStatementsRunOnARealFile) {
  test::TempDir dir;
  auto db = test::MakeOrderDatabase((dir.path() / "orders.db").string());
  // A selection of a whole large list is deleted, however many identities it names.
  std::vector<std::string> ids;
  // 1200 ids need more than one statement, as the EXPECT_GT shows; the extra keep row proves the
  // deletes reach only the listed ids.
  for (int i = 0; i < 1200; ++i) {
    ids.push_back(std::to_string(test::InsertOrder(*db, Side::Bought, {.nick = "b"})));
  }
  const auto keep = test::InsertOrder(*db, Side::Bought, {.nick = "b"});
  const auto statements = DeleteByUniqidStatements("TB_Order_Source", ids);
  EXPECT_GT(statements.size(), 1u);
  for (const auto& st : statements) db->Execute(st.sql, st.params);
  auto left = db->Query("select uniqid from TB_Order_Source");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(std::get<std::int64_t>(left[0][0]), keep);

  // Pairs of stored value and value after Remove86Statements: only a leading "86-" goes, so
  // "86-13800000001" becomes "13800000001" and "86-" becomes empty, while "8613…", "086-…" and an
  // inner "86-" stay.
  const std::vector<std::pair<std::string, std::string>> mobiles = {
      {"86-13800000001", "13800000001"},
      {"8613800000001", "8613800000001"},
      {"086-13800000001", "086-13800000001"},
      {"86-", ""},
      {"13986-000", "13986-000"},
  };
  for (Side side : kBothSides) {
    for (const auto& m : mobiles) test::InsertOrder(*db, side, {.receiverMobile = m.first});
  }
  for (const auto& st : Remove86Statements()) db->Execute(st.sql, st.params);
  for (Side side : kBothSides) {
    // Rows come back in uniqid order, which is insertion order, so row i pairs with mobiles[i] on
    // each side.
    const auto rows = db->Query("select receiver_mobile from " + std::string(OrderTable(side)) +
                                " where receiver_mobile is not null order by uniqid");
    ASSERT_EQ(rows.size(), mobiles.size());
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].text(0), mobiles[i].second);
  }
}

TEST(ListCommands, DeleteAllOfASubAccountDeletesTheRowsItsListShows) {
  test::TempDir dir;
  auto db = test::MakeOrderDatabase((dir.path() / "orders.db").string());
  for (int i = 0; i < 3; ++i) test::InsertOrder(*db, Side::Sold, {.sellerNick = "鹿鸣小铺"});
  test::InsertOrder(*db, Side::Sold, {.sellerNick = "鹿鸣小铺:小美"});
  test::InsertOrder(*db, Side::Sold, {.sellerNick = "别家"});
  // A sub-account name deletes the main shop's three rows, those its list shows, while the row
  // stored under the sub-account name and the other shop's row remain.
  const Statement st = DeleteAllStatement(Side::Sold, "鹿鸣小铺:小美");
  EXPECT_EQ(db->Execute(st.sql, st.params), 3);
  const auto left = db->Query("select seller_nick from TB_Order_Object order by uniqid");
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].text(0), "鹿鸣小铺:小美");
  EXPECT_EQ(left[1].text(0), "别家");
}

TEST(ListCommands, MultiStatementChangesAreAllOrNothing) {
  test::TempDir dir;
  auto db = test::MakeOrderDatabase((dir.path() / "orders.db").string());
  // A selection of more than one chunk whose last chunk the database refuses.
  std::vector<std::string> ids;
  // 700 ids span more than one statement, and the trigger refuses only the last id, so the failure
  // comes after earlier statements have run.
  for (int i = 0; i < 700; ++i) {
    ids.push_back(std::to_string(test::InsertOrder(*db, Side::Bought, {.nick = "b"})));
  }
  db->ExecuteScript(
      "create trigger refuse_delete before delete on TB_Order_Source when old.uniqid=" +
      ids.back() + " begin select raise(abort, 'refused'); end");
  EXPECT_THROW(DeleteByUniqids(*db, "TB_Order_Source", ids), DbError);
  // All 700 rows are still there: the statements that had run were undone.
  EXPECT_EQ(db->Query("select uniqid from TB_Order_Source").size(), ids.size());
  db->ExecuteScript("drop trigger refuse_delete");
  EXPECT_EQ(DeleteByUniqids(*db, "TB_Order_Source", ids), 700);

  // The second "86-" update refused: the first one is undone as well.
  test::InsertOrder(*db, Side::Bought, {.receiverMobile = "86-13800000001"});
  test::InsertOrder(*db, Side::Sold, {.receiverMobile = "86-13900000002"});
  // Only the sold table refuses, so the bought update succeeds first and must then be rolled back.
  db->ExecuteScript(
      "create trigger refuse_update before update on TB_Order_Object "
      "begin select raise(abort, 'refused'); end");
  EXPECT_THROW(RemoveMobile86Prefix(*db), DbError);
  EXPECT_EQ(db->Query("select receiver_mobile from TB_Order_Source")[0].text(0), "86-13800000001");
  db->ExecuteScript("drop trigger refuse_update");
  RemoveMobile86Prefix(*db);
  EXPECT_EQ(db->Query("select receiver_mobile from TB_Order_Source")[0].text(0), "13800000001");
  EXPECT_EQ(db->Query("select receiver_mobile from TB_Order_Object")[0].text(0), "13900000002");
}

// The order id is percent-encoded, blank to %20, & to %26, = to %3D, so it cannot add query
// parameters; a trailing slash on the base is not doubled.
TEST(ListCommands, DetailAddressAndCopyText) {
  // Built on the role's base address, whatever its scheme.
  EXPECT_EQ(DetailPageAddress("http://127.0.0.1:8080", "3301 2&x=1"),
            "http://127.0.0.1:8080/trade/detail/trade_item_detail.htm?bizOrderId="
            "3301%202%26x%3D1");
  EXPECT_EQ(DetailPageAddress("https://trade.taobao.com/", "12345678901"),
            "https://trade.taobao.com/trade/detail/trade_item_detail.htm?bizOrderId=12345678901");

  using V = std::vector<std::string_view>;
  // Values are joined with CRLF; empties before the first non-empty value are dropped, inner and
  // trailing ones kept, and all-empty gives "".
  EXPECT_EQ(CopyColumnText(V{"", "A", "B"}), "A\r\nB");
  EXPECT_EQ(CopyColumnText(V{"A", "", "B"}), "A\r\n\r\nB");
  EXPECT_EQ(CopyColumnText(V{"A", "B", ""}), "A\r\nB\r\n");
  EXPECT_EQ(CopyColumnText(V{"", "", ""}), "");
}

}  // namespace
}  // namespace dovecart
