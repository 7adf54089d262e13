/*
 * Tests the shipping helpers that need no browser: the rule for which rows stay checked for a run,
 * the exact texts shown to the user, the consign page address and the markup comparisons, and how
 * a consign result page is classified. Two tests also run statements on a fresh order database in
 * a temporary folder: one records a shipment, the other looks up courier codes. Each test builds
 * its own inputs, so none depends on another's state.
 */
#include <gtest/gtest.h>

#include <QDateTime>

#include <QStringList>

#include "shipping/ShipJournal.h"
#include "shipping/ShippingCore.h"
#include "support/OrderDb.h"
#include "support/TestPaths.h"

namespace dovecart {
namespace {

// Going by the cases, a row stays checked only when its status is exactly 买家已付款 and it either has
// a tracking number or its method is exactly 虚拟物品.
TEST(ShippingFilter, KeepsPaidRowsWithTrackingNumberOrVirtualGoods) {
  // Each case gives the status text, the tracking number, the shipping method and whether the row
  // should stay checked.
  struct Case {
    const char* status;
    const char* tracking;
    const char* method;
    bool stays;
  };
  const Case cases[] = {
      {"买家已付款", "YT123", "快递", true},
      {"买家已付款", "", "虚拟物品", true},  // virtual goods need no tracking number
      {"买家已付款", "", "快递", false},     // a parcel without tracking number
      {"买家已付款", "", "", false},
      {"买家已付款", "", " 虚拟物品", false},    // the method must match exactly
      {"卖家已发货", "YT123", "快递", false},    // shipped already
      {"等待买家付款", "YT123", "快递", false},  // not paid
      {"等待买家付款", "", "虚拟物品", false},
      {"交易关闭", "YT123", "快递", false},
      {"", "YT123", "快递", false},
  };
  // On failure the three inputs are printed, so the failing case can be found.
  for (const Case& c : cases) {
    EXPECT_EQ(StaysCheckedForShipping(c.status, c.tracking, c.method), c.stays)
        << c.status << " / " << c.tracking << " / " << c.method;
  }
}

TEST(ShippingTexts, AreWrittenWithTheirSeparators) {
  EXPECT_EQ(ShippingConfirmText(12), QStringLiteral("是否开始执行批量发货?  (订单数:12)"));
  // The caption has two lines joined by CR LF, and full-width and ASCII punctuation are mixed, so
  // each character of the expected text matters.
  EXPECT_EQ(ShippingCaption("1001", "快递", "中通快递", "ZT88"),
            QStringLiteral("正在发货中...(订单号:1001)\r\n快递，物流公司:中通快递，运单号：ZT88"));
  // Split on CR LF, the text has seven lines: the heading with the order number, a blank line, the
  // reasons heading and four numbered reasons, the fourth at index 6. The apostrophe in the order
  // number comes through unchanged.
  const QStringList lines = ShippingFailureText("77'1").split("\r\n");
  ASSERT_EQ(lines.size(), 7);
  EXPECT_EQ(lines[0], QStringLiteral("发货失败.订单号:77'1"));
  EXPECT_EQ(lines[1], QString());
  EXPECT_EQ(lines[2], QStringLiteral("原因可能如下:"));
  EXPECT_EQ(lines[6], QStringLiteral("4.登录时间过长，淘宝会话超时,请重新登录。"));
  // With CR LF breaks, a blank line gives "\r\n\r\n", which holds no two LFs in a row; bare LF
  // breaks would produce them.
  EXPECT_FALSE(ShippingFailureText("1").contains('\n' + QString('\n')));  // CR LF only
}

// A clean run keeps the one-line box; any skipped order adds the counts, even when none shipped.
TEST(ShippingTexts, TheEndOfARunCountsWhatWasNotShipped) {
  EXPECT_EQ(ShippingDoneText(5, 0), QStringLiteral("完成批量发货，请确认."));
  // Zero shipped and zero skipped still gives the single line: only skipped orders add the counts
  // line.
  EXPECT_EQ(ShippingDoneText(0, 0), QStringLiteral("完成批量发货，请确认."));
  const QStringList lines = ShippingDoneText(0, 3).split("\r\n");
  ASSERT_EQ(lines.size(), 2);
  EXPECT_EQ(lines[0], QStringLiteral("完成批量发货，请确认."));
  EXPECT_EQ(lines[1], QStringLiteral("已发货 0 单，未发货 3 单，未发货的原因见 工具 → 发货记录."));

  // Orders whose outcome is unknown are counted on their own and named, a screenful at most.
  std::vector<std::string> unknown;
  // Twenty-five order numbers, "300" through "3024".
  for (int i = 0; i < 25; ++i) unknown.push_back("30" + std::to_string(i));
  const QStringList open = ShippingDoneText(4, 1, unknown).split("\r\n");
  // The expected lines are the headline, the counts line, a warning line, 20 order lines and one
  // "…另有 5 单" line (25 − 20 = 5), so 3 + 20 + 1 = 24.
  ASSERT_EQ(open.size(), 3 + 20 + 1);
  EXPECT_EQ(open[1],
            QStringLiteral("已发货 4 单，未发货 1 单，结果未知 25 单，原因见 工具 → 发货记录."));
  EXPECT_TRUE(open[2].contains(QStringLiteral("淘宝可能已发货")));
  // The order lines start at index 3 with the first unknown order, "300".
  EXPECT_EQ(open[3], QStringLiteral("订单号:300"));
  EXPECT_EQ(open.back(), QStringLiteral("…另有 5 单"));
  // The settling report counts with the same words.
  EXPECT_TRUE(SettleReportText({}).startsWith(
      QStringLiteral("向淘宝核对完成: 已发货 0 单，未发货 0 单，结果未知 0 单.")));
}

TEST(ShippingPage, AddressIdentCodeAndLinkTexts) {
  // The base ends in a slash here and the result has a single slash before user/; in the next case
  // the base has none and one is added.
  EXPECT_EQ(ConsignPageUrl("http://wuliu.taobao.com/", "123456"),
            QStringLiteral("http://wuliu.taobao.com/user/consign.htm?trade_id=123456"));
  // An order number is data: it cannot add parameters to the address.
  EXPECT_EQ(ConsignPageUrl("http://h", "1&x=2 3"),
            QStringLiteral("http://h/user/consign.htm?trade_id=1%26x%3D2%203"));
  // Semicolons between codes become commas for the page, and an empty code stays empty.
  EXPECT_EQ(IdentCodeForPage("A;B;C"), QStringLiteral("A,B,C"));
  EXPECT_EQ(IdentCodeForPage(""), QString());

  // Link texts are compared after trimming the blanks around them and ignoring letter case, but
  // the whole text must match: a longer text with the same start fails.
  EXPECT_TRUE(LinkTextMatches("  自己联系物流 ", "自己联系物流"));
  EXPECT_TRUE(LinkTextMatches("Other Link", "OTHER LINK"));
  EXPECT_FALSE(LinkTextMatches("自己联系物流公司", "自己联系物流"));
}

TEST(ShippingPage, ButtonMarkupsCompare) {
  // The other-courier button must be written with the upper-case tag, exactly as shown.
  EXPECT_TRUE(IsOtherCourierButton(
      QStringLiteral("<BUTTON class=\"confirm logis:otherConfirm small-btn\">确认</BUTTON>")));
  // The other-courier button must match exactly, letter case included.
  EXPECT_FALSE(IsOtherCourierButton(
      QStringLiteral("<button class=\"confirm logis:otherConfirm small-btn\">确认</button>")));
  // Changing only the label from 确认 to 确定 is enough to fail the match.
  EXPECT_FALSE(IsOtherCourierButton(
      QStringLiteral("<BUTTON class=\"confirm logis:otherConfirm small-btn\">确定</BUTTON>")));
  // The fallback button matches ignoring letter case, but otherwise exactly.
  EXPECT_TRUE(IsFallbackSubmitButton(
      QStringLiteral("<BUTTON class=\"confirm small-btn\" onclick=onsubmitForm()>确定</BUTTON>")));
  // Tag, class and handler name may differ in letter case.
  EXPECT_TRUE(IsFallbackSubmitButton(
      QStringLiteral("<button class=\"CONFIRM small-btn\" onclick=onsubmitform()>确定</button>")));
  // Quoting the onclick value changes the markup, so it does not match.
  EXPECT_FALSE(IsFallbackSubmitButton(QStringLiteral(
      "<BUTTON class=\"confirm small-btn\" onclick=\"onsubmitForm()\">确定</BUTTON>")));
}

// Two rows share the order number and a third has a number that is only its prefix, so the test
// shows the update reaches every row of the order and no other.
TEST(RecordShipment, MarksEveryRowOfTheOrderShippedWithItsTimeAndKeepsApostrophes) {
  test::TempDir dir;
  auto db = test::MakeOrderDatabase((dir.path() / "orders.db").string());
  const std::string order = "2024'0001";
  test::InsertOrder(*db, Side::Sold, {.bizOrderId = order, .tradeStatus = 2});
  test::InsertOrder(*db, Side::Sold, {.bizOrderId = order, .tradeStatus = 2});
  test::InsertOrder(*db, Side::Sold, {.bizOrderId = std::string("2024"), .tradeStatus = 2});

  // The arguments are the order, the new status 1, the logistics type, the company, the tracking
  // number and the consign time.
  const Statement s =
      RecordShipmentStatement(order, 1, "快递", "O'Neil快运", "SF'9", "2026-12-14 10:05:00");
  // Rendered() writes the values inline with their apostrophes doubled; the statement itself runs
  // with bound parameters (s.sql, s.params).
  EXPECT_EQ(s.Rendered(),
            "update TB_Order_Object set trade_status=1\r\n"
            ",logistics_type='快递'\r\n"
            ",logistics_company='O''Neil快运'\r\n"
            ",logistics_id='SF''9'\r\n"
            ",consign_time='2026-12-14 10:05:00'\r\n"
            "where bizOrderId='2024''0001'");
  // Execute returns the number of changed rows: the order's two rows.
  EXPECT_EQ(db->Execute(s.sql, s.params), 2);

  const auto rows = db->Query(
      "select bizOrderId,trade_status,logistics_type,logistics_company,logistics_id,consign_time "
      "from TB_Order_Object order by uniqid");
  ASSERT_EQ(rows.size(), 3u);
  // Rows 0 and 1 are the order's two rows, in insert order by uniqid; the stored values keep their
  // single apostrophes.
  for (int i : {0, 1}) {
    EXPECT_EQ(std::get<std::int64_t>(rows[i][1]), 1);
    EXPECT_EQ(std::get<std::string>(rows[i][3]), "O'Neil快运");
    EXPECT_EQ(std::get<std::string>(rows[i][4]), "SF'9");
    EXPECT_EQ(rows[i].text(5), "2026-12-14 10:05:00");
  }
  // The prefix order "2024" keeps status 2.
  EXPECT_EQ(std::get<std::int64_t>(rows[2][1]), 2);
  // A shipment made now carries the time of now.
  const Statement now = SaveSendStatusStatement("2024", "快递", "中通快递", "ZT1");
  EXPECT_EQ(db->Execute(now.sql, now.params), 1);
  const std::string time = db->Query(
                                 "select consign_time from TB_Order_Object where "
                                 "bizOrderId='2024'")[0]
                               .text(std::size_t{0});
  // fromString with this format gives an invalid QDateTime unless the text has exactly this
  // layout.
  EXPECT_TRUE(QDateTime::fromString(QString::fromStdString(time), "yyyy-MM-dd HH:mm:ss").isValid())
      << time;
}

TEST(CourierCodes, FirstRowOfTheCompanyCounts) {
  test::TempDir dir;
  auto db = test::MakeOrderDatabase((dir.path() / "orders.db").string());
  // The table is emptied so that only the three rows below are present.
  db->Execute("delete from TB_Logistics");
  // The company 顺丰速运 has two rows, and the first one's codes carry blanks around them.
  db->Execute(
      "insert into TB_Logistics(company_name,Company_ID,ButtonID) values "
      "('顺丰速运',' 7 ',' SF '),('顺丰速运','8','SF2'),('O''Hare','9','OTHER')");
  const Statement s = CourierCodesStatement("顺丰速运");
  const auto rows = db->Query(s.sql, s.params);
  // The test reads the first returned row and expects its ButtonID with the blanks kept, " SF ".
  ASSERT_GE(rows.size(), 1u);
  EXPECT_EQ(std::get<std::string>(rows[0][1]), " SF ");
  const Statement quoted = CourierCodesStatement("O'Hare");
  // The company name with an apostrophe is matched through a bound parameter and finds its one
  // row.
  EXPECT_EQ(db->Query(quoted.sql, quoted.params).size(), 1u);
  EXPECT_EQ(quoted.Rendered(),
            "select Company_ID,ButtonID from TB_Logistics where company_name='O''Hare'");
}

}  // namespace
}  // namespace dovecart

namespace dovecart {
namespace {

// The page a consign form's submission led to: the success text ships, a refusal keeps the
// marketplace's sentence however much navigation stands before it, anything else says nothing.
TEST(ConsignResult, EachPageIsShippedRefusedOrUnknown) {
  // Eighty repeats of the navigation links make a block of more than 3000 characters, checked
  // below, so each page's own heading and text lie beyond the first 3000 characters.
  const QString nav =
      QStringLiteral("<DIV class=site-nav>") +
      QStringLiteral("<A href=/x>我的淘宝</A> <A href=/y>已卖出的宝贝</A> ").repeated(80) +
      QStringLiteral("</DIV>");
  ASSERT_GT(nav.size(), 3000);
  struct Case {
    const char* what;
    QString body;
    ConsignResult::Kind kind;
    QString reason;
  };
  // Success gives Shipped with the heading as reason; the refusal gives Refused with the heading
  // and the first paragraph joined by a space, the second paragraph dropped; processing, busy,
  // gateway and browser error pages give Unknown.
  const Case cases[] = {
      {"success", nav + "<H2 class=success>恭喜您，操作成功</H2>", ConsignResult::Shipped,
       QStringLiteral("恭喜您，操作成功")},
      {"refusal behind the navigation",
       nav +
           "<DIV class=consign-result><H2 class=error>发货失败</H2><P>该订单当前状态不能发货。</P>"
           "<P>如有疑问请联系客服。</P></DIV>",
       ConsignResult::Refused, QStringLiteral("发货失败 该订单当前状态不能发货。")},
      {"processing",
       nav + "<H2>请求已提交</H2><P>处理结果请稍后在已卖出的宝贝中查看。</P>",
       ConsignResult::Unknown,
       {}},
      {"busy", "<H2>系统繁忙</H2><P>系统繁忙，请稍后再试。</P>", ConsignResult::Unknown, {}},
      {"gateway error", "<H2>502 Bad Gateway</H2>", ConsignResult::Unknown, {}},
      {"the browser's error page",
       "<H1>此程序无法显示网页</H1><P>您可以尝试以下操作:</P>",
       ConsignResult::Unknown,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ConsignResult r = ReadConsignResult(c.body);
    EXPECT_EQ(r.kind, c.kind);
    // The reason is compared only where the case gives one, but every kind must carry some reason,
    // as the next check requires.
    if (!c.reason.isEmpty()) {
      EXPECT_EQ(r.reason, c.reason);
    }
    EXPECT_FALSE(r.reason.isEmpty());
  }
}

}  // namespace
}  // namespace dovecart
