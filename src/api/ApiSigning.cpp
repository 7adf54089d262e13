/*
 * Signs open-platform parameter lines and reads the platform's answers. Signing sorts the lines,
 * hashes the secret, the lines with "=" and line breaks removed, and the secret again with MD5,
 * and appends the result as the "sign" line. The readers find error answers, check that an answer
 * is a complete "_response" element, and join an error's three message parts. EncodeCodeId
 * percent-encodes the seller nick for the quota page's query.
 */
#include "api/ApiSigning.h"

#include <algorithm>

#include "common/Text.h"
#include "crypto/Md5.h"

namespace dovecart {

std::vector<std::string> SignApiParams(std::vector<std::string> lines, std::string_view appSecret) {
  // Bytes compare unsigned, so a UTF-8 value sorts after ASCII as the code page did.
  std::stable_sort(lines.begin(), lines.end(), [](const std::string& a, const std::string& b) {
    // Whole lines are compared after folding, so a name that is a prefix of another decides by the
    // next character, which may be "=". stable_sort keeps lines that fold equal in their given
    // order.
    const std::string fa = FoldedAscii(a), fb = FoldedAscii(b);
    return std::lexicographical_compare(
        fa.begin(), fa.end(), fb.begin(), fb.end(), [](char x, char y) {
          return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
        });
  });
  std::string text(appSecret);
  for (const std::string& line : lines) {
    for (char c : line) {
      // "=" is removed inside values too. For example, "v=2.0" contributes "v2.0".
      if (c != '=' && c != '\r' && c != '\n') text += c;
    }
  }
  text += appSecret;
  // The sign line is added after hashing and sorting, so it is last and not part of its own
  // digest.
  lines.push_back("sign=" + Md5Hex(text));
  return lines;
}

bool IsApiErrorAnswer(std::string_view answer) {
  return answer.find("<error_response>") != std::string_view::npos;
}

bool IsPlatformAnswer(std::string_view answer) {
  auto skipBlanks = [&answer] {
    while (!answer.empty() && (answer.front() == ' ' || answer.front() == '\t' ||
                               answer.front() == '\r' || answer.front() == '\n')) {
      answer.remove_prefix(1);
    }
  };
  if (answer.substr(0, 3) == "\xEF\xBB\xBF") answer.remove_prefix(3);
  skipBlanks();
  // A declaration with no closing "?>" means a cut answer.
  if (answer.substr(0, 5) == "<?xml") {
    const std::size_t end = answer.find("?>");
    if (end == std::string_view::npos) return false;
    answer.remove_prefix(end + 2);
    skipBlanks();
  }
  if (answer.empty() || answer.front() != '<') return false;
  std::size_t n = 1;
  auto nameChar = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  };
  while (n < answer.size() && nameChar(answer[n])) ++n;
  // Takes the root name. For example, "<trades_sold_get_response>" gives a name ending in
  // "_response", while "<_response>" alone is rejected because the name must be longer than the
  // suffix.
  const std::string_view name = answer.substr(1, n - 1);
  constexpr std::string_view kSuffix = "_response";
  if (name.size() <= kSuffix.size() || name.substr(name.size() - kSuffix.size()) != kSuffix)
    return false;
  // The name must end at ">" or a space; a tab, "/" or the end of the text rejects the answer.
  if (n >= answer.size() || (answer[n] != '>' && answer[n] != ' ')) return false;
  // The matching closing tag may be anywhere later, but a truncated answer lacks it.
  return answer.find("</" + std::string(name) + ">") != std::string_view::npos;
}

std::string ApiErrorSummary(std::string_view answer) {
  // Both commas always appear, so an answer with none of the parts gives ",,".
  return TextBetween(answer, "<msg>", "</msg>") + "," +
         TextBetween(answer, "<sub_code>", "</sub_code>") + "," +
         TextBetween(answer, "<sub_msg>", "</sub_msg>");
}

std::string EncodeCodeId(std::string_view nick) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  static constexpr std::string_view kEncoded = " #%*+<>";
  std::string out;
  // The nick is trimmed first. Each byte of a multi-byte UTF-8 character is encoded on its own;
  // for example, a space becomes "%20" and "+" becomes "%2B".
  for (char ch : Trim(nick)) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 128 || kEncoded.find(ch) != std::string_view::npos) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

}  // namespace dovecart
