/*
 * Checks LoadEndpoints, which reads addresses from the _parameter settings table by numeric key
 * into an Endpoints struct, and HostOf, which extracts the host part of an address. Keys 100 to
 * 115 map to the named roles, and the tips base is stored encoded twice with Encode64. Each test
 * builds a fresh database file in a temporary directory and fills only the settings it needs.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "common/Encode64.h"
#include "common/Endpoints.h"
#include "store/Config.h"
#include "store/Database.h"
#include "store/Schema.h"
#include "store/Settings.h"
#include "support/TestPaths.h"

namespace dovecart {
namespace {

// A database with the schema and a settings table holding exactly `settings`.
std::unique_ptr<Database> SettingsDb(const test::TempDir& dir,
                                     const std::map<int, std::string>& settings) {
  auto db = Database::Create((dir.path() / "e.db").string(), "endpoints test password");
  // CreateSchema runs before the inserts, which write into its _parameter table.
  CreateSchema(*db);
  for (const auto& [key, value] : settings) {
    // NM receives the key as a 64-bit integer and ParaValue the text, both bound as parameters.
    db->Execute("insert into _parameter(NM,ParaValue) values (?,?)", {std::int64_t{key}, value});
  }
  return db;
}

TEST(Endpoints, LoadsEveryRoleAndDecodesTheTipsBase) {
  const std::string tips = "http://127.0.0.1:8081/tips/";
  // Some values end in one or two slashes, so the expectations show which roles lose trailing
  // slashes and which keep them.
  const std::map<int, std::string> settings = {
      {100, "https://login.example:8443"},   {101, "http://i.example/"},
      {102, "http://www.example"},           {103, "http://trade.example//"},
      {104, "http://trade.tmall.example"},   {105, "http://archive.example"},
      {106, "http://unit.example"},          {107, "http://buyer.example"},
      {108, "http://wuliu.example"},         {109, "https://oauth.example/"},
      {110, "https://service.example:9443"}, {111, Encode64(Encode64(tips))},
      {112, "http://web.example/"},          {113, "http://web.example/help/"},
      {114, "http://web.example/"},          {115, "mailto:support@web.example"},
  };
  test::TempDir dir;
  Endpoints e = LoadEndpoints(*SettingsDb(dir, settings));
  EXPECT_EQ(e.login, "https://login.example:8443");
  EXPECT_EQ(e.personal, "http://i.example");
  EXPECT_EQ(e.portal, "http://www.example");
  EXPECT_EQ(e.trade, "http://trade.example");
  EXPECT_EQ(e.tmallTrade, "http://trade.tmall.example");
  EXPECT_EQ(e.tradeArchive, "http://archive.example");
  EXPECT_EQ(e.unitBuyerTrade, "http://unit.example");
  EXPECT_EQ(e.buyerTrade, "http://buyer.example");
  EXPECT_EQ(e.logistics, "http://wuliu.example");
  EXPECT_EQ(e.oauth, "https://oauth.example");
  EXPECT_EQ(e.service, "https://service.example:9443");
  // The page name is appended directly, so the decoded address keeps its slash.
  EXPECT_EQ(e.tipsBase, tips);
  EXPECT_EQ(e.tipsBase + "DOROVU.asp", "http://127.0.0.1:8081/tips/DOROVU.asp");
  EXPECT_EQ(e.webHost, "http://web.example");
  EXPECT_EQ(e.helpPage, "http://web.example/help/");
  EXPECT_EQ(e.webSite, "http://web.example/");
  EXPECT_EQ(e.feedbackMail, "mailto:support@web.example");
}

// With no rows at all, each role comes back as an empty string, and the absent tips value also
// decodes to empty.
TEST(Endpoints, MissingSettingsGiveEmptyAddresses) {
  test::TempDir dir;
  Endpoints e = LoadEndpoints(*SettingsDb(dir, {}));
  EXPECT_EQ(e.trade, "");
  EXPECT_EQ(e.tipsBase, "");
}

TEST(Endpoints, HostOfKeepsThePort) {
  struct Case {
    const char* address;
    const char* host;
  };
  // The scheme, path and query are cut off but a port stays. An address without a scheme is cut
  // the same way, and empty input gives empty output.
  const Case cases[] = {
      {"http://127.0.0.1:8080", "127.0.0.1:8080"},
      {"https://trade.example/path/page.htm?x=1", "trade.example"},
      {"http://trade.example?x=1", "trade.example"},
      {"trade.example:81/x", "trade.example:81"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(HostOf(c.address), c.host) << c.address;
}

}  // namespace
}  // namespace dovecart
