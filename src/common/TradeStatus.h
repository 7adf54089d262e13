#pragma once

#include <array>
#include <string>
#include <string_view>

namespace dovecart {

// Trade status codes as stored in trade_status; -1 is "not recognised".
enum TradeStatusCode : int {
  kStatusUnknown = -1,
  kStatusSent = 1,       // 卖家已发货
  kStatusPaid = 2,       // 买家已付款
  kStatusNotPaid = 3,    // 等待买家付款
  kStatusClosed = 4,     // 交易关闭
  kStatusSucceeded = 5,  // 交易成功
};

// Page text, list text or API key -> code (first matching rule wins; -1 when none does).
int Str_To_TradeStatus(std::string_view text);
// Code -> display text; anything outside 1..5 is "未知".
std::string TradeStatus_To_Str(int code);

// A date-time as "yyyy-mm-dd hh:nn:ss".
struct DateTimeParts {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
std::string DateTime_To_Str(const DateTimeParts& value);

// A page's date-time text -> the value part of an SQL statement: "null" for an empty text,
// 'yyyy-mm-dd hh:nn:ss' (quoted) when it reads as a date, otherwise the text, ";" and the
// conversion message.
std::string DateStr_To_SQL(std::string_view text);
// The same reading as DateStr_To_SQL, for callers that bind values: true and the normalised
// "yyyy-mm-dd hh:nn:ss" text on success.
bool ParseDateTimeText(std::string_view text, std::string& normalised);

// The list-page key of a side's five status boxes (codes 1..5 in order): the key of the one
// checked box, or "ALL" when none or more than one is checked.
std::string AuctionStatusKey(const std::array<bool, 5>& checked);

}  // namespace dovecart
