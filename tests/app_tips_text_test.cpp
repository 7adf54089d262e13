#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/TipsText.h"

namespace dovecart {
namespace {

TEST(TipsText, TheFirstLineInGbkOrNothing) {
  struct Case {
    std::string file;
    std::optional<std::string> line;
  };
  const Case cases[] = {
      {"\xBB\xB6\xD3\xAD\r\nsecond\r\n", "欢迎"},
      {"first\nsecond", "first"},
      {"first\rsecond", "first"},
      {"no line end", "no line end"},
      {"\r\nsecond", ""},
      {"", ""},
      // Bytes that are no GBK in the first line leave the marquee alone; in a later line they
      // are never read.
      {"bad \xFF\xFF\r\n", std::nullopt},
      {"good\r\n\xFF\xFF", "good"},
      // A lead byte whose trail byte would be the line end is cut from it: no character.
      {"cut \xBB\r\n", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(TipsLine(c.file), c.line) << c.file;
}

}  // namespace
}  // namespace dovecart
