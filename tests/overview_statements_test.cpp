// The shop overview over a real database file: which orders its statements read, that its link
// is the sold list's own for every link mode, the whole overview, the status line's count and
// the CSV files.

#include <gtest/gtest.h>

#include <QTimeZone>
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "lists/ListLoader.h"
#include "lists/ListStatements.h"
#include "overview/OverviewStatements.h"
#include "support/OrderDb.h"
#include "support/TestPaths.h"

namespace dovecart {
namespace {

using test::InsertOrder;
using test::OrderSpec;

class OverviewStatementsTest : public ::testing::Test {
 protected:
  OverviewScope Scope(int linkMode = 3) {
    return OverviewScope{"鹿鸣's小铺", "采购'01", "2024-03-01", "2024-03-31", linkMode};
  }
  std::int64_t Sold(OrderSpec o) {
    if (!o.sellerNick) o.sellerNick = "鹿鸣's小铺";
    if (!o.dealtime) o.dealtime = "2024-03-10 10:00:00";
    return InsertOrder(*db, Side::Sold, o);
  }
  std::int64_t Bought(OrderSpec o) {
    if (!o.nick) o.nick = "采购'01";
    if (!o.dealtime) o.dealtime = "2024-03-10 09:00:00";
    // The tracking number names the order, so that the sold list's rows tell which one linked.
    if (!o.logisticsId) o.logisticsId = "T" + o.bizOrderId.value_or("");
    return InsertOrder(*db, Side::Bought, o);
  }
  // A sold and two bought orders that link in some modes and not in others.
  void LinkFixture() {
    Sold({.bizOrderId = "S1",
          .addr = "杭州文三路1号",
          .receiverName = "张三",
          .receiverMobile = "138",
          .receiverPhone = "0571"});
    Sold({.bizOrderId = "S2",
          .addr = "杭州文三路1号",
          .receiverName = "李四",
          .receiverMobile = "139",
          .receiverPhone = ""});
    Sold(
        {.bizOrderId = "S3", .addr = "南京中山路2号", .receiverName = "", .receiverMobile = "137"});
    Sold({.bizOrderId = "S4",
          .addr = "上海世纪大道3号",
          .receiverName = "王五",
          .receiverMobile = "136",
          .tradeStatus = 1});
    Bought({.bizOrderId = "B1",
            .bizOrderIdFk = "S2",
            .addr = "杭州文三路1号",
            .receiverName = "张三",
            .receiverMobile = "138",
            .receiverPhone = "0571"});
    Bought({.bizOrderId = "B2",
            .addr = "杭州文三路1号",
            .receiverName = "张三",
            .receiverMobile = "138",
            .receiverPhone = "021"});
    Bought(
        {.bizOrderId = "B3", .addr = "南京中山路2号", .receiverName = "", .receiverMobile = "137"});
    // Another buyer account's order links as well: the join reads the whole bought table.
    Bought({.nick = "别的账号",
            .bizOrderId = "B4",
            .addr = "上海世纪大道3号",
            .receiverName = "王五",
            .receiverMobile = "136"});
  }

  test::TempDir dir;
  std::unique_ptr<Database> db = test::MakeOrderDatabase((dir.path() / "orders.db").string());
};

TEST_F(OverviewStatementsTest, LinkedMeansWhatTheSoldListShowsInEveryMode) {
  LinkFixture();
  for (int mode = 0; mode <= 4; ++mode) {
    // The sold list, every status, its own link: sold order -> the linked tracking numbers.
    ListFilter filter;
    filter.nick = "鹿鸣's小铺";
    filter.status = {true, true, true, true, true};
    filter.dateFrom = "2024-03-01";
    filter.dateTo = "2024-03-31";
    filter.linkMode = mode;
    std::map<std::string, std::set<std::string>> listed;
    for (const ListRow& r : FetchListRows(*db, Side::Sold, BuildObjectStatement(filter)).rows) {
      std::set<std::string>& links = listed[std::string(r.text(col::kOrderId))];
      if (mode != 0 && !r.text(col::kTrackingId).empty()) {
        links.insert(std::string(r.text(col::kTrackingId)));
      }
    }
    // The same links read from the overview's rows: the waiting orders', and the margin's,
    // which hold the shipped S4 too.
    std::map<std::int64_t, std::string> soldNames;
    std::map<std::int64_t, std::string> boughtNames;
    for (const DbRow& r : db->Query("select uniqid,bizOrderId from TB_Order_Object")) {
      soldNames[std::get<std::int64_t>(r[0])] = r.text(1);
    }
    for (const DbRow& r : db->Query("select uniqid,bizOrderId from TB_Order_Source")) {
      boughtNames[std::get<std::int64_t>(r[0])] = r.text(1);
    }
    std::map<std::string, std::set<std::string>> fromMargin;
    std::map<std::string, std::set<std::string>> fromWaiting;
    for (const MarginRow& r : FetchMarginRows(*db, Scope(mode))) {
      std::set<std::string>& links = fromMargin[soldNames[r.soldId]];
      if (r.boughtId) links.insert("T" + boughtNames[*r.boughtId]);
    }
    for (const WaitingOrder& w : FetchWaitingOrders(*db, Scope(mode))) {
      std::set<std::string>& links = fromWaiting[w.orderId];
      for (const SupplierLink& l : w.links) links.insert("T" + l.orderId);
    }
    EXPECT_EQ(fromMargin, listed) << "link mode " << mode;
    listed.erase("S4");  // shipped: no waiting order
    EXPECT_EQ(fromWaiting, listed) << "link mode " << mode;
  }
  // The modes' links spelled out: by address S1 and S2 both take B1 and B2; by order number S2
  // takes B1; by name and mobile S1 takes B1 and B2; with the phone only B1. A sold order
  // without a receiver name never links, and in mode 0 nothing does.
  const std::map<int, std::map<std::string, std::vector<std::string>>> expected = {
      {0, {{"S1", {}}, {"S2", {}}, {"S3", {}}}},
      {1, {{"S1", {"B1", "B2"}}, {"S2", {"B1", "B2"}}, {"S3", {}}}},
      {2, {{"S1", {}}, {"S2", {"B1"}}, {"S3", {}}}},
      {3, {{"S1", {"B1", "B2"}}, {"S2", {}}, {"S3", {}}}},
      {4, {{"S1", {"B1"}}, {"S2", {}}, {"S3", {}}}},
  };
  for (const auto& [mode, orders] : expected) {
    std::map<std::string, std::vector<std::string>> got;
    for (const WaitingOrder& w : FetchWaitingOrders(*db, Scope(mode))) {
      std::vector<std::string>& ids = got[w.orderId];
      for (const SupplierLink& l : w.links) ids.push_back(l.orderId);
      std::sort(ids.begin(), ids.end());
    }
    EXPECT_EQ(got, orders) << "link mode " << mode;
  }
}

TEST_F(OverviewStatementsTest, OnlyTheAccountsOrdersOfTheRangeAreRead) {
  Sold({.bizOrderId = "in", .tradeStatus = 2});
  Sold({.bizOrderId = "first", .dealtime = "2024-03-01 00:00:00", .tradeStatus = 2});
  Sold({.bizOrderId = "last", .dealtime = "2024-03-31 23:59:59", .tradeStatus = 2});
  Sold({.bizOrderId = "before", .dealtime = "2024-02-29 23:59:59", .tradeStatus = 2});
  Sold({.bizOrderId = "after", .dealtime = "2024-04-01 00:00:00", .tradeStatus = 2});
  InsertOrder(*db, Side::Sold, {.sellerNick = "鹿鸣's小铺", .bizOrderId = "nodate"});
  Sold({.sellerNick = "别的店", .bizOrderId = "other"});
  // Unpaid and closed orders are no sale; shipped and done ones are, without waiting.
  Sold({.bizOrderId = "unpaid", .tradeStatus = 3, .realPrice = 10});
  Sold({.bizOrderId = "closed", .tradeStatus = 4, .realPrice = 10});
  Sold({.bizOrderId = "shipped", .tradeStatus = 1, .realPrice = 10});
  Sold({.bizOrderId = "done", .tradeStatus = 5, .realPrice = 10});
  Sold({.bizOrderId = "unknown", .tradeStatus = -1, .realPrice = 10});

  std::vector<std::string> waiting;
  for (const WaitingOrder& w : FetchWaitingOrders(*db, Scope(0))) waiting.push_back(w.orderId);
  EXPECT_EQ(waiting, (std::vector<std::string>{"first", "in", "last"}));  // oldest deal first
  const std::vector<MarginRow> margin = FetchMarginRows(*db, Scope(0));
  EXPECT_EQ(margin.size(), 6u);  // the three waiting ones, shipped, done and unknown
  for (const MarginRow& r : margin) EXPECT_FALSE(r.boughtId.has_value());

  Bought({.sellerNick = "供应商A",
          .bizOrderId = "B1",
          .consignTime = "2024-03-11 09:00:00",
          .tradeStatus = 1});
  Bought({.nick = "别的账号", .sellerNick = "供应商B", .bizOrderId = "B2"});
  Bought({.sellerNick = "供应商C", .bizOrderId = "B3", .dealtime = "2024-04-01 09:00:00"});
  const std::vector<BoughtOrder> bought = FetchBoughtOrders(*db, Scope());
  ASSERT_EQ(bought.size(), 1u);
  EXPECT_EQ(bought[0].supplier, "供应商A");
  EXPECT_EQ(bought[0].consignTime, "2024-03-11 09:00:00");
  EXPECT_EQ(bought[0].tradeStatus, 1);

  OverviewScope noRange = Scope();
  noRange.dateTo.clear();
  EXPECT_THROW(FetchWaitingOrders(*db, noRange), StatementError);
  EXPECT_THROW(FetchMarginRows(*db, noRange), StatementError);
  EXPECT_THROW(FetchBoughtOrders(*db, noRange), StatementError);
}

TEST_F(OverviewStatementsTest, TheWholeOverviewAndTheStatusLinesCount) {
  const LocalClock clock{QTimeZone("Asia/Shanghai")};
  const std::int64_t now = *clock.ToEpoch("2024-03-12 08:00:00");
  // Due in 1 h (supplier not shipped), 4 h late (supplier shipped), due in 30 h, unlinked.
  Sold({.bizOrderId = "S1",
        .dealtime = "2024-03-10 09:00:00",
        .receiverName = "张三",
        .receiverMobile = "138",
        .realPrice = 120.5,
        .postFee = 10});
  Sold({.bizOrderId = "S2",
        .dealtime = "2024-03-10 04:00:00",
        .receiverName = "李四",
        .receiverMobile = "139",
        .realPrice = 80,
        .postFee = 8});
  Sold({.bizOrderId = "S3",
        .dealtime = "2024-03-11 14:00:00",
        .receiverName = "王五",
        .receiverMobile = "136",
        .realPrice = 60});
  Sold({.bizOrderId = "S4",
        .dealtime = "2024-03-11 15:00:00",
        .receiverName = "赵六",
        .receiverMobile = "135",
        .realPrice = 50});
  Bought({.sellerNick = "慢店",
          .bizOrderId = "B1",
          .dealtime = "2024-03-10 09:30:00",
          .receiverName = "张三",
          .receiverMobile = "138",
          .tradeStatus = 2,
          .realPrice = 70.25,
          .postFee = 5});
  Bought({.sellerNick = "快店",
          .bizOrderId = "B2",
          .dealtime = "2024-03-10 04:30:00",
          .consignTime = "2024-03-10 10:30:00",
          .receiverName = "李四",
          .receiverMobile = "139",
          .tradeStatus = 1,
          .realPrice = 50,
          .postFee = 5});
  Bought({.sellerNick = "快店",
          .bizOrderId = "B3",
          .dealtime = "2024-03-11 14:30:00",
          .consignTime = "2024-03-11 20:30:00",
          .receiverName = "王五",
          .receiverMobile = "136",
          .tradeStatus = 1,
          .realPrice = 30});

  const OverviewData d = LoadOverview(*db, Scope(3), 48, now, clock);
  EXPECT_EQ(d.deadlines.Count(DeadlineBucket::Under6h), 1);
  EXPECT_EQ(d.deadlines.Count(DeadlineBucket::Late), 1);
  EXPECT_EQ(d.deadlines.Count(DeadlineBucket::Later), 2);
  ASSERT_EQ(d.deadlines.urgent.size(), 2u);
  EXPECT_EQ(d.deadlines.urgent[0].order.orderId, "S2");
  EXPECT_DOUBLE_EQ(d.deadlines.urgent[0].hoursLeft, -4);
  EXPECT_EQ(SupplierShippedText(d.deadlines.urgent[0].order), "已发货");
  EXPECT_EQ(d.deadlines.urgent[1].order.orderId, "S1");
  EXPECT_EQ(d.deadlines.urgent[1].order.receiver, "张三");
  EXPECT_EQ(SupplierShippedText(d.deadlines.urgent[1].order), "未发货");

  ASSERT_EQ(d.suppliers.size(), 2u);
  EXPECT_EQ(d.suppliers[0].supplier, "快店");
  EXPECT_DOUBLE_EQ(*d.suppliers[0].medianHours, 6);
  EXPECT_EQ(d.suppliers[1].supplier, "慢店");
  EXPECT_EQ(d.suppliers[1].unshipped, 1);
  EXPECT_EQ(d.suppliers[1].toChase, 1);

  // The amounts hold the freight already (金额-含运费): it is not added again.
  ASSERT_EQ(d.margin.days.size(), 31u);
  EXPECT_DOUBLE_EQ(d.margin.days[9].Margin(), 120.5 - 70.25 + 80 - 50);
  EXPECT_EQ(d.margin.days[10].linked, 1);
  EXPECT_EQ(d.margin.days[10].unlinked, 1);
  EXPECT_DOUBLE_EQ(d.margin.days[10].Margin(), 30);

  // The status line counts the same orders whatever the link mode.
  EXPECT_EQ(CountUrgentOrders(*db, Scope(0), 48, now, clock), 2);
  // With 23 hours S3 has 5 left, S4 6: "6–24 h", not yet near.
  EXPECT_EQ(CountUrgentOrders(*db, Scope(0), 23, now, clock), 3);
  EXPECT_EQ(CountUrgentOrders(*db, Scope(0), 100, now, clock), 0);
  db->Execute("update TB_Order_Object set trade_status=1 where bizOrderId='S2'");
  EXPECT_EQ(CountUrgentOrders(*db, Scope(0), 48, now, clock), 1);
}

TEST_F(OverviewStatementsTest, CsvFilesMarkFormulaTextsAndKeepNumbers) {
  DeadlineSummary deadlines;
  DeadlineRow row;
  row.order.orderId = "3300001";
  row.order.receiver = "=HYPERLINK(\"x\")";
  row.order.dealtime = "2024-03-10 04:00:00";
  row.order.links = {{"B1", "+店", false}};
  row.hoursLeft = -4;
  deadlines.urgent.push_back(row);
  EXPECT_EQ(DeadlinesCsv(deadlines),
            "订单号(卖),收货人,成交日期,剩余时间(小时),订单号(买),卖家昵称,供应商发货\r\n"
            "3300001,\"'=HYPERLINK(\"\"x\"\")\",2024-03-10 04:00:00,-4.0,B1,'+店,未发货\r\n");

  SupplierStats s;
  s.supplier = "";
  s.orders = 2;
  s.timed = 2;
  s.late = 1;
  s.medianHours = 30;
  s.p90Hours = 46.5;
  EXPECT_EQ(SuppliersCsv({s}),
            "卖家昵称,订单数,发货时间中位数(小时),发货时间90%分位(小时),超时发货比例,未发货,需"
            "催发\r\n未知,2,30.0,46.5,50.0%,0,0\r\n");

  MarginSummary m;
  m.days.push_back(MarginDay{"2024-03-10", 2, 1, 0, 100, 120.5});
  EXPECT_EQ(MarginCsv(m),
            "日期,已关联订单,未关联订单,金额不全,销售额,进货额,毛利\r\n"
            "2024-03-10,2,1,0,100.00,120.50,-20.50\r\n"
            "合计,2,1,0,100.00,120.50,-20.50\r\n");
}

}  // namespace
}  // namespace dovecart
