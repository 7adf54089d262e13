#pragma once

namespace dovecart {

// The two sides of the work area: the bought orders of a buyer account (TB_Order_Source,
// _RzListViewSource) and the sold orders of a seller account (TB_Order_Object,
// _RzListViewObject). The same number selects a side's boxes, range, toolbar and list.
inline constexpr int kBoughtSide = 0;
inline constexpr int kSoldSide = 1;

}  // namespace dovecart
