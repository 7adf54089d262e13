/*
 * Turns trade status texts from pages, lists and the API into stored status codes and back, and
 * reads page date-time texts into the "yyyy-mm-dd hh:nn:ss" form used for SQL. Status matching is
 * a fixed sequence of rules, and the first rule that fits decides the code. Dates go through a
 * small hand-written reader: ReadNumber and Expect advance one shared position through the text,
 * ReadDateTime checks the calendar and clock ranges, and DateTime_To_Str prints the result with
 * zero padding.
 */
#include "common/TradeStatus.h"
#include "common/Text.h"

#include <cstdio>
#include <initializer_list>

namespace dovecart {
namespace {

// Case-insensitive for ASCII letters; the other bytes (the UTF-8 of Chinese texts) compare as they
// are, which is all the status texts need.
bool ContainsFolded(std::string_view text, std::string_view part) {
  // A part longer than the text cannot match. An empty part matches at position 0 of any text,
  // even an empty one.
  if (part.size() > text.size()) return false;
  for (size_t i = 0; i + part.size() <= text.size(); ++i) {
    size_t j = 0;
    while (j < part.size() && FoldAscii(text[i + j]) == FoldAscii(part[j])) ++j;
    if (j == part.size()) return true;
  }
  return false;
}

bool EqualsAny(std::string_view text, std::initializer_list<std::string_view> options) {
  for (std::string_view o : options) {
    if (text == o) return true;
  }
  return false;
}

bool ContainsAny(std::string_view text, std::initializer_list<std::string_view> options) {
  for (std::string_view o : options) {
    if (ContainsFolded(text, o)) return true;
  }
  return false;
}

bool IsLeapYear(int y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int DaysInMonth(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // ReadDateTime only calls this after checking that `m` is 1..12, so the table index stays in
  // range. A year divisible by 400 such as 2000 gives February 29 days, while 1900 gives 28.
  return (m == 2 && IsLeapYear(y)) ? 29 : kDays[m - 1];
}

// Reads minDigits..maxDigits decimal digits at `pos`.
bool ReadNumber(std::string_view text, size_t& pos, size_t minDigits, size_t maxDigits,
                int& value) {
  size_t begin = pos;
  value = 0;
  // For the year field (4..4 digits), "20245-01-01" reads "2024", then sees a fifth digit and
  // fails, rather than leaving "5" for the next field.
  while (pos < text.size() && pos - begin < maxDigits && text[pos] >= '0' && text[pos] <= '9') {
    value = value * 10 + (text[pos] - '0');
    ++pos;
  }
  size_t n = pos - begin;
  if (n < minDigits) return false;
  // More digits than allowed make the field unreadable rather than silently splitting it.
  return pos >= text.size() || text[pos] < '0' || text[pos] > '9';
}

bool Expect(std::string_view text, size_t& pos, char c) {
  if (pos < text.size() && text[pos] == c) {
    ++pos;
    return true;
  }
  return false;
}

bool ReadDateTime(std::string_view text, DateTimeParts& v) {
  size_t pos = 0;
  if (!ReadNumber(text, pos, 4, 4, v.year) || !Expect(text, pos, '-') ||
      !ReadNumber(text, pos, 1, 2, v.month) || !Expect(text, pos, '-') ||
      !ReadNumber(text, pos, 1, 2, v.day)) {
    return false;
  }
  // Calendar check: "2023-02-29" reads cleanly but fails here because DaysInMonth gives 28.
  if (v.year < 1 || v.month < 1 || v.month > 12 || v.day < 1 ||
      v.day > DaysInMonth(v.year, v.month)) {
    return false;
  }
  v.hour = v.minute = v.second = 0;
  if (pos == text.size()) return true;
  // A date alone means midnight. Otherwise at least one space must separate date and time, so
  // "2024-01-05T10:00:00" and a date followed only by a space are both rejected.
  size_t blanks = pos;
  while (pos < text.size() && text[pos] == ' ') ++pos;
  if (pos == text.size() || pos == blanks) return false;  // a time must follow the blanks
  if (!ReadNumber(text, pos, 1, 2, v.hour) || !Expect(text, pos, ':') ||
      !ReadNumber(text, pos, 1, 2, v.minute) || !Expect(text, pos, ':') ||
      !ReadNumber(text, pos, 1, 2, v.second)) {
    return false;
  }
  // Fractional seconds are accepted when at least one digit follows the point, but they are
  // dropped from the result.
  if (Expect(text, pos, '.')) {
    size_t digits = pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
    if (pos == digits) return false;
  }
  if (pos != text.size()) return false;
  return v.hour <= 23 && v.minute <= 59 && v.second <= 59;
}

}  // namespace

int Str_To_TradeStatus(std::string_view text) {
  // Order matters: "买家已付款，等待卖家发货" holds "发货" but not "已发货", so it misses this rule and lands on
  // paid. A text holding both "已发货" and "已付款" counts as sent.
  if (EqualsAny(text, {"卖家已发货", "卖家发货", "卖家已发货，等待买家确认"}) ||
      ContainsAny(
          text, {"卖家已发货", "商家已发货", "已发货", "快件已揽收", "物流运输中", "快件已签收"}) ||
      text == "WAIT_BUYER_CONFIRM_GOODS") {
    return kStatusSent;
  }
  if (text == "买家已付款" || ContainsAny(text, {"已付款"}) || text == "买家已付款，等待卖家发货" ||
      ContainsAny(text, {"买家已付款"}) || text == "WAIT_SELLER_SEND_GOODS") {
    return kStatusPaid;
  }
  if (EqualsAny(text, {"等待买家付款", "拍下宝贝", "WAIT_BUYER_PAY"})) return kStatusNotPaid;
  if (EqualsAny(text, {"交易关闭", "TRADE_CLOSED", "TRADE_CLOSED_BY_TAOBAO"})) return kStatusClosed;
  if (EqualsAny(text, {"交易成功", "确认收货", "TRADE_FINISHED"})) return kStatusSucceeded;
  return kStatusUnknown;
}

std::string TradeStatus_To_Str(int code) {
  switch (code) {
    case kStatusSent:
      return "卖家已发货";
    case kStatusPaid:
      return "买家已付款";
    case kStatusNotPaid:
      return "等待买家付款";
    case kStatusClosed:
      return "交易关闭";
    case kStatusSucceeded:
      return "交易成功";
    default:
      return "未知";
  }
}

std::string DateTime_To_Str(const DateTimeParts& value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", value.year, value.month,
                value.day, value.hour, value.minute, value.second);
  return buffer;
}

bool ParseDateTimeText(std::string_view text, std::string& normalised) {
  DateTimeParts parts;
  if (!ReadDateTime(text, parts)) return false;
  normalised = DateTime_To_Str(parts);
  return true;
}

std::string DateStr_To_SQL(std::string_view text) {
  if (text.empty()) return "null";
  std::string normalised;
  // Example: "2024-3-5 7:08:09" becomes '2024-03-05 07:08:09'. An unreadable "abc" becomes
  // "abc;'abc' is not a valid date and time".
  if (ParseDateTimeText(text, normalised)) return "'" + normalised + "'";
  std::string quoted(text);
  return quoted + ";'" + quoted + "' is not a valid date and time";
}

std::string AuctionStatusKey(const std::array<bool, 5>& checked) {
  static const char* const kKeys[] = {"SEND", "PAID", "NOT_PAID", "DROP", "SUCCESS"};
  int count = 0;
  int which = -1;
  for (int i = 0; i < 5; ++i) {
    if (checked[static_cast<size_t>(i)]) {
      ++count;
      which = i;
    }
  }
  // Example: only the second box checked gives count 1 and `which` 1, hence "PAID". Boxes 1 and 5
  // checked give count 2, hence "ALL".
  return count == 1 ? kKeys[which] : "ALL";
}

}  // namespace dovecart
