#pragma once

#include <cstdint>

#include "common/Side.h"

namespace dovecart {

class ListRow;

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

inline constexpr Rgb kBlack{0, 0, 0};
inline constexpr Rgb kNavy{0, 0, 128};
inline constexpr Rgb kRed{255, 0, 0};

// The background of a row: six pale colours in turn.
Rgb SetFillColor(int rowIndex);

// The text colour of one cell (column as shown: 0 is the caption, k+1 shows text k).
// Bought list: navy for shipped rows (status text maps to 1). Sold list: red for every cell of a
// row that is ready to ship; otherwise navy for the non-empty values taken from the linked
// bought order while a link mode is chosen; otherwise black.
Rgb CellTextColor(Side side, int linkMode, const ListRow& row, int column);

}  // namespace dovecart
