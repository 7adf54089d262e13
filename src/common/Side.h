#pragma once

namespace dovecart {

// The two sides of the main window; the same number selects a side's table, list, filters,
// toolbar and process-panel position.
inline constexpr int kBoughtSide = 0;  // buyer account, TB_Order_Source, _RzListViewSource
inline constexpr int kSoldSide = 1;    // seller account, TB_Order_Object, _RzListViewObject

// The table of a side's orders.
constexpr const char* OrderTable(int side) {
  return side == kSoldSide ? "TB_Order_Object" : "TB_Order_Source";
}

}  // namespace dovecart
