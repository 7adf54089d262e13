#include <gtest/gtest.h>

#include <map>
#include <string>

#include "common/Endpoints.h"
#include "crypto/Encode64.h"

namespace dovecart {
namespace {

TEST(Endpoints, LoadsEveryRoleAndDecodesTheTipsBase) {
  const std::string tips = "http://127.0.0.1:8081/tips/";
  std::map<int, std::string> settings = {
      {100, "https://login.example:8443"},   {101, "http://i.example/"},
      {102, "http://www.example"},           {103, "http://trade.example//"},
      {104, "http://trade.tmall.example"},   {105, "http://archive.example"},
      {106, "http://unit.example"},          {107, "http://buyer.example"},
      {108, "http://wuliu.example"},         {109, "https://oauth.example/"},
      {110, "https://service.example:9443"}, {111, Encode64(Encode64(tips))},
      {112, "http://web.example/"},          {113, "http://web.example/help/"},
      {114, "http://web.example/"},          {115, "mailto:support@web.example"},
  };
  Endpoints e = LoadEndpoints([&](int key) { return settings.at(key); });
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

TEST(Endpoints, MissingSettingsGiveEmptyAddresses) {
  Endpoints e = LoadEndpoints([](int) { return std::string(); });
  EXPECT_EQ(e.trade, "");
  EXPECT_EQ(e.tipsBase, "");
}

TEST(Endpoints, HostOfKeepsThePort) {
  struct Case {
    const char* address;
    const char* host;
  };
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
