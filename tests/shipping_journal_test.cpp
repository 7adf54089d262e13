// The shipment journal on a real SQLCipher file, the masking of secrets in its messages, and the
// guard that a run's start applies to the rows it would ship.

#include <gtest/gtest.h>

#include <QString>

#include "shipping/ShipJournal.h"
#include "store/Schema.h"
#include "support/OrderDb.h"
#include "support/TestPaths.h"

namespace dovecart {
namespace {

// Each test gets a new order database file in its own temporary folder, made in SetUp.
class JournalTest : public testing::Test {
 protected:
  void SetUp() override { db = test::MakeOrderDatabase((dir.path() / "j.db").string()); }

  // Builds a fully filled attempt so the stored columns can be checked. The tracking number
  // defaults to ZT100; the filter tests pass their own.
  ShipAttempt Attempt(const std::string& order, const std::string& tracking = "ZT100") {
    ShipAttempt a;
    a.sellerNick = "鹿鸣小铺";
    a.orderId = order;
    a.logisticsType = "快递";
    a.company = "中通快递";
    a.companyCode = "ZTO";
    a.trackingId = tracking;
    return a;
  }
  // Moves a row's time, as if it had been written on another day.
  void SetTime(std::int64_t id, const std::string& time) {
    // Writes ship_time straight into the row by uniqid, past the journal, so the day filters can
    // be tested against fixed times.
    db->Execute("update TB_Ship_Journal set ship_time=? where uniqid=?", {time, id});
  }
  // Keeps the order numbers in the order Find returns them, so the tests check the sorting as
  // well.
  std::vector<std::string> Orders(const JournalFilter& filter) {
    std::vector<std::string> out;
    for (const JournalEntry& e : ShipJournal(*db).Find(filter)) out.push_back(e.orderId);
    return out;
  }

  test::TempDir dir;
  std::unique_ptr<Database> db;
};

TEST_F(JournalTest, AnAttemptLeftOpenSurvivesTheProgramAndAFinishedOneKeepsItsOutcome) {
  const std::string path = db->path();
  std::int64_t open = 0;
  {
    // The journal lives in an inner scope and is gone before the database is closed below.
    ShipJournal journal(*db);
    // The secret appears in the refusal message below and is stored as its first four characters
    // followed by "…".
    journal.SetSecrets({"61c808433f31e3235583"});
    const std::int64_t done = journal.Begin(Attempt("1001"));
    journal.Finish(done, ShipOutcome::Refused, "session 61c808433f31e3235583 已失效");
    // No Finish follows this Begin, so the attempt stays open.
    open = journal.Begin(Attempt("1002"));
    EXPECT_NE(open, done);
  }
  // The database is closed and opened again with the same path and key, so what follows reads only
  // what reached the file.
  db.reset();  // the program stops between the two writes of the second order
  db = Database::Open(path, "order-test-key");
  ShipJournal journal(*db);
  EXPECT_EQ(journal.CountAttempting(), 1);
  const auto entries = journal.Find({});
  ASSERT_EQ(entries.size(), 2u);
  // The test does not rely on the order of the entries and picks each one by its id.
  const JournalEntry& left = entries[0].id == open ? entries[0] : entries[1];
  const JournalEntry& refused = entries[0].id == open ? entries[1] : entries[0];
  EXPECT_EQ(left.outcome, "attempting");
  EXPECT_EQ(left.way, "web");
  EXPECT_EQ(left.finishTime, "");
  // Nineteen characters is the length of a full date and time in the form shown.
  EXPECT_EQ(left.time.size(), 19u) << left.time;  // yyyy-mm-dd hh:nn:ss
  EXPECT_EQ(refused.outcome, "refused");
  EXPECT_EQ(refused.message, "session 6102… 已失效");
  EXPECT_EQ(refused.company, "中通快递");
  EXPECT_EQ(refused.companyCode, "ZTO");
  EXPECT_EQ(refused.trackingId, "ZT100");
  EXPECT_EQ(refused.sellerNick, "鹿鸣小铺");
  // The first day with an open attempt is the first ten characters, the date, of that attempt's
  // time.
  EXPECT_EQ(journal.FirstAttemptingDay(), left.time.substr(0, 10));
}

TEST(JournalMask, SecretsAndCredentialFieldsKeepTheirFirstFourCharacters) {
  // The first secret is a prefix of the second, so the longer one must be masked whole:
  // "61446576cff124ac" becomes "6102…" rather than the shorter's mask followed by "b7d9".
  const std::vector<std::string> secrets = {"6102a8f5c3e4", "61446576cff124ac", "abc"};
  struct Case {
    const char* text;
    const char* masked;
  };
  // A secret of three characters shows none of itself, only "…". Values after session, sign,
  // access_token and refresh_token are masked whatever their letter case and the blanks around
  // "=", and stop at &, ;, a quote or <. Names such as "sessions" or "designer" are left alone, as
  // is an empty value. Characters count rather than bytes: "签名字符串很长" keeps "签名字符".
  const Case cases[] = {
      {"no secret here", "no secret here"},
      {"key 61446576cff124ac expired", "key 6102… expired"},  // the longer secret whole
      {"a 6102a8f5c3e4 and 6102a8f5c3e4", "a 6102… and 6102…"},
      {"abc", "…"},  // too short to show any of it
      {"url?app_key=21000001&session=61aa77bb88&sign=ABCDEF0123",
       "url?app_key=21000001&session=61aa…&sign=ABCD…"},
      {"{\"access_token\":\"tok-98765\",\"expires\":1}",
       "{\"access_token\":\"tok-…\",\"expires\":1}"},
      {"<refresh_token>rt_55667788</refresh_token>", "<refresh_token>rt_5…</refresh_token>"},
      {"Session = xyz12345; ok", "Session = xyz1…; ok"},
      {"sessions=12345678 designer=12345678", "sessions=12345678 designer=12345678"},
      {"session=", "session="},
      {"密钥 sign=签名字符串很长", "密钥 sign=签名字符…"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MaskJournalText(c.text, secrets), c.masked) << c.text;
  }
}

TEST_F(JournalTest, LongMessagesAreCutAndMaskedBeforeTheyAreStored) {
  ShipJournal journal(*db);
  const std::int64_t id = journal.Begin(Attempt("1001"));
  // The message is a session value followed by 6000 characters of x.
  journal.Finish(id, ShipOutcome::Failed, "session=abcdefgh " + std::string(6000, 'x'));
  const JournalEntry e = journal.Find({})[0];
  // The session value is masked to its first four characters and the text after it is kept.
  EXPECT_TRUE(e.message.starts_with("session=abcd… xxx")) << e.message.substr(0, 40);
  // Measured in QString characters, the stored message is 4001 long however long the input.
  EXPECT_EQ(QString::fromStdString(e.message).size(), 4001);
}

// Tags are dropped, a closing tag leaves a space ("已发货 ,"), &nbsp; becomes a space and &amp;
// becomes &, script and style contents disappear, and a limit of 4 keeps four characters plus "…".
TEST(JournalMessage, APageIsSummedUpAsItsReadableText) {
  struct Case {
    const char* markup;
    int limit;
    const char* text;
  };
  const Case cases[] = {
      {"<BODY><DIV class=err>该订单 <B>已发货</B>,&nbsp;不能重复发货</DIV></BODY>", 200,
       "该订单 已发货 , 不能重复发货"},
      {"<SCRIPT>var a = '<b>x</b>';</SCRIPT><P>错误&amp;提示</P><style>p{}</style>", 200,
       "错误&提示"},
      {"<P>一二三四五六</P>", 4, "一二三四…"},
      {"", 200, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PageTextSummary(QString::fromUtf8(c.markup), c.limit), QString::fromUtf8(c.text))
        << c.markup;
  }
}

// The list's one line of a stored message: the platform's words rather than its XML.
TEST(JournalMessage, AnAnswerIsSummedUpOnOneLine) {
  struct Case {
    const char* message;
    const char* summary;
  };
  // For a platform answer the summary is name=value on success, or msg and sub_msg joined by a
  // space on error, an empty sub_msg adding nothing. Text that is not an answer only has each run
  // of blanks and line breaks turned into one space.
  const Case cases[] = {
      {"<?xml version=\"1.0\" encoding=\"utf-8\" ?><logistics_offline_send_response><shipping>"
       "<is_success>true</is_success></shipping></logistics_offline_send_response>",
       "is_success=true"},
      {"<?xml version=\"1.0\" encoding=\"utf-8\" ?><error_response><code>7</code>"
       "<msg>App Call Limited</msg><sub_code>accesscontrol.limited-by-app-access-count</sub_code>"
       "<sub_msg>This ban will last for 1 more seconds</sub_msg></error_response>",
       "App Call Limited This ban will last for 1 more seconds"},
      // Words written before the answer stay in front of it.
      {"被拒绝: <error_response><msg>Invalid arguments</msg><sub_msg></sub_msg></error_response>",
       "被拒绝: Invalid arguments"},
      // Not an answer: line breaks run together, nothing else changes.
      {"被拒绝: failure:[2]\r\n发货失败,  运单号不正确",
       "被拒绝: failure:[2] 发货失败, 运单号不正确"},
      {"失败: App Call Limited,isv.x,<none>", "失败: App Call Limited,isv.x,<none>"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JournalMessageSummary(QString::fromUtf8(c.message)), QString::fromUtf8(c.summary))
        << c.message;
  }
  // A 130-character message is cut to 120 characters plus "…".
  EXPECT_EQ(JournalMessageSummary(QString(130, QChar('x'))), QString(120, QChar('x')) + "…");
}

TEST_F(JournalTest, FiltersByDayOutcomeAndKeywordNewestFirst) {
  ShipJournal journal(*db);
  struct Row {
    const char* order;
    const char* tracking;
    const char* time;
    ShipOutcome outcome;
  };
  // 3001 and 3002 sit either side of midnight to test the day edges. "YT5%5" holds a LIKE
  // wildcard, and "555" is in the order number of 1555 and in the tracking number of 3001.
  const Row rows[] = {
      {"3001", "ZT555", "2026-03-01 23:59:59", ShipOutcome::Shipped},
      {"3002", "SF777", "2026-03-02 00:00:00", ShipOutcome::Refused},
      {"3003", "YT5%5", "2026-03-03 12:00:00", ShipOutcome::Shipped},
      {"1555", "JD100", "2026-03-04 08:00:00", ShipOutcome::Attempting},
  };
  // The time is set after Finish, so it is the last write to the row; the attempting row gets no
  // Finish.
  for (const Row& r : rows) {
    const std::int64_t id = journal.Begin(Attempt(r.order, r.tracking));
    if (r.outcome != ShipOutcome::Attempting) journal.Finish(id, r.outcome, "");
    SetTime(id, r.time);
  }
  using V = std::vector<std::string>;
  struct Case {
    JournalFilter filter;
    V orders;
  };
  // Rows come newest first; from and to are whole days, both included, so 23:59:59 still falls on
  // 03-01. Read as a wildcard, "5%5" would also match 1555 and ZT555, so the single 3003 shows
  // that % is taken literally.
  const Case cases[] = {
      {{}, V{"1555", "3003", "3002", "3001"}},
      {{.from = "2026-03-02", .to = "2026-03-03"}, V{"3003", "3002"}},
      {{.from = "2026-03-01", .to = "2026-03-01"}, V{"3001"}},  // the whole last second
      {{.outcome = ShipOutcome::Shipped}, V{"3003", "3001"}},
      {{.outcome = ShipOutcome::Cancelled}, V{}},
      {{.keyword = "555"}, V{"1555", "3001"}},  // order number or tracking number
      {{.keyword = "5%5"}, V{"3003"}},          // wildcards are taken literally
      {{.keyword = "SF"}, V{"3002"}},
      {{.from = "2026-03-01", .outcome = ShipOutcome::Shipped, .keyword = "3003"}, V{"3003"}},
  };
  for (const Case& c : cases) {
    // On failure the rendered query is printed.
    EXPECT_EQ(Orders(c.filter), c.orders) << Database::Render(
        JournalQueryStatement(c.filter).sql, JournalQueryStatement(c.filter).params);
  }
}

TEST_F(JournalTest, ShippedOrdersGivesTheLatestShipmentOfOrdersShippedOnly) {
  ShipJournal journal(*db);
  // A is shipped twice, and the later shipment, NEW2, is the one returned.
  journal.Finish(journal.Begin(Attempt("A", "OLD1")), ShipOutcome::Shipped, "");
  journal.Finish(journal.Begin(Attempt("A", "NEW2")), ShipOutcome::Shipped, "");
  // B refused, C still attempting and D skipped: none of these counts as shipped.
  journal.Finish(journal.Begin(Attempt("B")), ShipOutcome::Refused, "");
  journal.Begin(Attempt("C"));  // attempting: not known to have shipped
  journal.Finish(journal.Begin(Attempt("D")), ShipOutcome::Skipped, "");
  // Many order numbers at once (more than one chunk of bound values).
  std::vector<std::string> asked;
  // 900 numbers are asked, N899 last among them, so the one shipped N order sits far into the
  // list; E was never attempted.
  for (int i = 0; i < 900; ++i) asked.push_back("N" + std::to_string(i));
  journal.Finish(journal.Begin(Attempt("N899", "LAST")), ShipOutcome::Shipped, "");
  for (const char* id : {"A", "B", "C", "D", "E"}) asked.push_back(id);

  const auto shipped = journal.ShippedOrders(asked);
  // Only A and N899 come back.
  ASSERT_EQ(shipped.size(), 2u);
  EXPECT_EQ(shipped.at("A").trackingId, "NEW2");
  EXPECT_EQ(shipped.at("A").company, "中通快递");
  EXPECT_EQ(shipped.at("N899").trackingId, "LAST");
}

TEST_F(JournalTest, ResolvingChangesOnlyRowsStillAttempting) {
  ShipJournal journal(*db);
  const std::int64_t open = journal.Begin(Attempt("1"));
  const std::int64_t refused = journal.Begin(Attempt("2"));
  journal.Finish(refused, ShipOutcome::Refused, "已发货");
  // Resolve succeeds only on a row still attempting: the refused row is left as it is, and once
  // resolved the open row cannot be resolved again.
  EXPECT_TRUE(journal.Resolve(open, ShipOutcome::Shipped));
  EXPECT_FALSE(journal.Resolve(refused, ShipOutcome::Shipped));
  EXPECT_FALSE(journal.Resolve(open, ShipOutcome::Failed));  // no longer attempting
  EXPECT_EQ(journal.CountAttempting(), 0);
  // The resolved attempt now counts as a shipment of order 1; the refused order 2 does not.
  EXPECT_EQ(journal.ShippedOrders({"1", "2"}).count("1"), 1u);
  EXPECT_EQ(journal.ShippedOrders({"1", "2"}).count("2"), 0u);
}

TEST(JournalExport, WritesCaptionsThenOneQuotedLinePerEntry) {
  JournalEntry e;
  e.time = "2026-03-01 10:00:00";
  e.way = "api";
  e.sellerNick = "鹿鸣小铺";
  e.orderId = "3001";
  e.logisticsType = "快递";
  e.company = "中通快递";
  e.companyCode = "ZTO";
  e.trackingId = "ZT1";
  e.identCode = "A1,B2";
  e.outcome = "refused";
  e.message = "页面说 \"不能发货\"\n请核对";
  // The way "api" is written as "API" and "refused" as "被拒绝". Fields with a comma, quote or line
  // break are quoted with their quotes doubled, the empty finish time leaves a trailing comma, and
  // each line ends in CR LF.
  EXPECT_EQ(JournalCsv({e}),
            "发货时间,方式,卖家账号,订单号(卖),发货方式,物流公司,公司编码,运单号码,识别码,结果,"
            "信息,完成时间\r\n"
            "2026-03-01 10:00:00,API,鹿鸣小铺,3001,快递,中通快递,ZTO,ZT1,\"A1,B2\",被拒绝,"
            "\"页面说 \"\"不能发货\"\"\n请核对\",\r\n");

  // Messages come from pages and the platform: a formula in one reaches no spreadsheet.
  e.message = "=HYPERLINK(\"http://evil\",\"点此\")";
  e.identCode = "@SUM(A1)";
  // Texts starting with = or @ get a leading apostrophe, but "-1" is kept as it is, so numbers
  // stay numbers.
  e.trackingId = "-1";
  // Cutting off the captions, which are all an empty export holds, leaves just the entry's line.
  const std::string line = JournalCsv({e}).substr(JournalCsv({}).size());
  EXPECT_EQ(line,
            "2026-03-01 10:00:00,API,鹿鸣小铺,3001,快递,中通快递,ZTO,-1,'@SUM(A1),被拒绝,"
            "\"'=HYPERLINK(\"\"http://evil\"\",\"\"点此\"\")\",\r\n");
}

TEST(JournalUpgrade, AFileWithoutTheJournalGetsItAndKeepsItsRowsAfterwards) {
  test::TempDir dir;
  auto db = test::MakeOrderDatabase((dir.path() / "old.db").string());
  // Dropping the table makes the file look like one made before the journal existed.
  db->ExecuteScript("drop table TB_Ship_Journal;");
  ASSERT_FALSE(db->HasTable("TB_Ship_Journal"));
  UpgradeDatabase(*db);
  ASSERT_TRUE(db->HasTable("TB_Ship_Journal"));
  ShipJournal journal(*db);
  journal.Begin(ShipAttempt{.orderId = "1"});
  // A second upgrade keeps the journal's rows: the open attempt is still counted.
  UpgradeDatabase(*db);
  EXPECT_EQ(journal.CountAttempting(), 1);
}

// ---- the guard ----

struct GuardCase {
  const char* name;
  std::vector<GuardRow> rows;
  std::map<std::string, JournalShipment> shippedBefore;
  // The row numbers (each GuardRow's first value) expected to be unchecked, in ascending order.
  std::vector<int> uncheck;
  std::vector<std::string> conflicting;
  std::vector<std::string> shipped;
};

TEST(Guard, HoldsBackConflictsRepeatsAndOrdersShippedBefore) {
  const std::map<std::string, JournalShipment> none;
  // An order whose rows differ in tracking number, courier or type is a conflict, and all its rows
  // are unchecked. Of equal rows the first stays and the rest are unchecked without a warning. An
  // order shipped before has all its rows unchecked even when the number matches, and then it is
  // not listed as a conflict. Row numbers such as 3 and 5 are the rows' own values, not positions.
  const GuardCase cases[] = {
      {"distinct orders all ship",
       {{0, "1", "快递", "中通快递", "Z1"}, {1, "2", "快递", "中通快递", "Z2"}},
       none,
       {},
       {},
       {}},
      {"two tracking numbers: neither ships",
       {{0, "1", "快递", "中通快递", "Z1"},
        {1, "2", "快递", "中通快递", "Z2"},
        {2, "1", "快递", "中通快递", "Z9"}},
       none,
       {0, 2},
       {"1"},
       {}},
      {"same number, other courier",
       {{3, "1", "快递", "中通快递", "Z1"}, {5, "1", "快递", "顺丰速运", "Z1"}},
       none,
       {3, 5},
       {"1"},
       {}},
      {"virtual goods against a parcel",
       {{0, "1", "虚拟物品", "", ""}, {1, "1", "快递", "中通快递", "Z1"}},
       none,
       {0, 1},
       {"1"},
       {}},
      {"equal rows ship once: the first stays",
       {{4, "1", "快递", "中通快递", "Z1"},
        {6, "1", "快递", "中通快递", "Z1"},
        {7, "1", "快递", "中通快递", "Z1"}},
       none,
       {6, 7},
       {},
       {}},
      {"shipped before, even with the same number",
       {{0, "1", "快递", "中通快递", "Z1"}, {1, "2", "快递", "中通快递", "Z2"}},
       {{"1", JournalShipment{"中通快递", "Z1", "快递"}}},
       {0},
       {},
       {"1"}},
      {"shipped before wins over a conflict",
       {{0, "1", "快递", "中通快递", "Z1"}, {1, "1", "快递", "中通快递", "Z2"}},
       {{"1", JournalShipment{"中通快递", "Z1", "快递"}}},
       {0, 1},
       {},
       {"1"}},
  };
  for (const GuardCase& c : cases) {
    SCOPED_TRACE(c.name);
    const GuardDecision d = GuardShipment(c.rows, c.shippedBefore);
    EXPECT_EQ(d.uncheck, c.uncheck);
    std::vector<std::string> conflicting, shipped;
    for (const GuardConflict& x : d.conflicts) conflicting.push_back(x.orderId);
    for (const auto& x : d.shipped) shipped.push_back(x.first);
    EXPECT_EQ(conflicting, c.conflicting);
    EXPECT_EQ(shipped, c.shipped);
    // In these cases a warning exists exactly when there is a conflict or an earlier shipment;
    // repeated equal rows alone give none.
    EXPECT_EQ(d.HasWarning(), !c.conflicting.empty() || !c.shipped.empty());
  }
}

TEST(Guard, WarningNamesEachOrderWithItsCandidateNumbers) {
  // 1001 has Z1 twice and SF2 once: each candidate is named once, in the order it first appears.
  // Virtual goods are shown by their type alone.
  const GuardDecision d = GuardShipment({{0, "1001", "快递", "中通快递", "Z1"},
                                         {1, "1001", "快递", "顺丰速运", "SF2"},
                                         {2, "1001", "快递", "中通快递", "Z1"},
                                         {3, "1002", "虚拟物品", "", ""},
                                         {4, "1002", "快递", "中通快递", "Z3"},
                                         {5, "1003", "快递", "圆通速递", "Y4"}},
                                        {{"1003", JournalShipment{"圆通速递", "Y4", "快递"}}});
  // The two sections are separated by a blank line, lines end in CR LF, and the text has no break
  // at its end.
  EXPECT_EQ(GuardWarningText(d),
            "以下订单关联了不同的物流公司或运单号码,未发货,已取消勾选:\r\n"
            "订单号:1001  运单: 中通快递 Z1 / 顺丰速运 SF2\r\n"
            "订单号:1002  运单: 虚拟物品 / 中通快递 Z3\r\n"
            "\r\n"
            "以下订单在发货记录中已发货,不再重复发货,已取消勾选:\r\n"
            "订单号:1003  运单: 圆通速递 Y4");
  // A single row with nothing to hold back gives an empty warning.
  EXPECT_EQ(GuardWarningText(GuardShipment({{0, "1", "快递", "中通快递", "Z1"}}, {})), "");
}

// A run killed while an order went out leaves it "attempting": the marketplace may have it, so it
// is held back like a shipped one until the user settles it; a shipment on record says more.
TEST(Guard, HoldsBackInterruptedOrdersUntilSettled) {
  // The third argument names the interrupted orders. Order 3 is both shipped and interrupted and
  // is reported as shipped only; both rows of order 2 (1 and 3) are unchecked, and only row 0
  // ships.
  const GuardDecision d = GuardShipment({{0, "1", "快递", "中通快递", "Z1"},
                                         {1, "2", "快递", "中通快递", "Z2"},
                                         {2, "3", "快递", "中通快递", "Z3"},
                                         {3, "2", "快递", "中通快递", "Z2"}},
                                        {{"3", JournalShipment{"中通快递", "Z3", "快递"}}},
                                        {{"2", JournalShipment{"中通快递", "Z2", "快递"}},
                                         {"3", JournalShipment{"中通快递", "Z3", "快递"}}});
  EXPECT_EQ(d.uncheck, (std::vector<int>{1, 2, 3}));
  ASSERT_EQ(d.interrupted.size(), 1u);
  EXPECT_EQ(d.interrupted[0].first, "2");
  // The interrupted section comes after the shipped one.
  EXPECT_EQ(GuardWarningText(d),
            "以下订单在发货记录中已发货,不再重复发货,已取消勾选:\r\n"
            "订单号:3  运单: 中通快递 Z3\r\n"
            "\r\n"
            "以下订单上次发货的结果未知,淘宝可能已发货,请先在发货记录中向淘宝核对,已取消勾选:\r\n"
            "订单号:2  运单: 中通快递 Z2");

  // In the journal: only the unsettled attempt counts, and settling it lets the order go.
  test::TempDir dir;
  auto db = test::MakeOrderDatabase((dir.path() / "orders.db").string());
  ShipJournal journal(*db);
  ShipAttempt a;
  a.orderId = "2";
  const std::int64_t open = journal.Begin(a);
  a.orderId = "4";
  journal.Finish(journal.Begin(a), ShipOutcome::Refused, "no");
  // Of order 2 (open), order 4 (refused) and order 5 (never attempted), only 2 is interrupted.
  EXPECT_EQ(journal.InterruptedOrders({"2", "4", "5"}).size(), 1u);
  // Settling the open attempt as skipped leaves no interrupted order.
  ASSERT_TRUE(journal.Resolve(open, ShipOutcome::Skipped));
  EXPECT_TRUE(journal.InterruptedOrders({"2", "4", "5"}).empty());
}

// What the marketplace shows decides an interrupted attempt; only a different number is a
// mismatch (letter case and blanks aside), and virtual goods have none to compare.
TEST(JournalSettle, TheMarketplacesViewDecidesTheOutcome) {
  JournalEntry parcel;
  parcel.orderId = "1";
  parcel.logisticsType = "快递";
  parcel.company = "中通快递";
  parcel.trackingId = "YT6123456789012";
  JournalEntry virtualGoods = parcel;
  virtualGoods.logisticsType = "虚拟物品";
  virtualGoods.company.clear();
  virtualGoods.trackingId.clear();
  struct Case {
    const JournalEntry* entry;
    MarketOrderView view;
    std::optional<ShipOutcome> outcome;
    bool mismatch;
    const char* tracking;
    const char* message;
  };
  // Tracking numbers are compared ignoring letter case and surrounding blanks, and a different
  // company is no mismatch. Shipped with no number shown keeps the recorded number, while a
  // different number is a mismatch and the marketplace's number is kept. Status 2 gives Failed; 4
  // shows a shipment only when it has a number; 4 without one, 3 and -1 leave the outcome empty
  // for a manual check. A failed view gives "未能核对" with its error text.
  const Case cases[] = {
      {&parcel,
       {true, "", 1, "圆通速递", " yt6123456789012"},
       ShipOutcome::Shipped,
       false,
       " yt6123456789012",
       "向淘宝核对(网页): 淘宝显示已发货,运单号码一致"},
      {&parcel,
       {true, "", 1, "", ""},
       ShipOutcome::Shipped,
       false,
       "YT6123456789012",
       "向淘宝核对(网页): 淘宝显示已发货,但未显示运单号码"},
      {&parcel,
       {true, "", 1, "", "YT6123456789013"},
       ShipOutcome::Shipped,
       true,
       "YT6123456789013",
       "向淘宝核对(网页): 淘宝显示已发货,运单号码 YT6123456789013 与发货时的 YT6123456789012 不同"},
      {&virtualGoods,
       {true, "", 1, "", ""},
       ShipOutcome::Shipped,
       false,
       "",
       "向淘宝核对(网页): 淘宝显示已发货"},
      {&parcel,
       {true, "", 2, "", ""},
       ShipOutcome::Failed,
       false,
       "",
       "向淘宝核对(网页): 淘宝显示买家已付款,未发货"},
      {&parcel,
       {true, "", 5, "", "YT6123456789012"},
       ShipOutcome::Shipped,
       false,
       "YT6123456789012",
       "向淘宝核对(网页): 淘宝显示交易成功,已发货,运单号码一致"},
      {&parcel,
       {true, "", 4, "圆通速递", "YT6123456789012"},
       ShipOutcome::Shipped,
       false,
       "YT6123456789012",
       "向淘宝核对(网页): 淘宝显示交易关闭,已发货,运单号码一致"},
      {&parcel,
       {true, "", 4, "", ""},
       std::nullopt,
       false,
       "",
       "向淘宝核对(网页): 淘宝显示交易关闭,无法判断是否已发货,请人工核对"},
      {&parcel,
       {true, "", 3, "", ""},
       std::nullopt,
       false,
       "",
       "向淘宝核对(网页): 淘宝显示等待买家付款,无法判断是否已发货,请人工核对"},
      {&parcel,
       {true, "", -1, "", ""},
       std::nullopt,
       false,
       "",
       "向淘宝核对(网页): 淘宝显示状态未知,无法判断是否已发货,请人工核对"},
      {&parcel,
       {false, "网络错误", 1, "", ""},
       std::nullopt,
       false,
       "",
       "向淘宝核对(网页): 未能核对,网络错误"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // ShipWay::Web puts "(网页)" into each message.
    const Settlement s = DecideSettlement(*c.entry, c.view, ShipWay::Web);
    EXPECT_EQ(s.outcome, c.outcome);
    EXPECT_EQ(s.mismatch, c.mismatch);
    // The tracking number and trade status are compared only when the outcome is Shipped.
    if (s.outcome == ShipOutcome::Shipped) {
      EXPECT_EQ(s.trackingId, c.tracking);
      EXPECT_EQ(s.tradeStatus, c.view.tradeStatus);
    }
    EXPECT_EQ(s.message, c.message);
  }
}

}  // namespace
}  // namespace dovecart
