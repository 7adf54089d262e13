/*
 * Chooses the colours of the order lists: backgrounds cycle through six pale tints by row index,
 * and text colour follows the row's status, its readiness to ship and its linked columns.
 */
#include "lists/ListColors.h"

#include "common/TradeStatus.h"
#include "lists/ListRow.h"
#include "lists/ListStatements.h"

namespace dovecart {

Rgb SetFillColor(int rowIndex) {
  static constexpr Rgb kFill[6] = {{240, 255, 240}, {255, 255, 240}, {255, 240, 240},
                                   {240, 255, 255}, {240, 240, 255}, {255, 240, 255}};
  int i = rowIndex % 6;
  // The % operator keeps the sign of a negative index, so -1 % 6 is -1; adding 6 turns that into
  // index 5.
  if (i < 0) i += 6;
  return kFill[i];
}

Rgb CellTextColor(Side side, int linkMode, const ListRow& row, int column) {
  const int status = Str_To_TradeStatus(row.text(col::kStatus));
  if (side != Side::Sold) return status == kStatusSent ? kNavy : kBlack;
  if (IsReadyToShip(row.text(col::kTrackingId), row.text(col::kLogisticsType), status)) return kRed;
  if (linkMode != 0) {
    // Shown column 0 is the caption, so shown column 4 holds text 3.
    const int text = column - 1;
    const bool linkedColumn = text == col::kOtherOrderId || text == col::kLogisticsType ||
                              text == col::kCompany || text == col::kTrackingId;
    if (linkedColumn && !row.text(text).empty()) return kNavy;
  }
  return kBlack;
}

}  // namespace dovecart
