#include <gtest/gtest.h>

#include "lists/ListCommands.h"
#include "support/OrderDb.h"
#include "support/TestPaths.h"

namespace dovecart {
namespace {

TEST(ListCommands, DeleteStatementsAndQuestions) {
  const auto one = DeleteByUniqidStatements("TB_Order_Object", {"3", "5", "3"});
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].Rendered(), "Delete From TB_Order_Object where Uniqid in (3,5,3)");
  EXPECT_EQ(DeleteQuestion("订单号", 1, "3301"), "是否要删除 订单号: 3301");
  EXPECT_EQ(DeleteQuestion("订单号", 2, "3301"), "是否要删除选中的 2 个项?");
  EXPECT_EQ(DeleteAllStatement(kBoughtSide, "o'neil:sub").Rendered(),
            "Delete from TB_Order_Source where nick='o''neil:sub'");
  EXPECT_EQ(DeleteAllStatement(kSoldSide, "shop").Rendered(),
            "Delete from TB_Order_Object where seller_nick='shop'");
  EXPECT_EQ(DeleteAllQuestion(kBoughtSide), "是否要删除[已买到宝贝]列表中的所有项?");
  EXPECT_EQ(DeleteAllQuestion(kSoldSide), "是否要删除[已卖出的宝贝]列表中的所有项?");
}

TEST(ListCommands, RemovalStatementsRunOnARealFile) {
  test::TempDir dir;
  auto db = test::MakeOrderDatabase((dir.path() / "orders.db").string());
  // A selection of a whole large list is deleted, however many identities it names.
  std::vector<std::string> ids;
  for (int i = 0; i < 1200; ++i) {
    ids.push_back(std::to_string(test::InsertOrder(*db, kBoughtSide, {.nick = "b"})));
  }
  const auto keep = test::InsertOrder(*db, kBoughtSide, {.nick = "b"});
  const auto statements = DeleteByUniqidStatements("TB_Order_Source", ids);
  EXPECT_GT(statements.size(), 1u);
  for (const auto& st : statements) db->Execute(st.sql, st.params);
  auto left = db->Query("select uniqid from TB_Order_Source");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(std::get<std::int64_t>(left[0][0]), keep);

  const std::vector<std::pair<std::string, std::string>> mobiles = {
      {"86-13800000001", "13800000001"},
      {"8613800000001", "8613800000001"},
      {"086-13800000001", "086-13800000001"},
      {"86-", ""},
      {"13986-000", "13986-000"},
  };
  for (int side : {kBoughtSide, kSoldSide}) {
    for (const auto& m : mobiles) test::InsertOrder(*db, side, {.receiverMobile = m.first});
  }
  for (const auto& st : Remove86Statements()) db->Execute(st.sql, st.params);
  for (int side : {kBoughtSide, kSoldSide}) {
    const auto rows = db->Query("select receiver_mobile from " + std::string(OrderTable(side)) +
                                " where receiver_mobile is not null order by uniqid");
    ASSERT_EQ(rows.size(), mobiles.size());
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].text(0), mobiles[i].second);
  }
}

TEST(ListCommands, DetailAddressAndCopyText) {
  EXPECT_EQ(DetailPageAddress("trade.example.com:8080", "3301 2&x=1"),
            "http://trade.example.com:8080/trade/detail/trade_item_detail.htm?bizOrderId="
            "3301%202%26x%3D1");
  EXPECT_EQ(DetailPageAddress("trade.example.com", "12345678901"),
            "http://trade.example.com/trade/detail/trade_item_detail.htm?bizOrderId=12345678901");

  using V = std::vector<std::string_view>;
  EXPECT_EQ(CopyColumnText(V{"", "A", "B"}), "A\r\nB");
  EXPECT_EQ(CopyColumnText(V{"A", "", "B"}), "A\r\n\r\nB");
  EXPECT_EQ(CopyColumnText(V{"A", "B", ""}), "A\r\nB\r\n");
  EXPECT_EQ(CopyColumnText(V{"", "", ""}), "");
}

}  // namespace
}  // namespace dovecart
