// The maker's service proxy in front of the simulated open platform, and its quota page.

#include <algorithm>

#include "OpenApi.h"
#include "SimSupport.h"
#include "crypto/Md5.h"
#include "store/Schema.h"

namespace simtest {
namespace {

using marketsim::Order;
using Params = std::vector<std::pair<std::string, std::string>>;

// Shop whose orders and tokens these calls use; the recorded call and the quota page are both
// expected to identify it from the percent-encoded codeid that SoldGet sends.
constexpr const char* kShop = "鹿鸣小铺";

// Builds platform calls the way the client does, posts them to the simulator's getdata endpoint,
// and reads the shop's orders straight from the simulated market so that every answer can be
// checked against the market's own data.
class OpenApiTest : public SimTest {
 protected:
  // Key and secret pairs A and B from the demo credentials; most calls use pair A, and the
  // signature and session tests mix in pair B.
  const dovecart::ApiCredentials pairs = dovecart::DemoApiCredentials();

  // Token the market gives this shop for this key; the session test expects it to be valid only
  // together with the key it was issued for.
  std::string SessionOf(const std::string& shop, const std::string& appKey) {
    return marketsim::AccessToken(market(), shop, appKey);
  }

  // The call as the client posts it: the platform's lines signed (the test's own reading of the
  // rule: names sorted, "=" and line breaks dropped, the secret around), then the proxy's lines.
  Params Signed(Params params, const std::string& secret) {
    // Lines are sorted by name and then value, so the order they were pushed in does not matter.
    std::sort(params.begin(), params.end());
    // The text is the secret, each name with its value stripped of '=', then the secret again.
    // Example: secret S with lines (b,2) and (a,x=1) sorts to a then b, giving Sax1b2S.
    std::string text = secret;
    for (const auto& [name, value] : params) {
      text += name;
      for (char c : value)
        if (c != '=') text += c;
    }
    // The sign line is added after sorting and is not part of the text. Lines that Post adds later
    // are never covered by the signature.
    params.emplace_back("sign", dovecart::Md5Hex(text + secret));
    return params;
  }
  // The seven lines every call carries. The timestamp is fixed, so two calls whose other lines
  // match are signed alike.
  Params Common(const std::string& method, const std::string& session, const std::string& appKey) {
    return {{"method", method},    {"session", session}, {"timestamp", "2024-06-30 10:00:00"},
            {"format", "xml"},     {"app_key", appKey},  {"v", "2.0"},
            {"sign_method", "md5"}};
  }
  // Posts the lines as the form body, values unencoded; codeid percent-encoded when given.
  std::string Post(Params lines, const std::string& codeid = "", const std::string& version = "") {
    // codeid and qxversion go after the sign line and so stay outside the signed text, which is
    // why a forwarded call without them verifies the same way.
    if (!codeid.empty()) lines.emplace_back("codeid", codeid);
    if (!version.empty()) lines.emplace_back("qxversion", version);
    std::string body;
    // Values are joined unencoded, so the spaces in the date bounds travel as written; only the
    // codeid arrives already percent-encoded by the caller.
    for (const auto& [name, value] : lines) body += (body.empty() ? "" : "&") + name + "=" + value;
    auto r = Client().Post("/openapi/getdata.aspx", body, "application/x-www-form-urlencoded");
    // A missing answer is recorded as a failure but yields an empty body, so the caller's own
    // checks still run.
    EXPECT_TRUE(r);
    return r ? r->body : std::string();
  }
  std::string SoldGet(int pageNo, const std::string& status, const std::string& from,
                      const std::string& to, const std::string* session = nullptr) {
    // A null session means a fresh token of the shop for key A. A given session, even an empty or
    // foreign one, is sent as is and signed with key A.
    Params p = Common("taobao.trades.sold.get",
                      session ? *session : SessionOf(kShop, pairs.appKeyA), pairs.appKeyA);
    p.push_back({"page_no", std::to_string(pageNo)});
    p.push_back({"page_size", "100"});
    if (!status.empty()) p.push_back({"status", status});
    p.push_back({"fields",
                 "status,tid,created,total_fee,post_fee,receiver_address,receiver_name,"
                 "receiver_mobile,receiver_phone,buyer_nick,seller_nick"});
    // The bounds cover whole days, from midnight of the first day to the last second of the last.
    p.push_back({"start_created", from + " 00:00:00"});
    p.push_back({"end_created", to + " 23:59:59"});
    // Every SoldGet is signed with secret A and carries both proxy lines; the quota test counts
    // these calls.
    return Post(Signed(p, pairs.appSecretA), "%E9%B9%BF%E9%B8%A3%E5%B0%8F%E9%93%BA", "1.0.0.1");
  }
  std::string Ship(const std::string& tid, const std::string& code, const std::string& mailNo,
                   bool dummy = false) {
    // A dummy send carries only the tid, with no mail number or company code.
    Params p = Common(dummy ? "taobao.logistics.dummy.send" : "taobao.logistics.offline.send",
                      SessionOf(kShop, pairs.appKeyA), pairs.appKeyA);
    p.push_back({"tid", tid});
    if (!dummy) {
      p.push_back({"out_sid", mailNo});
      p.push_back({"company_code", code});
    }
    return Post(Signed(p, pairs.appSecretA), "%E9%B9%BF", "1.0.0.1");
  }
  // Status 0 selects every sold order of the shop. The pointers point into market().orders.
  std::vector<const Order*> Sold(int status) {
    std::vector<const Order*> out;
    for (const Order& o : market().orders)
      if (o.sold && o.owner == kShop && (status == 0 || o.status == status)) out.push_back(&o);
    return out;
  }
  static int Count(const std::string& text, const std::string& part) {
    int n = 0;
    // The search restarts one character after each hit, so overlapping hits count: Count("aaa",
    // "aa") is 2.
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }
};

TEST_F(OpenApiTest, SoldTradesComePagedWithTheFilterAndTheRequestedFields) {
  const std::string all = SoldGet(1, "", "2024-05-01", "2024-06-30");
  const std::string paid = SoldGet(1, "WAIT_SELLER_SEND_GOODS", "2024-05-01", "2024-06-30");
  ASSERT_FALSE(Has(all, "<error_response>")) << all;
  int inRange = 0, paidInRange = 0;
  for (const Order* o : Sold(0)) {
    // The formatted stamp is compared as text against the start day. Only this lower bound is
    // applied, so the count matches the answer only while no shop order lies after the end of the
    // range.
    if (marketsim::FormatStamp(o->dealTime) < "2024-05-01") continue;
    ++inRange;
    // Status 2 is counted as the state that the WAIT_SELLER_SEND_GOODS filter selects.
    if (o->status == 2) ++paidInRange;
  }
  // More than one page is needed, so that page 1 is full and the last page can be partial.
  ASSERT_GT(inRange, 100) << "the shop needs more than one page in this range";
  EXPECT_EQ(Cut(all, "<total_results>", "</total_results>"), std::to_string(inRange));
  EXPECT_EQ(Count(all, "</trade>"), 100);
  EXPECT_EQ(Cut(paid, "<total_results>", "</total_results>"), std::to_string(paidInRange));
  // Every trade in the filtered answer must carry the filtered status.
  EXPECT_EQ(Count(paid, "<status>WAIT_SELLER_SEND_GOODS</status>"), Count(paid, "</trade>"));
  // Ceiling division at 100 per page. Example: 234 orders give lastPage 3, which should hold 34
  // trades, and page 4 should hold none.
  const int lastPage = (inRange + 99) / 100;
  EXPECT_EQ(Count(SoldGet(lastPage, "", "2024-05-01", "2024-06-30"), "</trade>"),
            inRange - (lastPage - 1) * 100);
  EXPECT_EQ(Count(SoldGet(lastPage + 1, "", "2024-05-01", "2024-06-30"), "</trade>"), 0);

  // The first trade carries every field, with the order's values.
  const std::string first = Cut(all, "<trade>", "</trade>");
  // The first trade's tid leads back to its order, whose own values the fields must equal.
  const Order* o = market().find(Cut(first, "<tid>", "</tid>"));
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(Cut(first, "<created>", "</created>"), marketsim::FormatStamp(o->dealTime));
  EXPECT_EQ(Cut(first, "<total_fee>", "</total_fee>"), marketsim::Money(o->amountCents()));
  EXPECT_EQ(Cut(first, "<buyer_nick>", "</buyer_nick>"), o->other);
  EXPECT_EQ(Cut(first, "<seller_nick>", "</seller_nick>"), kShop);
  EXPECT_EQ(Cut(first, "<receiver_mobile>", "</receiver_mobile>"), o->receiver.mobile);
}

TEST_F(OpenApiTest, ValuesAreEscapedAsXmlAndApostrophesStayPlain) {
  // The fault puts a note containing an escaped '&' into receiver addresses. The query
  // percent-encodes it so that it reaches the simulator as part of the value.
  Client().Get("/__sim/faults?address_note=A%26B%E5%BA%A7");
  const std::string all = SoldGet(1, "", "2024-06-01", "2024-06-30");
  // The note must appear escaped at the end of an address, and a raw A&B must never appear.
  EXPECT_GT(Count(all, "A&amp;B座</receiver_address>"), 0) << all.substr(0, 600);
  EXPECT_EQ(Count(all, "A&B"), 0);
  bool apostrophe = false;
  // Apostrophes come from the market's own addresses, and any single page may lack one, so up to
  // five pages are scanned. A raw ' proves that apostrophes are not escaped.
  for (int page = 1; page <= 5 && !apostrophe; ++page)
    apostrophe = Has(SoldGet(page, "", "2024-05-01", "2024-06-30"), "'");
  EXPECT_TRUE(apostrophe) << "some address holds an apostrophe";
}

TEST_F(OpenApiTest, EveryCallIsRecordedWithItsVerifiedSignature) {
  SoldGet(1, "", "2024-06-01", "2024-06-30");
  // A call forwarded without the proxy's own lines (as a hub does) is just as valid.
  Params p = Common("taobao.trades.sold.get", SessionOf(kShop, pairs.appKeyB), pairs.appKeyB);
  p.push_back({"page_no", "1"});
  // Signed with B's secret and posted with no codeid or qxversion lines.
  const std::string bare = Post(Signed(p, pairs.appSecretB));
  EXPECT_FALSE(Has(bare, "<error_response>")) << bare;
  // Signed with the other pair's secret, or changed after signing: refused.
  const std::string wrongSecret = Post(Signed(p, pairs.appSecretA));
  Params changed = Signed(p, pairs.appSecretB);
  // page_no is changed after signing, so the sign line no longer matches the lines sent.
  for (auto& [name, value] : changed)
    if (name == "page_no") value = "2";
  const std::string tampered = Post(changed);
  for (const std::string& answer : {wrongSecret, tampered}) {
    EXPECT_EQ(Cut(answer, "<sub_code>", "</sub_code>"), "isv.invalid-signature") << answer;
    EXPECT_FALSE(Cut(answer, "<msg>", "</msg>").empty());
    EXPECT_FALSE(Cut(answer, "<sub_msg>", "</sub_msg>").empty());
  }
  // Four calls recorded in order: the SoldGet, the bare call, the wrong-secret call and the
  // tampered call. Refused calls are recorded too.
  const auto calls = sim().state().apiCalls;
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_TRUE(calls[0].signatureOk);
  EXPECT_TRUE(calls[0].hasCodeId);
  EXPECT_EQ(calls[0].codeid, kShop);  // decoded
  EXPECT_EQ(calls[0].qxversion, "1.0.0.1");
  EXPECT_EQ(calls[0].shop, kShop);
  EXPECT_TRUE(calls[1].signatureOk);
  EXPECT_FALSE(calls[1].hasCodeId);
  EXPECT_FALSE(calls[1].hasVersion);
  EXPECT_FALSE(calls[2].signatureOk);
  EXPECT_FALSE(calls[3].signatureOk);
  // The exported state carries the signature flag as well.
  EXPECT_TRUE(Has(marketsim::StateJson(sim().state()), "\"signatureOk\":true"));
}

TEST_F(OpenApiTest, SessionMustBelongToTheKeyItIsCalledWith) {
  struct Case {
    const char* what;
    std::string session;
  };
  // Three ways a session fails to belong to key A; SoldGet still signs with key A in each case.
  const Case cases[] = {
      {"a session of the other key", SessionOf(kShop, pairs.appKeyB)},
      {"no session", ""},
      {"a made-up session", "6100deadbeef"},
  };
  for (const Case& c : cases) {
    const std::string answer = SoldGet(1, "", "2024-06-01", "2024-06-30", &c.session);
    EXPECT_EQ(Cut(answer, "<sub_code>", "</sub_code>"), "invalid-sessionkey") << c.what;
  }
}

TEST_F(OpenApiTest, ShippingShipsOnlyOrdersWaitingForShipment) {
  const std::vector<const Order*> paid = Sold(2);
  // At least three orders awaiting shipment are needed, one for each accepted shipment below.
  ASSERT_GE(paid.size(), 3u);
  const std::string shipped = Ship(paid[0]->id, "ZTO", "ZT1234567890");
  EXPECT_TRUE(Has(shipped, "<is_success>true</is_success>")) << shipped;
  // The company code OTHER is accepted and maps to the generic courier name.
  EXPECT_TRUE(Has(Ship(paid[1]->id, "OTHER", "JD0001234567"), "<is_success>true"));
  EXPECT_TRUE(Has(Ship(paid[2]->id, "", "", true), "<is_success>true"));

  struct Refused {
    std::string tid, code, mailNo;
    const char* subCode;
  };
  // Refused cases: an order already shipped above, an unknown company code, and a tid of "1".
  const Refused refused[] = {
      {paid[0]->id, "ZTO", "ZT1234567890", "isv.logistics-offline-service-error:B04"},
      {paid.size() > 3 ? paid[3]->id : paid[0]->id, "NOSUCH", "ZT1234567890",
       "isv.logistics-offline-service-error:B60"},
      {"1", "ZTO", "ZT1234567890", "isv.logistics-offline-service-error:B01"},
  };
  for (const Refused& r : refused) {
    const std::string answer = Ship(r.tid, r.code, r.mailNo);
    EXPECT_EQ(Cut(answer, "<sub_code>", "</sub_code>"), r.subCode) << r.tid << " " << r.code;
    EXPECT_FALSE(Cut(answer, "<sub_msg>", "</sub_msg>").empty());
  }
  // Only the three accepted shipments are stored; refused sends add none. Company codes are stored
  // as courier names, and the dummy send has no courier.
  const auto shipments = sim().state().shipments;
  ASSERT_EQ(shipments.size(), 3u);
  EXPECT_EQ(shipments[0].via, "api");
  EXPECT_EQ(shipments[0].courier, "中通快递");
  EXPECT_EQ(shipments[0].mailNo, "ZT1234567890");
  EXPECT_EQ(shipments[1].courier, "其他");
  EXPECT_EQ(shipments[2].courier, "");  // virtual goods
  // The web pages see it too.
  const std::string cookie = SignInAs(kShop);
  // The shipment also shows on the web detail page of the signed-in shop.
  const Page detail = Get("/trade/detail/trade_item_detail.htm?bizOrderId=" + paid[0]->id, cookie);
  EXPECT_TRUE(Has(detail.body, "ZT1234567890"));
}

TEST_F(OpenApiTest, FaultsOfTheService) {
  // With these faults the first call is rate-limited, and the next one is served but capped at
  // seven trades, in both total_results and the list.
  Client().Get("/__sim/faults?api_limit=1&api_trades=7");
  const std::string limited = SoldGet(1, "", "2024-05-01", "2024-06-30");
  EXPECT_TRUE(Has(Cut(limited, "<sub_msg>", "</sub_msg>"), "more seconds")) << limited;
  const std::string capped = SoldGet(1, "", "2024-05-01", "2024-06-30");
  EXPECT_EQ(Cut(capped, "<total_results>", "</total_results>"), "7");
  EXPECT_EQ(Count(capped, "</trade>"), 7);

  // The error fault makes this path answer 502 with a body; the raw method=x post gets that answer
  // whatever it holds.
  Client().Get("/__sim/faults?error=/openapi/getdata.aspx:502");
  auto r = Client().Post("/openapi/getdata.aspx", "method=x", "application/x-www-form-urlencoded");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 502);
  EXPECT_FALSE(r->body.empty());
}

// A platform shipment stands whatever becomes of its answer; is_success false ships nothing.
TEST_F(OpenApiTest, AShipmentStandsWhateverBecomesOfItsAnswer) {
  const std::vector<const Order*> paid = Sold(2);
  // Each case ships a different order, with nth advancing per case.
  ASSERT_GE(paid.size(), 8u);
  struct Case {
    const char* faults;
    int status;          // 0: no answer
    const char* marker;  // in the answer
    bool ships;
  };
  // The first five faults strike after the order has shipped, so it stands even though its answer
  // is lost, failed, busy, half-made or late. The last two refuse before shipping.
  const Case cases[] = {
      {"after_ship=drop", 0, "", true},
      {"after_ship=502", 502, "网关错误", true},
      {"after_ship=busy", 200, "系统繁忙", true},
      {"after_ship=processing", 200, "<logistics_offline_send_response><shipping></shipping>",
       true},
      {"after_ship=late&after_ship_ms=300", 200, "<is_success>true</is_success>", true},
      {"ship_not_success=1", 200, "<is_success>false</is_success>", false},
      {"ship_busy=1", 200, "系统繁忙", false},
  };
  std::size_t shipped = 0;
  int nth = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.faults);
    Client().Get(std::string("/__sim/faults?") + c.faults);
    const std::string tid = paid[static_cast<std::size_t>(nth++)]->id;
    Params p =
        Common("taobao.logistics.offline.send", SessionOf(kShop, pairs.appKeyA), pairs.appKeyA);
    p.push_back({"tid", tid});
    p.push_back({"out_sid", "ZT1234567890"});
    p.push_back({"company_code", "ZTO"});
    // The body is built here rather than through Post, because Post expects an answer and would
    // fail the dropped case. No proxy lines are added.
    std::string body;
    for (const auto& [name, value] : Signed(p, pairs.appSecretA))
      body += (body.empty() ? "" : "&") + name + "=" + value;
    auto r = Client().Post("/openapi/getdata.aspx", body, "application/x-www-form-urlencoded");
    // No answer compares as status 0.
    EXPECT_EQ(r ? r->status : 0, c.status);
    if (r) {
      // GBK answers are converted to UTF-8 so that the markers in the cases can match.
      const std::string text =
          Has(r->get_header_value("Content-Type"), "gbk") ? dovecart::GbkToUtf8(r->body) : r->body;
      EXPECT_TRUE(Has(text, c.marker)) << text;
    }
    if (c.ships) ++shipped;
    // After each case the store holds exactly the shipments of the cases that ship, and the newest
    // one is this tid.
    const auto shipments = sim().state().shipments;
    ASSERT_EQ(shipments.size(), shipped);
    if (c.ships) {
      EXPECT_EQ(shipments.back().order, tid);
    }
  }
}

TEST_F(OpenApiTest, QuotaCountsTheShopsCalls) {
  auto quota = [](const std::string& codeid) {
    auto r = Client().Get("/DovecartHub/getflow.asp?codeid=" + codeid);
    // With no answer the text "no answer" comes back, which fails IsDecimal.
    return r ? r->body : std::string("no answer");
  };
  const std::string encoded = "%E9%B9%BF%E9%B8%A3%E5%B0%8F%E9%93%BA";
  const std::string before = quota(encoded);
  ASSERT_TRUE(IsDecimal(before)) << before;
  SoldGet(1, "", "2024-06-01", "2024-06-30");
  SoldGet(2, "", "2024-06-01", "2024-06-30");
  // Each SoldGet costs one, so the remaining count falls by 2.
  EXPECT_EQ(std::stoll(before) - std::stoll(quota(encoded)), 2);
  // An unknown codeid gets an empty body.
  EXPECT_EQ(quota("nobody"), "");
  // The script fault appends a script after the number, and the number must still lead the body.
  Client().Get("/__sim/faults?quota_script=1");
  const std::string withScript = quota(encoded);
  EXPECT_TRUE(Has(withScript, "<script")) << withScript;
  EXPECT_TRUE(IsDecimal(Before(withScript, "<script"))) << withScript;
}

}  // namespace
}  // namespace simtest
