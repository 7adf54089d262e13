/*
 * Table-driven checks of the text helpers: TextBetween, SplitText, Trim and TrimView, ASCII case
 * folding, StrToInt and IsDecimalText. The cases pin down edge behaviour: empty markers,
 * separators and inputs, split limits, and multi-byte Chinese text matched byte for byte. They
 * also fix the exact message a failed integer conversion throws.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/Text.h"

namespace dovecart {
namespace {

struct BetweenCase {
  const char* text;
  const char* start;
  const char* end;
  const char* expected;
};

TEST(TextBetween, CutsBetweenFirstStartAndNextEnd) {
  // An empty start marker stands for the start of the text and an empty end marker for its end. A
  // start or end marker that is not found gives "", not the rest of the text.
  const BetweenCase cases[] = {
      {"<a>1</a><a>2</a>", "<a>", "</a>", "1"},
      {"<a>1</a><a>2</a>", "<a>", "</b>", ""},
      {"<a>1</a><a>2</a>", "<a>", "", "1</a><a>2</a>"},
      {"<a>1</a><a>2</a>", "<b>", "</a>", ""},
      {"<a>1</a><a>2</a>", "", "</a>", "<a>1"},
      {"<a></a>", "<a>", "</a>", ""},
      // An end marker that stands only before the start marker does not count.
      {"</a>xx<a>yy", "<a>", "</a>", ""},
      {"x</a>y<a>1</a>", "<a>", "</a>", "1"},
      // Case-sensitive, byte for byte.
      {"<A>1</A>", "<a>", "</a>", ""},
      {"状态：卖家已发货<br>", "状态：", "<br>", "卖家已发货"},
      {"", "", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TextBetween(c.text, c.start, c.end), c.expected)
        << c.text << " | " << c.start << " | " << c.end;
  }
}

struct SplitCase {
  const char* text;
  const char* separator;
  int limit;
  std::vector<std::string> expected;
};

TEST(SplitText, CutsAtEachSeparatorUpToTheLimit) {
  // The limit counts cuts. A limit of 2 gives three pieces, the last one holding the rest, ",c";
  // 0, negative and very large limits cut at every separator. An empty separator or empty text
  // gives the whole text as one piece, and a trailing separator adds an empty last piece.
  const SplitCase cases[] = {
      {"a,b,,c", ",", 0, {"a", "b", "", "c"}},
      {"a,b,,c", ",", 2, {"a", "b", ",c"}},
      {"a,b,,c", ",", -1, {"a", "b", "", "c"}},
      {"a,b,,c", ",", 9999, {"a", "b", "", "c"}},
      {"a,b,", ",", 0, {"a", "b", ""}},
      {",", ",", 0, {"", ""}},
      {"abc", ",", 0, {"abc"}},
      {"abc", "", 0, {"abc"}},
      {"", ",", 0, {""}},
      {"收货人|#|张三|#|北京市", "|#|", 0, {"收货人", "张三", "北京市"}},
      // A multi-byte separator inside Chinese text must not cut a character in half.
      {"上海，杭州，南京", "，", 0, {"上海", "杭州", "南京"}},
      {"上海，杭州，南京", "，", 1, {"上海", "杭州，南京"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SplitText(c.text, c.separator, c.limit), c.expected)
        << c.text << " | " << c.separator << " | " << c.limit;
  }
}

TEST(Trim, DropsBlanksAndControlCharactersOnlyAtTheEnds) {
  // Control bytes such as 0x01 and 0x1F, tabs, line ends and spaces are cut from both ends, while
  // blanks inside stay. The ideographic space is multi-byte and also stays. TrimView must agree
  // with Trim on every case.
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {" \t\r\n", ""},
      {"\x01"
       "abc\x1f ",
       "abc"},
      {" a b ", "a b"},
      {"\xE3\x80\x80x\xE3\x80\x80", "\xE3\x80\x80x\xE3\x80\x80"},  // ideographic space stays
      {" 顺丰速运\t", "顺丰速运"},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(Trim(text), expected) << text;
    EXPECT_EQ(TrimView(text), expected) << text;
  }
}

TEST(FoldAscii, FoldsAsciiLettersOnly) {
  EXPECT_EQ(FoldedAscii("HTTP://Trade.Example/A?Z=1"), "http://trade.example/a?z=1");
  // Only A to Z are lowered. The bytes of Ä and of the Chinese characters are left alone, so the
  // UTF-8 sequences stay intact.
  EXPECT_EQ(FoldedAscii("订单ÄB"), "订单Äb");  // bytes of other characters stay as they are
  EXPECT_TRUE(EqualsFoldedAscii("bizOrderId", "BIZORDERID"));
  EXPECT_FALSE(EqualsFoldedAscii("abc", "abcd"));
  // "@" and "`" lie just before "A" and "a" and are 32 apart like letter cases, so a fold by
  // offset alone would pair them.
  EXPECT_FALSE(EqualsFoldedAscii("@", "`"));  // neighbours of the letters are no letters
}

TEST(StrToInt, WholeNumbersInThe32BitRangeOnly) {
  // Leading blanks and a single sign are accepted, and both ends of the int range are reached. The
  // minimum is written as -2147483647 - 1 so the expected value stays an int.
  const std::pair<const char*, int> good[] = {{"0", 0},
                                              {" 7", 7},
                                              {"\t-12", -12},
                                              {"+5", 5},
                                              {"2147483647", 2147483647},
                                              {"-2147483648", -2147483647 - 1}};
  for (const auto& [text, value] : good) EXPECT_EQ(StrToInt(text), value) << text;
  // Each of these is refused with ConvertError: trailing blanks, fractions, doubled signs, hex,
  // and one past the maximum. The message quotes the input.
  for (const char* bad : {"", " ", "abc", "7 ", "1.5", "--1", "+-1", "2147483648", "0x10"}) {
    try {
      StrToInt(bad);
      ADD_FAILURE() << "accepted '" << bad << "'";
    } catch (const ConvertError& e) {
      EXPECT_EQ(std::string(e.what()), "'" + std::string(bad) + "' is not a valid integer value");
    }
  }
}

TEST(IsDecimalText, DigitsWithOneInnerPoint) {
  // Accepted text is digits with at most one point, and that point needs digits on both sides;
  // leading zeros are fine. Signs, grouping commas, exponents, spaces and full-width digits are
  // refused.
  for (const char* yes : {"12.5", "100", "0.5", "10.25", "1000", "100.00", "00.5", "2000.1", "0"}) {
    EXPECT_TRUE(IsDecimalText(yes)) << yes;
  }
  for (const char* no : {"", "-3", ".5", "5.", "1,000", "1.2.3", ".", "1 0", "+1", "１２", "1e5"}) {
    EXPECT_FALSE(IsDecimalText(no)) << no;
  }
}

}  // namespace
}  // namespace dovecart
