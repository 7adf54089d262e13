#include "lists/ListSort.h"

#include <iconv.h>

#include <algorithm>

#include "common/Text.h"
#include "lists/ListRow.h"

namespace dovecart {
namespace {

constexpr size_t kShortDecimal = 10;

bool IsShortDecimal(std::string_view t) {
  return t.size() < kShortDecimal && IsDecimalText(t);
}

// ASCII letters folded to lower case, in the code page's bytes: a byte from 0x81 on leads a
// double-byte character (or a four-byte one, whose bytes pair up the same way) and its trail
// byte, which may lie in 'A'..'Z', is part of that character and keeps its code. Folding it
// would move characters such as 丄 (81 41) onto others (乤, 81 61).
void FoldCodePageAscii(std::string& bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (static_cast<unsigned char>(bytes[i]) >= 0x81) {
      ++i;  // the trail byte, as it is
    } else {
      bytes[i] = FoldAscii(bytes[i]);
    }
  }
}

// A text that is not GB18030 (it did not convert) keeps its UTF-8 bytes, where every byte below
// 0x80 is a character of its own.
void FoldUtf8Ascii(std::string& bytes) {
  for (char& c : bytes) c = FoldAscii(c);
}

int CompareBytes(std::string_view a, std::string_view b) {
  const int c = a.compare(b);
  return (c > 0) - (c < 0);
}

// Texts are held in UTF-8, but a column sorts by the codes of the text in the Chinese code page,
// where common characters stand in pinyin order (what users expect of names, addresses and
// couriers). GB18030 gives every GBK character its GBK bytes and can carry the rest too. One
// converter serves a whole sort; a text that does not convert keeps its own bytes.
class CodePageBytes {
 public:
  CodePageBytes() : cd_(iconv_open("GB18030", "UTF-8")) {}
  ~CodePageBytes() {
    if (ok()) iconv_close(cd_);
  }
  CodePageBytes(const CodePageBytes&) = delete;
  CodePageBytes& operator=(const CodePageBytes&) = delete;

  // The text's sort key: its code-page bytes with ASCII letters folded to lower case.
  std::string operator()(std::string_view utf8) {
    const bool ascii = std::all_of(utf8.begin(), utf8.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    std::string out(utf8);
    if (ascii || !ok()) {
      FoldUtf8Ascii(out);
      return out;
    }
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // a fresh state for every text
    out.assign(utf8.size() * 2 + 4, '\0');
    char* in = const_cast<char*>(utf8.data());
    size_t inLeft = utf8.size();
    char* o = out.data();
    size_t outLeft = out.size();
    if (iconv(cd_, &in, &inLeft, &o, &outLeft) == static_cast<size_t>(-1)) {
      out.assign(utf8);
      FoldUtf8Ascii(out);
      return out;
    }
    out.resize(out.size() - outLeft);
    FoldCodePageAscii(out);
    return out;
  }

 private:
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t cd_;
};

struct SortKey {
  std::string bytes;  // the text in the code page, ASCII letters folded
  bool shortDecimal = false;
  std::string rounded;
};

int CompareKeys(const SortKey& a, const SortKey& b) {
  if (a.shortDecimal && b.shortDecimal) return a.rounded.compare(b.rounded);
  return CompareBytes(a.bytes, b.bytes);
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
  CodePageBytes key;
  return CompareBytes(key(a), key(b));
}

std::vector<int> SortOrder(const std::vector<ListRow>& rows, int column, bool ascending) {
  const size_t n = rows.size();
  // Each text is converted once per sort, not once per comparison.
  CodePageBytes bytes;
  std::vector<SortKey> keys(n);
  for (size_t i = 0; i < n; ++i) {
    const std::string_view text = ColumnText(rows[i], column);
    keys[i].bytes = bytes(text);
    keys[i].shortDecimal = IsShortDecimal(text);
    if (keys[i].shortDecimal) keys[i].rounded = RoundedSortText(text);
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
