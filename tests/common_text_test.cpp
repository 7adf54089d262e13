#include <gtest/gtest.h>

#include <string>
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

TEST(SplitText, PumpsAfterEachCut) {
  int pumps = 0;
  auto pieces = SplitText("a;b;c;d", ";", 2, [&] { ++pumps; });
  EXPECT_EQ(pieces, (std::vector<std::string>{"a", "b", "c;d"}));
  EXPECT_EQ(pumps, 2);
}

TEST(IsDecimalText, DigitsWithOneInnerPoint) {
  for (const char* yes : {"12.5", "100", "0.5", "10.25", "1000", "100.00", "00.5", "2000.1", "0"}) {
    EXPECT_TRUE(IsDecimalText(yes)) << yes;
  }
  for (const char* no : {"", "-3", ".5", "5.", "1,000", "1.2.3", ".", "1 0", "+1", "１２", "1e5"}) {
    EXPECT_FALSE(IsDecimalText(no)) << no;
  }
}

}  // namespace
}  // namespace dovecart
