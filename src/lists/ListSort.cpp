#include "lists/ListSort.h"

#include <algorithm>

#include "common/Text.h"
#include "lists/ListRow.h"

namespace dovecart {
namespace {

constexpr size_t kShortDecimal = 10;

bool IsShortDecimal(std::string_view t) {
  return t.size() < kShortDecimal && IsDecimalText(t);
}

int CompareFolded(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(FoldAscii(a[i]));
    const auto y = static_cast<unsigned char>(FoldAscii(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

struct SortKey {
  std::string_view text;
  bool shortDecimal = false;
  std::string rounded;
};

int CompareKeys(const SortKey& a, const SortKey& b) {
  if (a.shortDecimal && b.shortDecimal) return a.rounded.compare(b.rounded);
  return CompareFolded(a.text, b.text);
}

}  // namespace

std::string_view ColumnText(const ListRow& row, int column) {
  return column == 0 ? row.caption() : row.text(column - 1);
}

std::string RoundedSortText(std::string_view decimal) {
  const size_t point = decimal.find('.');
  std::string_view whole = decimal.substr(0, point);
  std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : decimal.substr(point + 1);
  unsigned long long value = 0;
  for (char c : whole) value = value * 10 + static_cast<unsigned>(c - '0');
  // Round on the decimal digits themselves: above one half up, exactly one half to even.
  if (!fraction.empty()) {
    const bool restIsZero = fraction.find_first_not_of('0', 1) == std::string_view::npos;
    if (fraction[0] > '5' || (fraction[0] == '5' && !restIsZero) ||
        (fraction[0] == '5' && restIsZero && value % 2 == 1)) {
      ++value;
    }
  }
  std::string digits = std::to_string(value);
  if (digits.size() < kShortDecimal) digits.insert(0, kShortDecimal - digits.size(), '0');
  return digits;
}

int CompareColumnTexts(std::string_view a, std::string_view b) {
  if (IsShortDecimal(a) && IsShortDecimal(b)) {
    const std::string x = RoundedSortText(a), y = RoundedSortText(b);
    return x == y ? 0 : (x < y ? -1 : 1);
  }
  return CompareFolded(a, b);
}

std::vector<int> SortOrder(const std::vector<ListRow>& rows, int column, bool ascending) {
  const size_t n = rows.size();
  std::vector<SortKey> keys(n);
  for (size_t i = 0; i < n; ++i) {
    keys[i].text = ColumnText(rows[i], column);
    keys[i].shortDecimal = IsShortDecimal(keys[i].text);
    if (keys[i].shortDecimal) keys[i].rounded = RoundedSortText(keys[i].text);
  }
  auto before = [&](int x, int y) {
    const int c = CompareKeys(keys[x], keys[y]);
    return ascending ? c < 0 : c > 0;
  };
  // Bottom-up merge sort: every loop is bounded by the index ranges, whatever the comparison says.
  std::vector<int> order(n), scratch(n);
  for (size_t i = 0; i < n; ++i) order[i] = static_cast<int>(i);
  for (size_t width = 1; width < n; width *= 2) {
    for (size_t lo = 0; lo < n; lo += 2 * width) {
      const size_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
      size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) scratch[k++] = before(order[j], order[i]) ? order[j++] : order[i++];
      while (i < mid) scratch[k++] = order[i++];
      while (j < hi) scratch[k++] = order[j++];
    }
    order.swap(scratch);
  }
  return order;
}

}  // namespace dovecart
