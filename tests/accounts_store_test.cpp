/*
 * Checks AccountNick over a table: the part before the first colon, the whole name when there is
 * none, and an empty nick for a leading colon or an empty name.
 */
#include <gtest/gtest.h>

#include "accounts/AccountStore.h"

namespace dovecart {
namespace {

TEST(AccountNick, IsTheNamePartBeforeTheFirstColon) {
  struct Case {
    const char* name;
    const char* nick;
  } cases[] = {
      {"小明的店", "小明的店"}, {"shop:sub", "shop"},      {"shop:sub:more", "shop"},
      {":leading", ""},         {"trailing:", "trailing"}, {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(AccountNick(c.name), c.nick) << c.name;
}

}  // namespace
}  // namespace dovecart
