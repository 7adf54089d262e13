#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace dovecart {

// The text between the first `start` and the first `end` after it; see the rules in Text.cpp.
// Byte for byte, case-sensitive. An empty `start` means the beginning, an empty `end` the rest.
std::string TextBetween(std::string_view text, std::string_view start, std::string_view end);

// Cuts `text` at each `separator`; `limit` > 0 caps the number of cuts.
std::vector<std::string> SplitText(std::string_view text, std::string_view separator, int limit);

// Digits with at most one inner point: "12.5", "00.5", "100" yes; "", "-3", ".5", "5.", "1,000" no.
bool IsDecimalText(std::string_view text);

// The total line under a list: "当前显示: 共 " + count + " 项".
std::string TotalLineText(long long count);

// Leading and trailing blanks and control characters removed: every byte up to the space (the
// lead and continuation bytes of UTF-8 are all above it, so no character is cut).
std::string Trim(std::string_view text);
// The same on a view, for parsers that must not copy the page.
std::string_view TrimView(std::string_view text);

// ASCII letters folded to lower case; every other byte (the UTF-8 of Chinese texts) as it is.
constexpr char FoldAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
std::string FoldedAscii(std::string_view text);
bool EqualsFoldedAscii(std::string_view a, std::string_view b);

// A text that must hold a whole number could not be read as one.
class ConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A whole number (optional blanks before, optional sign, digits, 32-bit range); anything else
// throws ConvertError "'<text>' is not a valid integer value".
int StrToInt(std::string_view text);

// The first four characters (not bytes), then "…"; a text of four characters or fewer becomes
// "…" alone.
std::string MaskSecret(std::string_view secret);
// Every occurrence of each non-empty secret in the text replaced by its masked form.
std::string MaskSecrets(std::string text, const std::vector<std::string>& secrets);

}  // namespace dovecart
