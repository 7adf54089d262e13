/*
 * Tests the API helpers as pure functions plus a temporary order database. The areas are parameter
 * signing, code-id encoding, recognising error and platform answers, reading seller credentials,
 * building call lines, splitting, reading and storing trades, caption texts, classifying shipping
 * answers, quota captions and masking secrets. Database tests build a fresh database in a TempDir
 * each time, so rows do not carry over between tests. Tables of cases use the case text or its
 * input as the failure message, so a failing row is named.
 */
#include <gtest/gtest.h>

#include <QCryptographicHash>

#include "api/ApiCore.h"
#include "api/ApiSigning.h"
#include "support/OrderDb.h"
#include "support/TestPaths.h"

namespace dovecart {
namespace {

// The expected signature is computed here with QCryptographicHash as uppercase hex, independently
// of the signing code under test.
std::string Md5Upper(const std::string& text) {
  return QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Md5)
      .toHex()
      .toUpper()
      .toStdString();
}

// Expected rule: sort the lines by name, join each name and value without '=', put the secret at
// both ends, MD5 it in uppercase hex, and append it last as "sign=".
TEST(ApiSignature, SortsTheLinesAndSignsNamesAndValuesBetweenTheSecret) {
  const std::string secret = "8f9242ba8078ceb7cb14924d920c178e";
  const std::vector<std::string> added = {"v=2.0", "method=taobao.trades.sold.get",
                                          "app_key=21000001", "format=xml"};
  const std::vector<std::string> reversed(added.rbegin(), added.rend());
  const auto signedList = SignApiParams(added, secret);
  const std::string expected =
      "sign=" +
      Md5Upper(secret + "app_key21000001formatxmlmethodtaobao.trades.sold.getv2.0" + secret);
  EXPECT_EQ(signedList,
            (std::vector<std::string>{"app_key=21000001", "format=xml",
                                      "method=taobao.trades.sold.get", "v=2.0", expected}));
  // Reversing the input must give the same list, so sorting, not insertion order, fixes the
  // output.
  EXPECT_EQ(SignApiParams(reversed, secret), signedList) << "the order of adding does not count";
}

TEST(ApiSignature, EdgeCasesOfValues) {
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    std::string signedText;  // between the secrets
  };
  // Each case gives the text expected between the two secrets. An '=' inside a value is not signed
  // ("tid=1=2" signs "tid12"). Sorting ignores case ("A" comes before "b"). A CR LF inside a value
  // is dropped.
  const Case cases[] = {
      {"an = inside a value is signed without it, the line keeps it",
       {"tid=1=2", "fields=a,b"},
       "fieldsa,btid12"},
      {"Chinese values are signed as their UTF-8 bytes",
       {"codeid=鹿鸣小铺", "a=x"},
       "axcodeid鹿鸣小铺"},
      {"letter case is ignored in the order", {"b=1", "A=2", "c=3"}, "A2b1c3"},
      {"line breaks inside a value are dropped", {"x=1\r\n2"}, "x12"},
  };
  for (const Case& c : cases) {
    const auto out = SignApiParams(c.lines, "S");
    // Exactly one line is added, the sign line last, and every input line stays in the output
    // unchanged, even "tid=1=2" and the one with CR LF.
    ASSERT_EQ(out.size(), c.lines.size() + 1) << c.what;
    EXPECT_EQ(out.back(), "sign=" + Md5Upper("S" + c.signedText + "S")) << c.what;
    for (const std::string& line : c.lines) {
      EXPECT_NE(std::find(out.begin(), out.end(), line), out.end()) << c.what << ": " << line;
    }
  }
}

// Each byte of a UTF-8 character becomes an uppercase %XX, and the name is trimmed first. Of the
// ASCII characters, only space # % * + < > are encoded. & = / ? and the colon pass through
// unchanged.
TEST(ApiCodeId, PercentEncodesHighBytesAndTheSevenCharacters) {
  const std::pair<const char*, const char*> cases[] = {
      {"鹿鸣小铺", "%E9%B9%BF%E9%B8%A3%E5%B0%8F%E9%93%BA"},
      {"shop01", "shop01"},
      {"  tb_hz.88  ", "tb_hz.88"},  // trimmed
      {"a b#c%d*e+f<g>h", "a%20b%23c%25d%2Ae%2Bf%3Cg%3Eh"},
      {"a&b=c/d?e", "a&b=c/d?e"},  // what a form would need encoded is left as it is
      {"鹿鸣小铺:小美", "%E9%B9%BF%E9%B8%A3%E5%B0%8F%E9%93%BA:%E5%B0%8F%E7%BE%8E"},
  };
  for (const auto& [nick, encoded] : cases) EXPECT_EQ(EncodeCodeId(nick), encoded) << nick;
}

// The summary is msg, sub_code and sub_msg joined by commas. The synthetic answer has only a msg,
// hence its two trailing commas.
TEST(ApiErrorAnswer, SummaryJoinsTheThreePartsWithCommas) {
  EXPECT_TRUE(IsApiErrorAnswer(kSyntheticErrorAnswer));
  EXPECT_EQ(ApiErrorSummary(kSyntheticErrorAnswer), "与淘宝网络通讯错误，请稍后重试.,,");
  const std::string full =
      "<?xml version=\"1.0\"?><error_response><code>15</code><msg>Remote service error</msg>"
      "<sub_code>isv.logistics-offline-service-error:B04</sub_code>"
      "<sub_msg>订单状态不正确</sub_msg></error_response>";
  EXPECT_EQ(ApiErrorSummary(full),
            "Remote service error,isv.logistics-offline-service-error:B04,订单状态不正确");
  EXPECT_FALSE(IsApiErrorAnswer("<trades_sold_get_response><total_results>0</total_results>"));
  EXPECT_FALSE(IsApiErrorAnswer(""));
}

// Only the platform's own XML can tell that a call was carried out; a page of a proxy or a cut
// answer is a failed call.
TEST(ApiErrorAnswer, PlatformAnswersAreKnownFromTheirRoot) {
  // A BOM and CR LF before the root are accepted. The root must be a named "…_response" element
  // and be closed. An HTML root, a cut answer, a bare "_response", plain text and the empty string
  // are all rejected.
  const std::pair<std::string, bool> cases[] = {
      {"<?xml version=\"1.0\" encoding=\"utf-8\" ?><logistics_offline_send_response><shipping>"
       "<is_success>true</is_success></shipping></logistics_offline_send_response>",
       true},
      {"\xEF\xBB\xBF\r\n<trades_sold_get_response><total_results>0</total_results>"
       "</trades_sold_get_response>",
       true},
      {std::string(kSyntheticErrorAnswer), true},
      {"<error_response code=\"7\"><msg>x</msg></error_response>", true},
      {"<HTML><BODY><H2>系统维护中</H2></BODY></HTML>", false},
      {"<?xml version=\"1.0\"?><html><body>maintenance</body></html>", false},
      {"<logistics_offline_send_response><shipping><is_success>true", false},  // cut
      {"<_response></_response>", false},
      {"OK", false},
      {"", false},
  };
  for (const auto& [answer, platform] : cases)
    EXPECT_EQ(IsPlatformAnswer(answer), platform) << answer;
}

TEST(ApiErrorAnswer, FrequencyLimitIsAWarningEverythingElseAnError) {
  // A call-limit sub_code makes a warning: the caption, a blank line, then the summary. Any other
  // error makes an error report: one line break, a reason label, then the summary.
  const auto limit = ReportOfErrorAnswer(
      QStringLiteral("发货失败."),
      "<error_response><msg>App Call Limited</msg><sub_code>accesscontrol.limited-by-app-access"
      "-count</sub_code><sub_msg>This ban will last for 12 more seconds</sub_msg>"
      "</error_response>");
  EXPECT_TRUE(limit.warning);
  EXPECT_EQ(limit.text,
            QStringLiteral("发货失败.\r\n\r\nApp Call Limited,accesscontrol.limited-by-app-access-"
                           "count,This ban will last for 12 more seconds"));
  const auto other = ReportOfErrorAnswer(QStringLiteral("下载失败."), kSyntheticErrorAnswer);
  EXPECT_FALSE(other.warning);
  EXPECT_EQ(other.text, QStringLiteral("下载失败.\r\n错误原因: 与淘宝网络通讯错误，请稍后重试.,,"));
}

// Secret B is chosen only for an exact match with the second key. A trailing space, an empty key
// or an unknown key all get secret A.
TEST(ApiCredentials, PairBOnlyForItsExactKey) {
  struct Case {
    const char* key;
    const char* secret;
  };
  const Case cases[] = {
      {"21000002", "secretB"},  {"21000001", "secretA"}, {"", "secretA"},
      {"21000002 ", "secretA"}, {"99999999", "secretA"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChooseAppSecret(c.key, "21000002", "secretA", "secretB"), c.secret) << c.key;
  }
}

TEST(ApiCredentials, ReadFromTheSellerRowTrimmed) {
  test::TempDir dir;
  auto db = test::MakeOrderDatabase((dir.path() / "t.db").string());
  // A seller row (ntype 1) whose session has spaces around it and whose appkey ends in a tab. The
  // reader must trim both.
  db->Execute(
      "insert into _Account(ntype,UserName,Password,session,refresh_token,appkey) select "
      "?,?,'',?,?,?",
      {std::int64_t{1}, std::string("鹿鸣小铺:小美"), std::string(" 6100abc "),
       std::string("6102def"), std::string("21000002\t")});
  // A second row, ntype 0, whose name holds an apostrophe (doubled inside the SQL literal).
  // Reading it by that name must give incomplete credentials.
  db->Execute(
      "insert into _Account(ntype,UserName,Password,session,refresh_token,appkey) select "
      "0,'o''shop','','s','r','k'");
  const SellerApiCredentials c = ReadSellerApiCredentials(*db, "鹿鸣小铺:小美");
  EXPECT_EQ(c.session, "6100abc");
  EXPECT_EQ(c.refreshToken, "6102def");
  EXPECT_EQ(c.appKey, "21000002");
  EXPECT_TRUE(c.complete());
  // A buyer row of that name does not count; a name with an apostrophe is no statement.
  EXPECT_FALSE(ReadSellerApiCredentials(*db, "o'shop").complete());
  EXPECT_EQ(MissingCredentialsText("o'shop"),
            QStringLiteral("o'shop 的淘宝店铺授权未配置，请至[账号管理]配置."));
}

// With every status wanted, no status= line appears. The start day gets 00:00:00 and the end day
// 23:59:59. Only paid orders adds the waiting-for-shipment status.
TEST(ApiCalls, MethodLinesOfEachCall) {
  const auto all = TradesSoldGetLines(3, true, "2026-12-01", "2026-12-13");
  EXPECT_EQ(std::count_if(all.begin(), all.end(),
                          [](const std::string& l) { return l.rfind("status=", 0) == 0; }),
            0);
  EXPECT_NE(std::find(all.begin(), all.end(), "start_created=2026-12-01 00:00:00"), all.end());
  EXPECT_NE(std::find(all.begin(), all.end(), "end_created=2026-12-13 23:59:59"), all.end());
  EXPECT_NE(std::find(all.begin(), all.end(), "page_no=3"), all.end());
  const auto paid = TradesSoldGetLines(1, false, "2026-12-01", "2026-12-13");
  EXPECT_NE(std::find(paid.begin(), paid.end(), "status=WAIT_SELLER_SEND_GOODS"), paid.end());

  // Ordinary delivery gives an offline send with the waybill and company code, kept even when
  // empty. Virtual goods give a dummy send with the trade id only, whatever code is passed.
  EXPECT_EQ(LogisticsSendLines("1001", "YT88", "快递", "OTHER"),
            (std::vector<std::string>{"tid=1001", "out_sid=YT88", "company_code=OTHER",
                                      "method=taobao.logistics.offline.send"}));
  EXPECT_EQ(LogisticsSendLines("1001", "YT88", "虚拟物品", "ZTO"),
            (std::vector<std::string>{"tid=1001", "method=taobao.logistics.dummy.send"}));
  EXPECT_EQ(LogisticsSendLines("1", "", "快递", ""),
            (std::vector<std::string>{
                "tid=1", "out_sid=", "company_code=", "method=taobao.logistics.offline.send"}));

  // Each line is trimmed, leading space and trailing CR LF included, and the lines are joined with
  // '&'. A space inside a value stays. The quota URL trims the nick and encodes it as codeid.
  EXPECT_EQ(FormBody({" a=1", "b=2 x", "c=\r\n"}), "a=1&b=2 x&c=");
  EXPECT_EQ(QuotaUrlOf("https://svc.example", " 鹿鸣 "),
            "https://svc.example/DovecartHub/getflow.asp?codeid=%E9%B9%BF%E9%B8%A3");
}

// Three trades: a full one with an apostrophe and an &amp; entity, one with a blank tid, and one
// with only tid, created and status.
const char* const kPage =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><trades_sold_get_response><trades>"
    "<trade><buyer_nick>o'neil</buyer_nick><created>2026-12-01 09:30:00</created>"
    "<post_fee>10.00</post_fee><receiver_address>浙江省 杭州市 A&amp;B座</receiver_address>"
    "<receiver_mobile>13800000000</receiver_mobile><receiver_name>张三</receiver_name>"
    "<seller_nick>鹿鸣小铺</seller_nick><status>WAIT_SELLER_SEND_GOODS</status>"
    "<tid>3001</tid><total_fee>128.50</total_fee></trade>"
    "<trade><tid>  </tid><created>2026-12-01 10:00:00</created></trade>"
    "<trade><tid>3002</tid><created>2026-12-02 11:00:00</created>"
    "<status>TRADE_FINISHED</status></trade>"
    "</trades><total_results>3</total_results></trades_sold_get_response>";

// The splitter also yields the tail after the last trade. ReadTrade drops that piece and the
// blank-tid trade, leaving two. Values are taken as written, entities included, and absent fields
// come back empty.
TEST(ApiTrades, SplitterSkipsEmptyTidsAndTheTail) {
  std::vector<ApiTrade> trades;
  for (const std::string& piece : SplitTrades(kPage)) {
    if (auto t = ReadTrade(piece)) trades.push_back(*t);
  }
  ASSERT_EQ(trades.size(), 2u);
  EXPECT_EQ(trades[0].tid, "3001");
  EXPECT_EQ(trades[0].address, "浙江省 杭州市 A&amp;B座");  // taken verbatim
  EXPECT_EQ(trades[0].buyerNick, "o'neil");
  EXPECT_EQ(trades[0].phone, "");
  EXPECT_EQ(trades[1].tid, "3002");
  EXPECT_EQ(trades[1].totalFee, "");
  EXPECT_EQ(TotalResultsOf(kPage), "3");
  // A page without trades still splits into one piece.
  EXPECT_EQ(SplitTrades("<trades_sold_get_response><total_results>0</total_results>").size(), 1u);
}

// The two trades are stored through their bound statements. The statuses map to 2 and 5, as
// asserted. Money is stored as real, and a missing total fee leaves the column NULL.
TEST(ApiTrades, StoredWithBoundValuesAndTheirMoney) {
  test::TempDir dir;
  auto db = test::MakeOrderDatabase((dir.path() / "t.db").string());
  std::vector<ApiTrade> trades;
  for (const std::string& piece : SplitTrades(kPage)) {
    if (auto t = ReadTrade(piece)) trades.push_back(*t);
  }
  for (const ApiTrade& t : trades) {
    const Statement s = InsertTradeStatement(t);
    db->Execute(s.sql, s.params);
  }
  const auto rows = db->Query("select * from TB_Order_Object order by bizOrderId");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].text("nick"), "o'neil");
  EXPECT_EQ(rows[0].text("addr"), "浙江省 杭州市 A&amp;B座");
  EXPECT_EQ(rows[0].integer("trade_status"), 2);
  EXPECT_EQ(rows[0].integer("doctype"), 1);
  EXPECT_DOUBLE_EQ(rows[0].real("real_price"), 128.5);
  EXPECT_DOUBLE_EQ(rows[0].real("post_fee"), 10.0);
  EXPECT_EQ(rows[0].text("dealtime"), "2026-12-01 09:30:00");
  EXPECT_EQ(rows[1].integer("trade_status"), 5);
  EXPECT_TRUE(rows[1].isNull("real_price"));  // no money given: the column keeps its default

  // The rendered text doubles the apostrophe for display and starts with the insert header and a
  // line break.
  const std::string rendered = InsertTradeStatement(trades[0]).Rendered();
  EXPECT_NE(rendered.find(",'o''neil'"), std::string::npos) << rendered;
  EXPECT_EQ(rendered.rfind("Insert Into TB_Order_Object (\n", 0), 0u) << rendered;

  const Statement del = DeleteSoldOrdersStatement("鹿鸣小铺");
  // Only trade 3001 carries this seller nick, so exactly one row is deleted.
  EXPECT_EQ(db->Execute(del.sql, del.params), 1);
  EXPECT_EQ(del.Rendered(), "delete from TB_Order_Object where seller_nick='鹿鸣小铺'");
}

// A month of 13, slashes in a date, a decimal comma and a negative amount each make
// InsertTradeStatement throw DbError. The message must name the value in quotes.
TEST(ApiTrades, ValuesTheDatabaseCouldNotReadStopTheStep) {
  struct Case {
    const char* created;
    const char* totalFee;
    const char* named;
  };
  const Case cases[] = {
      {"2026-13-01", "1.00", "'2026-13-01'"},
      {"2026/12/01 09:30:00", "1.00", "'2026/12/01 09:30:00'"},
      {"2026-12-01 09:30:00", "12,5", "'12,5'"},
      {"2026-12-01 09:30:00", "-3", "'-3'"},
  };
  for (const Case& c : cases) {
    ApiTrade t;
    t.tid = "1";
    t.created = c.created;
    t.totalFee = c.totalFee;
    try {
      InsertTradeStatement(t);
      ADD_FAILURE() << c.created << " / " << c.totalFee << " was taken";
    } catch (const DbError& e) {
      EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
    }
  }
}

TEST(ApiTexts, QuestionsAndCaptions) {
  EXPECT_EQ(DownloadQuestion(true, QStringLiteral("鹿鸣小铺"), "2026-12-01", "2026-12-13"),
            QStringLiteral("勾选了所有订单状态，你是否下载账号的所有状态订单?   (淘宝账号:鹿鸣小铺)"
                           "\r\n\r\n筛选条件:\r\n成交时间:2026-12-01 至 2026-12-13"));
  EXPECT_TRUE(DownloadQuestion(false, "a", "x", "y")
                  .startsWith(QStringLiteral("是否要下载买家已付款订单?   (淘宝账号:a)\r\n")));
  // The caption shows the downloaded count over the total given as text, for example 200/230.
  EXPECT_EQ(DownloadCaption(200, "230"), QStringLiteral("正在下载订单中...(200/230)"));
  EXPECT_EQ(
      ApiShippingCaption(0, 12, "1001", "快递", "中通快递", "ZT88"),
      QStringLiteral("正在发货中...0/12 (订单号:1001)\r\n快递，物流公司:中通快递，运单号：ZT88"));
  EXPECT_EQ(ApiShipDebugLine("快递", "OTHER", "京东物流"),
            QStringLiteral("发货方式:快递,物流代码OTHER ,物流公司名京东物流"));
}

// Every answer a shipping call can come back with, and what it says the platform did.
TEST(ApiShipAnswer, EachAnswerIsShippedRefusedOrUnknown) {
  using K = ShipAnswerReading::Kind;
  const std::string synthetic(kSyntheticErrorAnswer);
  // Builds a platform error answer from a code and a sub_code; msg and sub_msg stay fixed.
  auto error = [](const std::string& code, const std::string& sub) {
    return "<?xml version=\"1.0\"?><error_response><code>" + code +
           "</code><msg>m</msg><sub_code>" + sub +
           "</sub_code><sub_msg>s</sub_msg></error_response>";
  };
  const std::string shipped =
      "<logistics_offline_send_response><shipping><is_success>true</is_success></shipping>"
      "</logistics_offline_send_response>";
  struct Case {
    const char* what;
    ApiCallResult call;
    K kind;
    bool answered;
  };
  // answered is true only where the platform itself refused the shipment: is_success false, a
  // trade in the wrong state, the call limit, the signature, the session or the arguments. isp.*
  // troubles, hub no-answer, an error without a code and a possibly sent request read as Unknown.
  // A request that was never sent, or that the hub did not forward, is Refused without being
  // answered.
  const Case cases[] = {
      {"success", {shipped, ApiDelivery::Answered, {}}, K::Shipped, false},
      {"virtual goods",
       {"<logistics_dummy_send_response><shipping><is_success>true</is_success></shipping>"
        "</logistics_dummy_send_response>",
        ApiDelivery::Answered,
        {}},
       K::Shipped,
       false},
      {"is_success false",
       {"<logistics_offline_send_response><shipping><is_success>false</is_success></shipping>"
        "</logistics_offline_send_response>",
        ApiDelivery::Answered,
        {}},
       K::Refused,
       true},
      {"no is_success",
       {"<logistics_offline_send_response><shipping></shipping></logistics_offline_send_response>",
        ApiDelivery::Answered,
        {}},
       K::Unknown,
       false},
      {"not waiting for shipment",
       {error("15", "isv.logistics-offline-service-error:B04"), ApiDelivery::Answered, {}},
       K::Refused,
       true},
      {"the platform's own trouble",
       {error("15", "isp.remote-service-timeout"), ApiDelivery::Answered, {}},
       K::Unknown,
       false},
      {"call limit",
       {error("7", "accesscontrol.limited-by-app-access-count"), ApiDelivery::Answered, {}},
       K::Refused,
       true},
      {"signature",
       {error("25", "isv.invalid-signature"), ApiDelivery::Answered, {}},
       K::Refused,
       true},
      {"session", {error("27", "invalid-sessionkey"), ApiDelivery::Answered, {}}, K::Refused, true},
      {"arguments",
       {error("41", "isv.invalid-parameter"), ApiDelivery::Answered, {}},
       K::Refused,
       true},
      {"service unavailable",
       {error("10", "isp.unavailable"), ApiDelivery::Answered, {}},
       K::Unknown,
       false},
      {"hub: not forwarded",
       {"<error_response><code>hub.not-forwarded</code><msg>本店铺本月的API调用次数已用完</msg>"
        "</error_response>",
        ApiDelivery::Answered,
        {}},
       K::Refused,
       false},
      {"hub: no answer",
       {"<error_response><code>hub.no-answer</code><msg>淘宝开放平台网关应答超时</msg>"
        "</error_response>",
        ApiDelivery::Answered,
        {}},
       K::Unknown,
       false},
      {"an error without a code",
       {"<error_response><msg>x</msg></error_response>", ApiDelivery::Answered, {}},
       K::Unknown,
       false},
      {"connection refused",
       {synthetic, ApiDelivery::NotSent, "Connection refused"},
       K::Refused,
       false},
      {"read time-out after sending",
       {synthetic, ApiDelivery::MaybeSent, "Read timed out"},
       K::Unknown,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ShipAnswerReading r = ReadShipAnswer(c.call);
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_EQ(r.answered, c.answered);
    // Every reading carries a message, whatever its kind.
    EXPECT_FALSE(r.message.empty());
  }
}

TEST(ApiQuota, CaptionOfEachAnswer) {
  // Only the text before the first '<' is kept. An answer that starts with a tag, or is empty,
  // shows " - ".
  const std::pair<std::string, const char*> cases[] = {
      {"28650", "当月淘宝API剩余流量:28650"},
      {"28650<script>alert(1)</script>", "当月淘宝API剩余流量:28650"},
      {"<script src=x></script>", "当月淘宝API剩余流量: - "},
      {"", "当月淘宝API剩余流量: - "},
      {"1万<script a><script b>", "当月淘宝API剩余流量:1万"},
  };
  for (const auto& [answer, caption] : cases) {
    EXPECT_EQ(QuotaCaption(answer), QString::fromUtf8(caption)) << answer;
  }
  EXPECT_EQ(QuotaFailedCaption(), QStringLiteral("当月淘宝API余流量: - "));
}

// Each secret is shown as its first four characters plus an ellipsis, and every occurrence is
// masked. The longer of two secrets that share a start is masked whole, so no "99" remains. The
// empty secret is ignored.
TEST(ApiSecrets, MaskedToTheirFirstFourCharacters) {
  const std::vector<std::string> secrets = {"6100aaaabbbbcccc", "", "8fa505474c15e82a",
                                            "6100aaaabbbbcccc99"};
  const std::pair<std::string, std::string> cases[] = {
      {"session=6100aaaabbbbcccc\r\n", "session=6100…\r\n"},
      {"x=6100aaaabbbbcccc99&y=8fa505474c15e82a", "x=6100…&y=8f3c…"},  // the longer one whole
      {"6100aaaabbbbcccc6100aaaabbbbcccc", "6100…6100…"},
      {"no secret here", "no secret here"},
  };
  for (const auto& [text, masked] : cases) EXPECT_EQ(MaskSecrets(text, secrets), masked) << text;
  EXPECT_EQ(MaskSecret("鹿鸣小铺的钥匙"), "鹿鸣小铺…");
  // A secret of four characters or fewer shows only the ellipsis. Characters, not bytes, are
  // counted, as the Chinese case shows.
  EXPECT_EQ(MaskSecret("abcd"), "…");  // nothing of a short one shows
}

}  // namespace
}  // namespace dovecart
