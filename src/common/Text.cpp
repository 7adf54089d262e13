/*
 * Small byte-level text helpers shared by the program: cutting text between markers, splitting,
 * checking and reading numbers, trimming blanks, ASCII case folding, and masking secrets in text
 * shown to the user. Every function treats UTF-8 as raw bytes. Only trimming and masking take care
 * to keep multi-byte characters whole, and no function keeps state between calls.
 */
#include "common/Text.h"

#include <algorithm>

#include <charconv>
#include <cstdint>

namespace dovecart {

// Example: TextBetween("a[x]b[y]", "[", "]") finds "[" at 1, so `from` is 2, then finds the first
// "]" from there at 3, giving "x". A missing marker also gives an empty string, which cannot be
// told apart from an empty middle.
std::string TextBetween(std::string_view text, std::string_view start, std::string_view end) {
  size_t from = 0;
  if (!start.empty()) {
    size_t at = text.find(start);
    if (at == std::string_view::npos) return {};
    from = at + start.size();
  }
  if (end.empty()) return std::string(text.substr(from));
  // The end marker counts only after the start marker; an earlier one is ignored.
  size_t stop = text.find(end, from);
  if (stop == std::string_view::npos) return {};
  return std::string(text.substr(from, stop - from));
}

// With `limit` 2, "a,b,c,d" cut at "," gives "a", "b" and the rest "c,d". The remainder is always
// pushed last, so there is at least one piece, and an empty separator returns the whole text as
// the only piece.
std::vector<std::string> SplitText(std::string_view text, std::string_view separator, int limit) {
  std::vector<std::string> pieces;
  if (!separator.empty()) {
    int cuts = 0;
    size_t at = text.find(separator);
    while (at != std::string_view::npos) {
      if (limit > 0 && cuts >= limit) break;
      pieces.emplace_back(text.substr(0, at));
      ++cuts;
      text.remove_prefix(at + separator.size());
      at = text.find(separator);
    }
  }
  pieces.emplace_back(text);
  return pieces;
}

bool IsDecimalText(std::string_view text) {
  if (text.empty() || text.front() == '.' || text.back() == '.') return false;
  int points = 0;
  for (char c : text) {
    if (c == '.') {
      if (++points > 1) return false;
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  return true;
}

std::string TotalLineText(long long count) {
  return "当前显示: 共 " + std::to_string(count) + " 项";
}

std::string_view TrimView(std::string_view text) {
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

std::string Trim(std::string_view text) {
  return std::string(TrimView(text));
}

std::string FoldedAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = FoldAscii(c);
  return out;
}

bool EqualsFoldedAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

// Blanks and the sign are taken off by hand because from_chars accepts neither a leading '+' nor
// blanks. `allDigits` then rejects trailing junk and a second sign, as in "--5" or "+-5". The
// range test runs after the sign is applied, so "-2147483648" passes and "2147483648" throws.
int StrToInt(std::string_view text) {
  std::string_view rest = text;
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  bool negative = false;
  if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
    negative = rest.front() == '-';
    rest.remove_prefix(1);
  }
  long long value = 0;
  auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
  const bool allDigits = !rest.empty() && end == rest.data() + rest.size() && rest.front() != '-' &&
                         rest.front() != '+';
  if (negative) value = -value;
  if (ec != std::errc() || !allDigits || value < INT32_MIN || value > INT32_MAX) {
    throw ConvertError("'" + std::string(text) + "' is not a valid integer value");
  }
  return static_cast<int>(value);
}

std::string MaskSecret(std::string_view secret) {
  // Four characters, not bytes: a UTF-8 character is never cut.
  std::size_t end = 0;
  // Each step takes one lead byte and then every continuation byte (10xxxxxx) after it. For
  // "abcdef", `end` stops at 4 and the result is "abcd…", while a text of four characters reaches
  // the end and is hidden entirely.
  for (int chars = 0; chars < 4 && end < secret.size(); ++chars) {
    ++end;
    while (end < secret.size() && (static_cast<unsigned char>(secret[end]) & 0xC0) == 0x80) ++end;
  }
  if (end >= secret.size()) return "…";  // too short to show any of it
  return std::string(secret.substr(0, end)) + "…";
}

std::string MaskSecrets(std::string text, const std::vector<std::string>& secrets) {
  std::vector<std::string> sorted;
  for (const std::string& s : secrets) {
    if (!s.empty()) sorted.push_back(s);
  }
  // A longer secret first, so that one holding another is masked whole.
  std::sort(sorted.begin(), sorted.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const std::string& secret : sorted) {
    const std::string masked = MaskSecret(secret);
    // The search resumes after the inserted masked text, so the "…" just put in is never searched
    // again.
    for (std::size_t at = text.find(secret); at != std::string::npos;
         at = text.find(secret, at + masked.size())) {
      text.replace(at, secret.size(), masked);
    }
  }
  return text;
}

}  // namespace dovecart
