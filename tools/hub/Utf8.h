#pragma once

#include <string_view>

namespace hub {

// The next code point of UTF-8 text at `i` (moved past it); -1 for a byte that does not start a
// well-formed sequence (overlong forms, surrogates and values past U+10FFFF included), and `i`
// then moves one byte.
long NextCodePoint(std::string_view text, std::size_t& i);

// Characters that show nothing, turn text around or are nobody's letters: the C0 and C1
// controls, DEL and the rest below U+00A0, soft hyphen, spaces of other widths, zero-width and
// direction marks, line and paragraph separators, the private use areas, specials and tags.
bool IsInvisibleOrPrivate(long cp);

// Text a reader sees as it is: a printable ASCII character, or a visible character of any
// script.
inline bool IsPrintable(long cp) {
  return cp >= 0x20 && cp != 0x7F && (cp < 0x80 || !IsInvisibleOrPrivate(cp));
}

}  // namespace hub
