#pragma once

#include <array>
#include <cstddef>

namespace dovecart {

// The two sides of the main window; a side selects its table, list, filters, toolbar and
// process-panel position.
enum class Side {
  Bought,  // buyer account, TB_Order_Source, _RzListViewSource
  Sold,    // seller account, TB_Order_Object, _RzListViewObject
};

inline constexpr std::array<Side, 2> kBothSides = {Side::Bought, Side::Sold};

// The side's number where it is stored or shown outside the program's types (0 bought, 1 sold).
constexpr int SideIndex(Side side) {
  return side == Side::Sold ? 1 : 0;
}

// The side of a number that comes from outside: 1 is the sold side, any other value the bought.
constexpr Side SideFromIndex(int index) {
  return index == 1 ? Side::Sold : Side::Bought;
}

// One value for each side, reached by the side.
template <class T>
struct PerSide {
  std::array<T, 2> items{};

  constexpr T& operator[](Side side) { return items[static_cast<std::size_t>(SideIndex(side))]; }
  constexpr const T& operator[](Side side) const {
    return items[static_cast<std::size_t>(SideIndex(side))];
  }
};

// The table of a side's orders.
constexpr const char* OrderTable(Side side) {
  return side == Side::Sold ? "TB_Order_Object" : "TB_Order_Source";
}

}  // namespace dovecart
