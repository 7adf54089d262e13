// The consign page and its form: what the page carries, which forms ship an order, and how a
// shipment shows in the lists and the state.

#include <chrono>

#include "SimSupport.h"

namespace simtest {
namespace {

using marketsim::Order;

class ConsignTest : public SimTest {
 protected:
  // A paid and waiting order of the shop that no other test has shipped.
  const Order& PaidOrder(int nth) {
    for (const Order& o : market().orders) {
      if (o.sold && o.owner == "鹿鸣小铺" && o.status == 2 && nth-- == 0) return o;
    }
    throw std::runtime_error("too few paid orders");
  }
  static std::string Ship(const std::string& cookie, const Order& o,
                          std::vector<std::pair<std::string, std::string>> fields) {
    fields.insert(fields.begin(), {"trade_id", o.id});
    return Post("/user/consign.htm", FormEncode(fields), cookie).body;
  }
};

TEST_F(ConsignTest, PageCarriesTheElementsOfEveryWayToShip) {
  const std::string cookie = SignInAs("鹿鸣小铺");
  const Order& o = PaidOrder(0);
  const std::string body = Get("/user/consign.htm?trade_id=" + o.id, cookie).body;
  for (const char* part :
       {"自己联系物流", "其他物流公司", "id=offlineMailNoZTO", "id=logis:LeSelector",
        "<OPTION value=JD>", "id=logis:other", "name=orderForm",
        "<BUTTON class=\"confirm logis:otherConfirm small-btn\">确认</BUTTON>", "confirm("}) {
    EXPECT_TRUE(Has(body, part)) << part;
  }
  // Another shop's order, and nobody signed in.
  EXPECT_FALSE(
      Has(Get("/user/consign.htm?trade_id=" + o.id, SignInAs("柠檬生活旗舰店")).body, "orderForm"));
  EXPECT_EQ(Get("/user/consign.htm?trade_id=" + o.id).status, 302);
}

TEST_F(ConsignTest, OnlyWellFormedFormsOfPaidOrdersShip) {
  const std::string cookie = SignInAs("鹿鸣小铺");
  struct Case {
    std::vector<std::pair<std::string, std::string>> fields;
    bool ships;
    const char* courier;
  };
  const Case cases[] = {
      {{{"mode", "own"}, {"code", "ZTO"}, {"mailNo", "75123456789012"}}, true, "中通快递"},
      {{{"mode", "other"}, {"company", "JD"}, {"mailNo", "JDX123456789"}}, true, "京东物流"},
      {{{"mode", "none"}}, true, ""},
      {{{"mode", "own"}, {"code", "NOPE"}, {"mailNo", "75123456789012"}}, false, ""},
      {{{"mode", "other"}, {"company", ""}, {"mailNo", "JDX123456789"}}, false, ""},
      {{{"mode", "own"}, {"code", "ZTO"}, {"mailNo", "12 34"}}, false, ""},
      {{{"mode", "own"}, {"code", "ZTO"}, {"mailNo", ""}}, false, ""},
      {{}, false, ""},
  };
  int nth = 0;
  for (const Case& c : cases) {
    const Order& o = PaidOrder(nth++);
    const std::string body = Ship(cookie, o, c.fields);
    EXPECT_EQ(Has(body, "恭喜您，操作成功"), c.ships) << o.id;
    EXPECT_EQ(Has(body, "发货失败"), !c.ships) << o.id;
  }
  const auto shipments = sim().state().shipments;
  ASSERT_EQ(shipments.size(), 3u);
  EXPECT_EQ(shipments[0].courier, "中通快递");
  EXPECT_EQ(shipments[1].company, "JD");
  EXPECT_EQ(shipments[2].courier, "");

  // A shipped order is shipped in its detail page and cannot ship twice.
  const Order& shipped = PaidOrder(0);
  EXPECT_TRUE(Has(Get(marketsim::DetailPath(shipped), cookie).body, "75123456789012"));
  EXPECT_TRUE(Has(Ship(cookie, shipped, cases[0].fields), "发货失败"));
  EXPECT_EQ(sim().state().shipments.size(), 3u);
}

TEST_F(ConsignTest, ResultWithoutSuccessTextStillShips) {
  const std::string cookie = SignInAs("鹿鸣小铺");
  Get("/__sim/faults?consign_no_success=1");
  const Order& o = PaidOrder(10);
  const std::string body =
      Ship(cookie, o, {{"mode", "own"}, {"code", "SF"}, {"mailNo", "SF1234567890123"}});
  EXPECT_FALSE(Has(body, "恭喜您，操作成功"));
  EXPECT_FALSE(Has(body, "发货失败"));
  EXPECT_EQ(sim().state().shipments.size(), 1u);
}

// A shipment the marketplace accepted stands whatever becomes of its answer: dropped, an error
// page, a busy page, the page that says it is being handled, or the normal page much later.
TEST_F(ConsignTest, AnAcceptedShipmentStandsWhateverBecomesOfItsAnswer) {
  const std::string cookie = SignInAs("鹿鸣小铺");
  struct Case {
    const char* mode;
    int status;          // 0: the connection closed without an answer
    const char* marker;  // on the page that came
  };
  const Case cases[] = {
      {"drop", 0, ""},
      {"502", 502, "网关错误"},
      {"busy", 200, "系统繁忙"},
      {"processing", 200, "请求已提交"},
      {"late", 200, "恭喜您，操作成功"},
  };
  int nth = 20;
  std::size_t shipped = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Get(std::string("/__sim/faults?after_ship_ms=300&after_ship=") + c.mode);
    const Order& o = PaidOrder(nth++);
    const auto start = std::chrono::steady_clock::now();
    const Page page = Post(
        "/user/consign.htm",
        FormEncode(
            {{"trade_id", o.id}, {"mode", "own"}, {"code", "SF"}, {"mailNo", "SF1234567890123"}}),
        cookie);
    EXPECT_EQ(page.status, c.status);
    EXPECT_TRUE(Has(page.body, c.marker)) << page.body;
    EXPECT_FALSE(Has(page.body, "发货失败"));
    if (std::string(c.mode) == "late") {
      EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    }
    const auto shipments = sim().state().shipments;
    ASSERT_EQ(shipments.size(), ++shipped);
    EXPECT_EQ(shipments.back().order, o.id);
    // The switch takes one shipment; the next one is answered normally.
    EXPECT_EQ(sim().faults().afterShipCount, 0);
  }
  // A busy marketplace takes nothing.
  Get("/__sim/faults?ship_busy=1");
  const Page busy = Post("/user/consign.htm",
                         FormEncode({{"trade_id", PaidOrder(nth).id},
                                     {"mode", "own"},
                                     {"code", "SF"},
                                     {"mailNo", "SF1234567890123"}}),
                         cookie);
  EXPECT_TRUE(Has(busy.body, "系统繁忙"));
  EXPECT_EQ(sim().state().shipments.size(), shipped);
  // A refused form is answered as ever.
  Get("/__sim/faults?after_ship=drop");
  const Page refused = Post("/user/consign.htm",
                            FormEncode({{"trade_id", PaidOrder(20).id},
                                        {"mode", "own"},
                                        {"code", "SF"},
                                        {"mailNo", "SF1234567890123"}}),
                            cookie);
  EXPECT_TRUE(Has(refused.body, "发货失败"));
  EXPECT_EQ(sim().faults().afterShipCount, 1);
}

// A late-submitting page waits before it asks and submits.
TEST_F(ConsignTest, ALatePageSubmitsAfterItsDelay) {
  const std::string cookie = SignInAs("鹿鸣小铺");
  Get("/__sim/faults?consign_late_ms=900");
  const std::string body = Get("/user/consign.htm?trade_id=" + PaidOrder(0).id, cookie).body;
  EXPECT_TRUE(Has(body, "setTimeout(ask,900)")) << body;
  Get("/__sim/faults?consign_late_ms=0");
  EXPECT_FALSE(
      Has(Get("/user/consign.htm?trade_id=" + PaidOrder(0).id, cookie).body, "setTimeout"));
}

}  // namespace
}  // namespace simtest
