/*
 * Decodes UTF-8 one code point at a time and classifies code points that show nothing, for callers
 * that escape or keep text. NextCodePoint finds the length from the lead byte, checks each
 * continuation byte, then refuses overlong, surrogate and out-of-range values. Every refusal moves
 * on exactly one byte, so a scan always makes progress.
 */
#include "Utf8.h"

namespace hub {

long NextCodePoint(std::string_view text, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  // i must be below text.size(), because the lead byte is read without a check.
  const unsigned char lead = byte(i);
  int length = 0;
  long cp = 0, least = 0;
  if (lead < 0x80) {
    ++i;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, cp = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, cp = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, cp = lead & 0x07, least = 0x10000;
  } else {
    ++i;
    return -1;
  }
  if (i + length > text.size()) {
    ++i;
    return -1;
  }
  for (int k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) {
      ++i;
      return -1;
    }
    // Worked: for 0xE4 0xBD 0xA0 the lead gives 4, then (4 << 6) | 0x3D = 0x13D, then (0x13D << 6)
    // | 0x20 = 0x4F60.
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  // least refuses overlong forms: 0xC0 0x80 decodes to 0, which is below 0x80, and so it fails.
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return -1;
  }
  i += length;
  return cp;
}

bool IsInvisibleOrPrivate(long cp) {
  // Every value below U+00A0 counts here, ASCII included, so IsPrintable lets printable ASCII
  // through by its own test first.
  return cp < 0xA0 || cp == 0xAD || (cp >= 0x2000 && cp <= 0x200F) ||
         (cp >= 0x2028 && cp <= 0x202F) || (cp >= 0x2060 && cp <= 0x206F) || cp == 0xFEFF ||
         (cp >= 0xE000 && cp <= 0xF8FF) || (cp >= 0xFFF0 && cp <= 0xFFFF) || cp >= 0xE0000;
}

}  // namespace hub
