#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dovecart {

class ListRow;

// What a row shows in a column: its caption for column 0, text c-1 for column c.
std::string_view ColumnText(const ListRow& row, int column);

// A short decimal text (IsDecimalText, fewer than 10 characters) rounded to a whole number,
// halves to the even neighbour, written with 10 digits: "8.50" -> "0000000008".
std::string RoundedSortText(std::string_view decimal);

// The comparison of two column texts in ascending sense (<0, 0, >0): when both are short decimal
// texts their rounded forms are compared, otherwise the texts in the Chinese code page (GBK bytes,
// GB18030 for characters GBK lacks): ASCII letters without case and every other byte by its code
// (the bytes of a double-byte character, 'A'..'Z' among them, unfolded), so common Chinese
// characters come in pinyin order and the rest in code-page order.
int CompareColumnTexts(std::string_view a, std::string_view b);

// The new order of the rows when a column header is clicked: entry i is the old index of the row
// that goes to position i. `ascending` false negates the comparison. The comparison need not be
// a consistent order (numbers and words in one column), so a guarded merge sort is used.
std::vector<int> SortOrder(const std::vector<ListRow>& rows, int column, bool ascending);

}  // namespace dovecart
