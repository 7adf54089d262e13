#include "web/FastFind.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define DOVECART_FIND_SSE2 1
#endif

namespace dovecart {
namespace {

// How often a byte turns up in page markup, roughly: lower is rarer. Tag and attribute
// characters are everywhere; digits less so; UTF-8 continuation bytes spread over 64 values and
// punctuation is sparse.
int Commonness(unsigned char c) {
  if (c == ' ' || c == '<' || c == '>' || c == '=' || c == '"' || c == '/') return 4;
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return 3;
  if (c >= 0xE0 && c <= 0xEF) return 3;  // lead bytes of Chinese text
  if (c >= '0' && c <= '9') return 2;
  return 1;
}

}  // namespace

std::size_t FindText(std::string_view text, std::string_view needle, std::size_t from) {
  const std::size_t size = text.size();
  const std::size_t n = needle.size();
  if (from > size) return std::string_view::npos;
  if (n == 0) return from;
  if (size - from < n) return std::string_view::npos;
  const char* base = text.data();
  if (n == 1) {
    const void* hit = std::memchr(base + from, needle[0], size - from);
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - base)
               : std::string_view::npos;
  }

  // Two probe offsets: the rarest byte, then the rarest other one (ties: the farther one).
  std::size_t a = 0;
  for (std::size_t i = 1; i < n; ++i) {
    if (Commonness(static_cast<unsigned char>(needle[i])) <
        Commonness(static_cast<unsigned char>(needle[a]))) {
      a = i;
    }
  }
  std::size_t b = a == 0 ? 1 : 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (i == a) continue;
    int ci = Commonness(static_cast<unsigned char>(needle[i]));
    int cb = Commonness(static_cast<unsigned char>(needle[b]));
    auto dist = [a](std::size_t x) { return x > a ? x - a : a - x; };
    if (ci < cb || (ci == cb && dist(i) > dist(b))) b = i;
  }
  const char ca = needle[a];
  const char cb = needle[b];
  const std::size_t far = a > b ? a : b;
  const std::size_t last = size - n;  // last possible start

  std::size_t i = from;
#ifdef DOVECART_FIND_SSE2
  const __m128i va = _mm_set1_epi8(ca);
  const __m128i vb = _mm_set1_epi8(cb);
  // Sixteen candidate starts i..i+15 at once; both probe loads stay inside the text.
  while (i + 15 <= last && i + far + 16 <= size) {
    __m128i ba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + i + a));
    __m128i bb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + i + b));
    unsigned mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(ba, va), _mm_cmpeq_epi8(bb, vb))));
    while (mask != 0) {
      unsigned bit = static_cast<unsigned>(std::countr_zero(mask));
      if (std::memcmp(base + i + bit, needle.data(), n) == 0) return i + bit;
      mask &= mask - 1;
    }
    i += 16;
  }
#endif
  for (; i <= last; ++i) {
    if (base[i + a] == ca && base[i + b] == cb && std::memcmp(base + i, needle.data(), n) == 0) {
      return i;
    }
  }
  return std::string_view::npos;
}

}  // namespace dovecart
