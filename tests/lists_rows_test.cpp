#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "lists/ListColors.h"
#include "lists/ListRow.h"
#include "lists/ListSort.h"
#include "lists/ListStatements.h"

namespace dovecart {
namespace {

TEST(ListRows, AmountsShowTwoDecimalsOfTheStoredMoney) {
  const std::vector<std::pair<double, const char*>> cases = {
      {0, "0.00"},        {12.5, "12.50"},     {8.125, "8.13"},  {2.675, "2.68"},
      {0.005, "0.01"},    {-1.5, "-1.50"},     {-0.001, "0.00"}, {1234567.891, "1234567.89"},
      {99.9949, "99.99"}, {0.1 + 0.2, "0.30"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(FormatAmount(value), text) << value;
}

TEST(ListRows, TextsKeepTheirIndexesWhenOneChanges) {
  ListRow row({"1", "买家已付款", "", "123", "x"});
  row.setText(col::kDealTime, "2024-03-01 00:00:00");
  row.setText(col::kOrderId, "");
  row.setText(7, "ignored: the row has no text 7");
  EXPECT_EQ(row.caption(), "1");
  EXPECT_EQ(row.text(0), "买家已付款");
  EXPECT_EQ(row.text(1), "2024-03-01 00:00:00");
  EXPECT_EQ(row.text(2), "");
  EXPECT_EQ(row.text(3), "x");
  EXPECT_EQ(row.text(4), "");
  EXPECT_EQ(row.textCount(), 4);
}

TEST(ListRows, CopiesMovesAndChangesLeaveOtherRowsAlone) {
  ListRow a({"1", "x", "yy", "zzz"});
  a.checked = true;
  ListRow b = a;
  b.setText(0, "changed");
  EXPECT_EQ(a.text(0), "x");
  EXPECT_EQ(b.text(0), "changed");
  EXPECT_TRUE(b.checked);
  // A value that lies in the row's own texts.
  a.setText(2, a.text(1));
  a.setText(0, a.text(0).substr(0, 0));
  EXPECT_EQ(a.text(0), "");
  EXPECT_EQ(a.text(1), "yy");
  EXPECT_EQ(a.text(2), "yy");
  EXPECT_EQ(a.caption(), "1");

  ListRow moved = std::move(b);
  EXPECT_EQ(moved.text(0), "changed");
  EXPECT_EQ(b.textCount(), 0);  // NOLINT(bugprone-use-after-move): a moved-from row is empty
  EXPECT_EQ(b.caption(), "");
  b = moved;
  EXPECT_EQ(b.text(2), "zzz");
  b = ListRow();
  EXPECT_EQ(b.text(0), "");
  EXPECT_EQ(moved.text(2), "zzz");
}

TEST(ListSort, ComparisonRoundsShortDecimalsAndFoldsAsciiCase) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  };
  const std::vector<Case> cases = {
      {"8.50", "8.40", 0},      // both round to 8
      {"8.50", "9.49", -1},     // 8 against 9
      {"2.5", "2", 0},          // halves go to the even neighbour
      {"3.5", "4.4", 0},        // 4 against 4
      {"12.00", "100.00", -1},  // by value, not by text
      {"9", "10", -1},
      {"999999999", "1000000000", 1},  // a 10-character text is compared as text
      {"abc", "ABD", -1},
      {"ABC", "abc", 0},
      {"", "0", -1},       // empty is no decimal text
      {"1.", "1", 1},      // nor is a text ending in a point
      {"张三", "abc", 1},  // other bytes by their code
      {"2024-03-01 10:00:00", "2024-03-01 09:00:00", 1},
      {"等待买家付款", "买家已付款", -1},  // by the code page's codes: pinyin order
      {"张三", "李四", 1},
      {"王𠀀", "王", 1},  // a character GBK lacks still sorts after the shorter text
  };
  for (const auto& c : cases) {
    const int r = CompareColumnTexts(c.a, c.b);
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
  }
  EXPECT_EQ(RoundedSortText("8.50"), "0000000008");
  EXPECT_EQ(RoundedSortText("0.5000001"), "0000000001");
}

TEST(ListSort, AmountColumnSortsDescendingThenAscending) {
  std::vector<ListRow> rows;
  for (const char* amount : {"8.50", "12.00", "100.00", "8.40", "0.00"}) {
    rows.push_back(ListRow({"0", "买家已付款", "", amount, "", amount}));
  }
  auto amounts = [&](const std::vector<int>& order) {
    std::vector<std::string> out;
    for (int i : order) out.emplace_back(rows[i].text(col::kRealPrice));
    return out;
  };
  const auto down = amounts(SortOrder(rows, 5, false));
  EXPECT_EQ(std::vector<std::string>(down.begin(), down.begin() + 2),
            (std::vector<std::string>{"100.00", "12.00"}));
  EXPECT_EQ(down[4], "0.00");
  const auto up = amounts(SortOrder(rows, 5, true));
  EXPECT_EQ(up[0], "0.00");
  EXPECT_EQ(std::vector<std::string>(up.begin() + 3, up.end()),
            (std::vector<std::string>{"12.00", "100.00"}));
  // Column 0 sorts by caption.
  rows[2] = ListRow({"2", "x"});
  EXPECT_EQ(SortOrder(rows, 0, false)[0], 2);
}

// The status column in ascending order, as the code page orders it.
TEST(ListSort, ChineseTextsSortByTheirCodePageCodes) {
  std::vector<ListRow> rows;
  for (const char* status :
       {"买家已付款", "交易关闭", "交易成功", "卖家已发货", "未知", "等待买家付款"}) {
    rows.push_back(ListRow({"0", status}));
  }
  std::vector<std::string> up;
  for (int i : SortOrder(rows, 1, true)) up.emplace_back(rows[i].text(0));
  EXPECT_EQ(up, (std::vector<std::string>{"等待买家付款", "交易成功", "交易关闭", "买家已付款",
                                          "卖家已发货", "未知"}));
}

// Characters whose second code-page byte lies in 'A'..'Z' keep it: only single-byte letters fold.
// Code points: 丄 81 41, 乑 81 5A, 乣 81 60, 乤 81 61.
TEST(ListSort, TrailBytesOfDoubleByteCharactersAreNotFolded) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  };
  const std::vector<Case> cases = {
      {"丄", "乤", -1},  // 81 41 against 81 61, not equal
      {"丄丙", "乑甲", -1},   {"乑甲", "乣乙", -1},  {"乣乙", "乤丁", -1},
      {"乑", "乣", -1},   // 81 5A against 81 60: a folded 5A would come after
      {"丄A", "丄a", 0},  // a letter after a double-byte character still folds
      {"Z乤", "z乤", 0},      {"乤丁Q", "乤丁q", 0}, {"𠀀Z", "𠀀z", 0},  // four-byte too
      {"abc丄", "ABC乤", -1},
  };
  for (const auto& c : cases) {
    const int r = CompareColumnTexts(c.a, c.b);
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
  }
  std::vector<ListRow> rows;
  for (const char* name : {"乣乙", "乤丁", "丄丙", "乑甲"}) rows.push_back(ListRow({"0", name}));
  std::vector<std::string> up;
  for (int i : SortOrder(rows, 1, true)) up.emplace_back(rows[i].text(0));
  EXPECT_EQ(up, (std::vector<std::string>{"丄丙", "乑甲", "乣乙", "乤丁"}));
}

// Numbers and words in one column give no consistent order (9 < 10 < 1a < 9); sorting such a
// column must still give every row exactly once.
TEST(ListSort, InconsistentColumnStillGivesAPermutation) {
  std::mt19937 gen(7);
  const char* values[] = {"9", "10", "1a", "8.5", "", "abc", "0.5", "Z", "100000000000"};
  std::vector<ListRow> rows;
  for (int i = 0; i < 5000; ++i) rows.push_back(ListRow({"0", values[gen() % 9]}));
  for (bool ascending : {false, true}) {
    auto order = SortOrder(rows, 1, ascending);
    std::sort(order.begin(), order.end());
    for (int i = 0; i < 5000; ++i) ASSERT_EQ(order[i], i);
  }
}

TEST(ListColors, FillAndTextColoursPerRowAndCell) {
  EXPECT_EQ(SetFillColor(0), (Rgb{240, 255, 240}));
  EXPECT_EQ(SetFillColor(5), (Rgb{255, 240, 255}));
  EXPECT_EQ(SetFillColor(8), (Rgb{255, 240, 240}));

  auto row = [](const char* status, const char* fk, const char* type, const char* tracking) {
    return ListRow({"0", status, "", "S1", fk, "1.00", "0.00", "", type, "顺丰速运", tracking});
  };
  struct Case {
    const char* name;
    Side side;
    int mode;
    ListRow row;
    int column;
    Rgb expected;
  };
  const std::vector<Case> cases = {
      {"bought shipped", Side::Bought, 0, row("卖家已发货", "", "", ""), 3, kNavy},
      {"bought paid", Side::Bought, 0, row("买家已付款", "", "", "T1"), 3, kBlack},
      {"sold ready: every cell", Side::Sold, 0, row("买家已付款", "", "", "T1"), 1, kRed},
      {"sold virtual goods", Side::Sold, 3, row("买家已付款", "", "虚拟物品", ""), 12, kRed},
      {"sold shipped, linked number", Side::Sold, 3, row("卖家已发货", "B1", "", "T1"), 10, kNavy},
      {"sold shipped, linked company", Side::Sold, 1, row("卖家已发货", "", "", ""), 9, kNavy},
      {"sold shipped, empty linked cell", Side::Sold, 1, row("卖家已发货", "", "", ""), 4, kBlack},
      {"sold shipped, own column", Side::Sold, 3, row("卖家已发货", "B1", "", "T1"), 3, kBlack},
      {"sold shipped, no link mode", Side::Sold, 0, row("卖家已发货", "B1", "", "T1"), 10, kBlack},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CellTextColor(c.side, c.mode, c.row, c.column), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace dovecart
