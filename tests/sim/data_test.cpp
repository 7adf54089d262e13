// The generated data: one seed gives one market, and its orders tell a coherent story.

#include <map>
#include <regex>
#include <set>

#include "SimSupport.h"
#include "common/Gbk.h"
#include "couriers/TrackingForms.h"
#include "store/Schema.h"

namespace simtest {
namespace {

using marketsim::AddressForm;
using marketsim::Layout;
using marketsim::Order;

// Only the orders change with the seed: seeds 7 and 7 give identical order JSON, seed 8 gives
// different orders, yet the accounts JSON of seeds 7 and 8 is the same.
TEST(MarketData, SameSeedGivesSameDataAndAnotherSeedOther) {
  marketsim::Date day{2024, 6, 30};
  auto a = marketsim::GenerateMarket(7, 60, day);
  auto b = marketsim::GenerateMarket(7, 60, day);
  auto c = marketsim::GenerateMarket(8, 60, day);
  EXPECT_EQ(marketsim::OrdersJson(a, "", ""), marketsim::OrdersJson(b, "", ""));
  EXPECT_NE(marketsim::OrdersJson(a, "", ""), marketsim::OrdersJson(c, "", ""));
  EXPECT_EQ(marketsim::AccountsJson(a), marketsim::AccountsJson(c));
}

TEST(MarketData, OrdersAreCoherentAndCoverEveryCase) {
  const marketsim::Date today{2024, 6, 30};
  for (std::uint64_t seed : {1u, 7u, 2024u}) {
    SCOPED_TRACE(seed);
    auto m = marketsim::GenerateMarket(seed, 60, today);
    // The deal-time window in epoch seconds is the 60 days ending with today. For 2024-06-30 it
    // runs from midnight of 2024-05-02 (today minus 59 days), inclusive, to midnight after
    // 2024-06-30, exclusive.
    const std::int64_t first = (marketsim::DaysFromCivil(today) - 59) * 86400;
    const std::int64_t last = (marketsim::DaysFromCivil(today) + 1) * 86400;
    // Each courier's number pattern must match the whole tracking number, because regex_match is
    // used. A shipped physical order whose courier is missing from this map makes at() throw.
    const std::map<std::string, std::regex> tracking = {
        {"中通快递", std::regex("75\\d{12}")},     {"圆通速递", std::regex("YT\\d{13}")},
        {"韵达快递", std::regex("43\\d{11}")},     {"申通快递", std::regex("773\\d{12}")},
        {"顺丰速运", std::regex("SF\\d{13}")},     {"极兔速递", std::regex("JT\\d{13}")},
        {"邮政快递包裹", std::regex("98\\d{11}")}, {"EMS", std::regex("E[A-Z]\\d{9}CN")},
        {"京东物流", std::regex("JDX\\d{12}")},    {"德邦快递", std::regex("DPK\\d{12}")}};
    // Joins the delivered forms, keyed by company id, with the courier rows to key them by company
    // name. A form whose id has no courier row is left out.
    std::map<std::string, dovecart::TrackingForm> deliveredForms;  // by courier name
    for (const auto& [id, text] : dovecart::DefaultTrackingForms()) {
      for (const dovecart::CourierRow& c : dovecart::DefaultCouriers()) {
        if (c.companyId == id) deliveredForms[c.companyName] = *dovecart::ParseTrackingForm(text);
      }
    }
    // Receivers of bought orders, kept so that an unmatched sold order can be shown to share no
    // receiver with any buyer.
    std::set<std::string> receivers;  // name|mobile of every bought order
    for (const Order& o : m.orders)
      if (!o.sold) receivers.insert(o.receiver.name + "|" + o.receiver.mobile);

    // Keys look like "sold|<owner>". The checks after the loop want exactly four such lists, each
    // holding all five statuses.
    std::map<std::string, std::set<int>> statuses;  // side|owner -> statuses
    std::set<std::string> seen;                     // features met
    for (const Order& o : m.orders) {
      SCOPED_TRACE(o.id);
      // Order ids are 19 digits whose first digit is 1, 2 or 3.
      EXPECT_TRUE(std::regex_match(o.id, std::regex("[1-3]\\d{18}")));
      EXPECT_GE(o.dealTime, first);
      EXPECT_LT(o.dealTime, last);
      // All text that reaches a page must be encodable in GBK, or Utf8ToGbk throws.
      EXPECT_NO_THROW(dovecart::Utf8ToGbk(o.other + o.title + marketsim::RenderAddress(o)));
      statuses[(o.sold ? "sold|" : "bought|") + o.owner].insert(o.status);
      // Only statuses 1 and 5 count as shipped, and every shipped order must have a ship time no
      // earlier than its deal time.
      EXPECT_EQ(o.shipped(), o.status == 1 || o.status == 5);
      if (o.shipped()) {
        EXPECT_GE(o.shipTime, o.dealTime);
        // A shipped physical order always names a courier, and a virtual one never does.
        EXPECT_EQ(o.courier.empty(), o.virtualGoods);
        if (!o.virtualGoods) {
          EXPECT_TRUE(std::regex_match(o.trackingNo, tracking.at(o.courier))) << o.trackingNo;
          // The numbers fit the forms Dovecart's courier table is delivered with.
          const auto form = deliveredForms.find(o.courier);
          ASSERT_NE(form, deliveredForms.end()) << o.courier;
          EXPECT_EQ(dovecart::FitTrackingForm(form->second, o.trackingNo), dovecart::FormFit::Fits)
              << o.courier << " " << o.trackingNo;
        }
      }
      // The receiver read back from the page line is the order's receiver (the blank form has
      // no room for a phone: its third part is the address).
      const auto& e = o.expect;
      EXPECT_EQ(e.receiverName, o.receiver.name);
      EXPECT_EQ(e.receiverMobile, o.receiver.mobile);
      if (o.form != AddressForm::Blank3) {
        EXPECT_EQ(e.receiverPhone, o.receiver.phone);
      }
      // A matched sold order points at a bought order that points back. The receiver fields must
      // agree on both sides, but the address is compared only when both use the same form, since
      // different forms render it differently.
      if (o.sold && !o.matchId.empty()) {
        const Order* b = m.find(o.matchId);
        ASSERT_NE(b, nullptr);
        EXPECT_FALSE(b->sold);
        EXPECT_EQ(b->matchId, o.id);
        EXPECT_LT(o.dealTime, b->dealTime);  // the customer pays first
        EXPECT_EQ(e.receiverName, b->expect.receiverName);
        EXPECT_EQ(e.receiverMobile, b->expect.receiverMobile);
        EXPECT_EQ(e.receiverPhone, b->expect.receiverPhone);
        if (o.form == b->form) {
          EXPECT_EQ(e.addr, b->expect.addr);
        }
        if (o.shipped() && !o.virtualGoods) {
          EXPECT_EQ(o.courier, b->courier);
          EXPECT_EQ(o.trackingNo, b->trackingNo);
        }
        seen.insert(o.form == b->form ? "pair same line" : "pair tmall line");
      } else if (o.sold) {
        // An unmatched sold order's receiver name and mobile never appear among the bought orders.
        EXPECT_FALSE(receivers.count(o.receiver.name + "|" + o.receiver.mobile));
        seen.insert("unmatched");
      }
      if (o.receiver.mobile.rfind("86-", 0) == 0) seen.insert("86-");
      if (o.receiver.street.find('\'') != std::string::npos) seen.insert("apostrophe");
      if (o.virtualGoods) seen.insert(o.sold ? "virtual sold" : "virtual bought");
      if (o.layout == Layout::Tmall) seen.insert(o.sold ? "tmall sold" : "tmall bought");
      seen.insert("form " + std::to_string(static_cast<int>(o.form)));
      seen.insert(o.courier);
    }
    for (const auto& [list, s] : statuses) EXPECT_EQ(s.size(), 5u) << list;
    EXPECT_EQ(statuses.size(), 4u);
    for (const char* f :
         {"pair same line", "pair tmall line", "unmatched", "86-", "virtual sold", "virtual bought",
          "tmall sold", "tmall bought", "form 0", "form 1", "form 2", "form 3", "中通快递",
          "圆通速递", "韵达快递", "申通快递", "顺丰速运"}) {
      EXPECT_TRUE(seen.count(f)) << f;
    }
    // Only seed 7 is required to produce a street with an apostrophe.
    if (seed == 7) {
      EXPECT_TRUE(seen.count("apostrophe"));
    }
  }
}

}  // namespace
}  // namespace simtest
