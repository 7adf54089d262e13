/*
 * Checks the two trading sides: the number each is stored as, how a number read back becomes a
 * Side, PerSide storage indexed by side, and the order table each side maps to.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/Side.h"

namespace dovecart {
namespace {

// The numbers a side is stored and shown by, and the rule for a number read from outside.
TEST(Side, NumbersAtTheBoundary) {
  EXPECT_EQ(SideIndex(Side::Bought), 0);
  EXPECT_EQ(SideIndex(Side::Sold), 1);
  struct Case {
    int index;
    Side side;
  };
  // Only 1 reads as Sold. Every other number, including negative and out-of-range ones, falls back
  // to Bought.
  const Case cases[] = {
      {0, Side::Bought},  {1, Side::Sold},     {2, Side::Bought},
      {-1, Side::Bought}, {256, Side::Bought},
  };
  for (const Case& c : cases) EXPECT_EQ(SideFromIndex(c.index), c.side) << c.index;
  for (Side side : kBothSides) EXPECT_EQ(SideFromIndex(SideIndex(side)), side);
}

TEST(Side, PerSideKeepsEachSidesValueApart) {
  PerSide<std::string> names;
  EXPECT_EQ(names[Side::Bought], "");
  names[Side::Sold] = "sold";
  names[Side::Bought] = "bought";
  EXPECT_EQ(names[Side::Sold], "sold");
  EXPECT_EQ(names[Side::Bought], "bought");
  // PerSide can be a constant read at compile time, with its initial values given in Bought, Sold
  // order.
  constexpr PerSide<int> fixed{{7, 9}};
  static_assert(fixed[Side::Bought] == 7 && fixed[Side::Sold] == 9);
  EXPECT_EQ(std::string(OrderTable(Side::Sold)), "TB_Order_Object");
  EXPECT_EQ(std::string(OrderTable(Side::Bought)), "TB_Order_Source");
}

}  // namespace
}  // namespace dovecart
