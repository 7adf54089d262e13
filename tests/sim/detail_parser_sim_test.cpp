// The order download's detail parser over every page the simulated marketplace serves: each
// order's page, fetched by its owner, gives the values the download binds into its insert.

#include <cstdio>

#include "SimSupport.h"
#include "web/DetailParser.h"

namespace simtest {
namespace {

using marketsim::Order;

// Formats like the expected record, with two decimals: 12.5 gives "12.50", and 8 gives "8.00".
std::string Money(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

class DetailParserSim : public SimTest {};

TEST_F(DetailParserSim, EveryPageGivesTheOrdersValues) {
  std::size_t read = 0;
  for (const auto& account : market().accounts) {
    // Sub-accounts are skipped so that each order is read once, by its main account. The count
    // check at the end relies on this.
    if (!account.subName().empty()) continue;  // the main accounts see every order
    std::string cookie = SignIn(account.name, account.password);
    ASSERT_FALSE(cookie.empty()) << account.name;
    const dovecart::Side side = account.seller ? dovecart::Side::Sold : dovecart::Side::Bought;
    for (const Order& o : market().orders) {
      if (o.owner != account.nick() || o.sold != account.seller) continue;
      SCOPED_TRACE(account.name + " " + o.id);
      Page page = Get(marketsim::DetailPath(o), cookie);
      ASSERT_EQ(page.status, 200);
      // Only the BODY content is handed to the parser, rewrapped in BODY tags.
      std::string body = "<BODY>" + Cut(page.body, "<BODY>", "</BODY>") + "</BODY>";
      dovecart::DetailResult r = dovecart::ParseOrderDetail(
          body, side, account.seller ? "" : account.name, account.seller ? account.name : "");
      ASSERT_EQ(r.outcome, dovecart::DetailOutcome::Fields);
      ASSERT_EQ(r.valueError, "");
      ++read;
      const auto& e = o.expect;
      const auto& v = r.values;
      EXPECT_EQ(v.doctype, e.doctype);
      EXPECT_EQ(v.nick, e.nick);
      // An empty expected status text means the parser is expected to fall back to 交易关闭.
      EXPECT_EQ(r.page.statusText, e.statusText.empty() ? "交易关闭" : e.statusText);
      EXPECT_EQ(v.tradeStatus, o.status);
      EXPECT_EQ(v.bizOrderId, o.id);
      // An absent deal time or consign time must match an empty expected string.
      EXPECT_EQ(v.dealtime.value_or(""), e.dealTime);
      EXPECT_EQ(Money(v.realPrice), e.amount);
      EXPECT_EQ(Money(v.postFee), e.freight);
      EXPECT_EQ(v.consignTime.value_or(""), e.shipTime);
      EXPECT_EQ(v.logisticsType, e.shipMethod);
      EXPECT_EQ(v.logisticsCompany, e.courier);
      EXPECT_EQ(v.logisticsId, e.trackingNo);
      EXPECT_EQ(v.addr, e.addr);
      EXPECT_EQ(v.sellerNick, e.sellerNick);
      EXPECT_EQ(v.receiverName, e.receiverName);
      EXPECT_EQ(v.receiverMobile, e.receiverMobile);
      EXPECT_EQ(v.receiverPhone, e.receiverPhone);
    }
  }
  EXPECT_EQ(read, market().orders.size());
}

// Without a session every detail address lands on the sign-in page: no order number.
TEST_F(DetailParserSim, SignInPageIsALostSession) {
  const Order& o = market().orders.front();
  Page page = Get(marketsim::DetailPath(o));
  // Without a cookie the detail address may answer with a 302. The sign-in page is then fetched
  // directly so the parser sees its markup.
  if (page.status == 302) page = Get("/member/login.jhtml");
  std::string body = "<BODY>" + Cut(page.body, "<BODY>", "</BODY>") + "</BODY>";
  EXPECT_EQ(dovecart::ParseOrderDetail(body, o.sold ? dovecart::Side::Sold : dovecart::Side::Bought,
                                       "a", "b")
                .outcome,
            dovecart::DetailOutcome::SessionLost);
}

}  // namespace
}  // namespace simtest
