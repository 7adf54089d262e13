/*
 * Checks the mapping between trade status texts and the codes 1 to 5, where -1 means the text is
 * not recognised. It also checks the display text for each code, and the fallback "未知" for any
 * code outside 1 to 5. Further tests cover AuctionStatusKey, which turns five check boxes into a
 * filter key, and the date-time helpers. Those helpers format a time, check date text, and render
 * it as a SQL literal or as normalised text for binding.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "common/TradeStatus.h"

namespace dovecart {
namespace {

TEST(TradeStatus, TextsAndKeysMapToCodes) {
  struct Case {
    const char* text;
    int code;
  };
  // Shipping and payment phrases are recognised inside longer sentences, such as one starting with
  // "当前状态：". API keys match only in exact uppercase, and unknown keys such as TRADE_NO_CREATE_PAY
  // give -1.
  const Case cases[] = {
      {"卖家已发货", 1},
      {"卖家发货", 1},
      {"卖家已发货，等待买家确认", 1},
      {"商家已发货", 1},
      {"当前状态：快件已签收，请确认", 1},
      {"物流运输中（顺丰）", 1},
      {"快件已揽收", 1},
      // Shipping wins over payment because its rule is tried first.
      {"买家已付款，卖家已发货", 1},
      {"WAIT_BUYER_CONFIRM_GOODS", 1},
      {"买家已付款", 2},
      {"买家已付款，等待卖家发货", 2},
      {"订单已付款", 2},
      {"WAIT_SELLER_SEND_GOODS", 2},
      {"等待买家付款", 3},
      {"拍下宝贝", 3},
      {"WAIT_BUYER_PAY", 3},
      {"交易关闭", 4},
      {"TRADE_CLOSED", 4},
      {"TRADE_CLOSED_BY_TAOBAO", 4},
      {"交易成功", 5},
      {"确认收货", 5},
      {"TRADE_FINISHED", 5},
      // API keys and the exact-match texts are compared exactly, without trimming.
      {"wait_buyer_pay", -1},
      {"Trade_Finished", -1},
      {"TRADE_NO_CREATE_PAY", -1},
      {"交易成功 ", -1},
      {" 等待买家付款", -1},
      {"未知", -1},
      {"", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(Str_To_TradeStatus(c.text), c.code) << c.text;
}

TEST(TradeStatus, CodesMapToDisplayTextsAndBack) {
  // For every code from 1 to 5, the display text must map back to the same code.
  for (int code = 1; code <= 5; ++code) {
    EXPECT_EQ(Str_To_TradeStatus(TradeStatus_To_Str(code)), code);
  }
  EXPECT_EQ(TradeStatus_To_Str(1), "卖家已发货");
  EXPECT_EQ(TradeStatus_To_Str(3), "等待买家付款");
  // Zero, negative and too-large codes all show "未知".
  for (int code : {-1, 0, 6, 99}) EXPECT_EQ(TradeStatus_To_Str(code), "未知") << code;
}

TEST(TradeStatus, AuctionStatusKeyOfTheCheckedBoxes) {
  struct Case {
    std::array<bool, 5> checked;
    const char* key;
  };
  // The box order is SEND, PAID, NOT_PAID, DROP, SUCCESS. Exactly one checked box gives its own
  // key; none, two or all five give "ALL".
  const Case cases[] = {
      {{true, false, false, false, false}, "SEND"},
      {{false, true, false, false, false}, "PAID"},
      {{false, false, true, false, false}, "NOT_PAID"},
      {{false, false, false, true, false}, "DROP"},
      {{false, false, false, false, true}, "SUCCESS"},
      {{true, true, false, false, false}, "ALL"},
      {{false, false, false, false, false}, "ALL"},
      {{true, true, true, true, true}, "ALL"},
  };
  for (const auto& c : cases) EXPECT_EQ(AuctionStatusKey(c.checked), c.key);
}

TEST(DateTimeText, FormatsWithLeadingZeros) {
  // The braces give year, month, day, hour, minute and second. Month through second are padded
  // with a leading zero to two digits.
  EXPECT_EQ(DateTime_To_Str({2023, 1, 5, 7, 3, 9}), "2023-01-05 07:03:09");
  EXPECT_EQ(DateTime_To_Str({2024, 12, 31, 23, 59, 59}), "2024-12-31 23:59:59");
}

TEST(DateTimeText, DateStrToSqlReadsDatesAndReportsBadOnes) {
  struct Case {
    const char* text;
    const char* sql;
  };
  // Empty text gives the literal null. A valid date comes back quoted and normalised to
  // "yyyy-MM-dd HH:mm:ss": a missing time becomes midnight, fractions of a second are dropped, and
  // extra blanks are collapsed. A bad text comes back as itself, a semicolon and the error
  // message. Leap days follow the Gregorian rule, so 1900-02-29 is refused although 1900 divides
  // by four.
  const Case cases[] = {
      {"", "null"},
      {"2023-05-06 14:30:15", "'2023-05-06 14:30:15'"},
      {"2023-05-06", "'2023-05-06 00:00:00'"},
      {"2023-5-6 4:3:1", "'2023-05-06 04:03:01'"},
      {"2023-05-06 14:30:15.250", "'2023-05-06 14:30:15'"},
      {"2023-05-06    14:30:15", "'2023-05-06 14:30:15'"},
      {"2024-02-29 00:00:00", "'2024-02-29 00:00:00'"},
      {"2023-02-30", "2023-02-30;'2023-02-30' is not a valid date and time"},
      {"2023-02-29 10:00:00",
       "2023-02-29 10:00:00;'2023-02-29 10:00:00' is not a valid date and time"},
      {"1900-02-29", "1900-02-29;'1900-02-29' is not a valid date and time"},
      {"2023-13-01", "2023-13-01;'2023-13-01' is not a valid date and time"},
      {"2023-05-06 24:00:00",
       "2023-05-06 24:00:00;'2023-05-06 24:00:00' is not a valid date and time"},
      {"2023-05-06 12:60:00",
       "2023-05-06 12:60:00;'2023-05-06 12:60:00' is not a valid date and time"},
      {"14:30:15", "14:30:15;'14:30:15' is not a valid date and time"},
      {"2023-05-06 14:30", "2023-05-06 14:30;'2023-05-06 14:30' is not a valid date and time"},
      {"2023-05-06 14:30:15.",
       "2023-05-06 14:30:15.;'2023-05-06 14:30:15.' is not a valid date and time"},
      {"2023-05-06x", "2023-05-06x;'2023-05-06x' is not a valid date and time"},
      {"2023/05/06", "2023/05/06;'2023/05/06' is not a valid date and time"},
      {"暂无", "暂无;'暂无' is not a valid date and time"},
  };
  for (const auto& c : cases) EXPECT_EQ(DateStr_To_SQL(c.text), c.sql) << c.text;
}

TEST(DateTimeText, ParseGivesTheNormalisedTextForBinding) {
  // out starts as a marker so the test can see that a failed parse leaves it untouched. The
  // fraction ".9" is cut, not rounded, so the seconds stay 15.
  std::string out = "unchanged";
  EXPECT_TRUE(ParseDateTimeText("2023-05-06 14:30:15.9", out));
  EXPECT_EQ(out, "2023-05-06 14:30:15");
  EXPECT_TRUE(ParseDateTimeText("2023-5-6", out));
  EXPECT_EQ(out, "2023-05-06 00:00:00");
  out = "unchanged";
  EXPECT_FALSE(ParseDateTimeText("2023-02-30", out));
  EXPECT_FALSE(ParseDateTimeText("", out));
  EXPECT_EQ(out, "unchanged");
}

}  // namespace
}  // namespace dovecart
