#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/Database.h"
#include "support/OrderDb.h"
#include "support/TestPaths.h"
#include "web/DownloadCore.h"

namespace dovecart {
namespace {

Endpoints TestEndpoints() {
  Endpoints e;
  e.trade = "http://127.0.0.1:8080";
  e.tmallTrade = "http://127.0.0.2:8080";
  e.tradeArchive = "http://127.0.0.3:8080";
  e.unitBuyerTrade = "http://127.0.0.4:8080";
  e.buyerTrade = "http://127.0.0.5:8080";
  return e;
}

TEST(DownloadRequests, StatusTextsFollowTheCheckedBoxes) {
  EXPECT_EQ(StatusTextsFor({true, false, false, false, false}),
            (std::vector<std::string>{"卖家已发货", "快件已签收", "物流运输中", "快件已揽收"}));
  EXPECT_EQ(StatusTextsFor({false, true, false, true, true}),
            (std::vector<std::string>{"买家已付款", "交易关闭", "交易成功"}));
  EXPECT_EQ(StatusTextsFor({false, false, true, false, false}),
            (std::vector<std::string>{"等待买家付款"}));
  EXPECT_EQ(DownloadQuestion("buyer:1", "2024-05-01", "2024-05-31", {"买家已付款", "交易关闭"}),
            "是否要下载订单?   (淘宝账号:buyer:1)\n\n筛选条件:\n成交时间:2024-05-01 至 "
            "2024-05-31\n交易状态:[买家已付款,交易关闭]");
}

TEST(DownloadRequests, BoughtListIsAGetWithPagingFromTheSecondPage) {
  const Endpoints e = TestEndpoints();
  const std::string head =
      "http://127.0.0.1:8080/trade/itemlist/listBoughtItems.htm?action=itemlist/"
      "QueryAction&event_submit_do_query=1&wrap=searchbar-expanded&bizOrderTimeBegin=2024-05-01"
      "&bizOrderTimeEnd=2024-05-31&commentStatus=ALL&auctionStatus=SEND&tradeDissension=ALL";
  EXPECT_EQ(BoughtListUrl(e, "2024-05-01", "2024-05-31", "SEND", 0), head);
  EXPECT_EQ(BoughtListUrl(e, "2024-05-01", "2024-05-31", "SEND", 2),
            head + "&prePageNo=2&clickMore=0&pageNum=3");
}

TEST(DownloadRequests, SoldListIsAPostOfTheQueryForm) {
  EXPECT_EQ(SoldListUrl(TestEndpoints()),
            "http://127.0.0.1:8080/trade/itemlist/list_sold_items.htm");
  auto form = [](const std::string& page) {
    return "event_submit_do_query=1&closeorder_flag=1&isArchive=false&isArchiveDefault=0"
           "&user_type=1&pageNum=" +
           page +
           "&order=desc&order_type=orderList&isQueryMore=&select_shop_name=&isOwnOfficialShop="
           "false&sellerNumID=" +
           std::string(kSellerNumId) +
           "&from_flag=&timeStamp=&sessionID=&authType=1&auctionTitle=&bizOrderTimeBegin="
           "2024-06-01&bizOrderHourBegin=00&bizOrderMinBegin=00&bizOrderTimeEnd=2024-06-30"
           "&bizOrderHourEnd=23&bizOrderMinEnd=59&buyerNick=&auctionStatus=ALL&commentStatus=ALL"
           "&bizOrderId=&logisticsService=ALL&tradeDissension=ALL&auctionType=0&shopName=All"
           "&action=itemlist%2FQueryAction";
  };
  EXPECT_EQ(SoldListForm("2024-06-01", "2024-06-30", "ALL", 0), form("0"));
  EXPECT_EQ(SoldListForm("2024-06-01", "2024-06-30", "ALL", 1), form("1"));
  EXPECT_EQ(SoldListForm("2024-06-01", "2024-06-30", "ALL", 4), form("4"));
  EXPECT_EQ(kSellerNumId.size(), 9u);
}

TEST(DownloadRequests, QueuesDetailLinksWhoseTextIsAnAcceptedStatus) {
  const Endpoints e = TestEndpoints();
  const std::vector<std::string> accepted = StatusTextsFor({true, false, false, false, false});
  const std::string detail = "http://127.0.0.1:8080/trade/detail/trade_item_detail.htm?bizOrderId=";
  struct Case {
    std::string href;
    std::string text;
    ListLink verdict;
  };
  const Case cases[] = {
      {detail + "1", "卖家已发货", ListLink::Queued},
      {detail + "1", "订单详情", ListLink::DetailsLink},
      {detail + "2", "快件已签收", ListLink::Queued},
      {detail + "3", "交易成功", ListLink::OtherStatus},
      {"HTTP://127.0.0.1:8080/TRADE/detail/trade_item_detail.htm?bizOrderId=1", "卖家已发货",
       ListLink::AlreadyQueued},
      {"http://127.0.0.2:8080/detail/orderdetail.htm?bizOrderId=4", "物流运输中", ListLink::Queued},
      {"http://127.0.0.3:8080/trade/detail/trade_item_detail.htm?bizOrderId=5", "快件已揽收",
       ListLink::Queued},
      {"http://127.0.0.4:8080/trade/detail/trade_item_detail.htm?bizOrderId=6", "卖家已发货",
       ListLink::Queued},
      {"http://127.0.0.5:8080/trade/detail/trade_item_detail.htm?bizOrderId=7", "卖家已发货",
       ListLink::Queued},
      // The Tmall path on the ordinary host, another host, another page.
      {"http://127.0.0.1:8080/detail/orderdetail.htm?bizOrderId=8", "卖家已发货",
       ListLink::Ignored},
      {"http://127.0.0.9:8080/trade/detail/trade_item_detail.htm?bizOrderId=9", "卖家已发货",
       ListLink::Ignored},
      {"http://127.0.0.1:8080/item.htm?id=1", "卖家已发货", ListLink::Ignored},
      // Addresses that merely carry a detail address, or differ in scheme, port, user or path.
      {"https://evil.example/?u=" + detail + "10", "卖家已发货", ListLink::Ignored},
      {"file:///tmp/page.html#" + detail + "11", "卖家已发货", ListLink::Ignored},
      {"https://127.0.0.1:8080/trade/detail/trade_item_detail.htm?bizOrderId=12", "卖家已发货",
       ListLink::Ignored},
      {"http://127.0.0.1:8081/trade/detail/trade_item_detail.htm?bizOrderId=13", "卖家已发货",
       ListLink::Ignored},
      {"http://127.0.0.1:8080@evil.example/trade/detail/trade_item_detail.htm?bizOrderId=14",
       "卖家已发货", ListLink::Ignored},
      {"http://127.0.0.1:8080/trade/detail/trade_item_detail.htm.evil?bizOrderId=15", "卖家已发货",
       ListLink::Ignored},
      {"http://evil.example/" + detail + "16", "卖家已发货", ListLink::Ignored},
      // No query, or a question mark only in the fragment.
      {"http://127.0.0.1:8080/trade/detail/trade_item_detail.htm", "卖家已发货", ListLink::Ignored},
      {"http://127.0.0.1:8080/trade/detail/trade_item_detail.htm#?bizOrderId=17", "卖家已发货",
       ListLink::Ignored},
  };
  std::vector<std::string> queue;
  for (const auto& c : cases) {
    EXPECT_EQ(TakeListLink(e, c.href, c.text, accepted, queue), c.verdict) << c.href;
  }
  EXPECT_EQ(queue, (std::vector<std::string>{
                       detail + "1", detail + "2",
                       "http://127.0.0.2:8080/detail/orderdetail.htm?bizOrderId=4",
                       "http://127.0.0.3:8080/trade/detail/trade_item_detail.htm?bizOrderId=5",
                       "http://127.0.0.4:8080/trade/detail/trade_item_detail.htm?bizOrderId=6",
                       "http://127.0.0.5:8080/trade/detail/trade_item_detail.htm?bizOrderId=7"}));
}

TEST(DownloadRequests, DetailAddressesFollowTheRolesScheme) {
  const std::string base = "https://trade.taobao.com";
  const char* path = "/trade/detail/trade_item_detail.htm";
  EXPECT_TRUE(IsDetailAddress(base + path + "?bizOrderId=1", base, path));
  EXPECT_TRUE(IsDetailAddress("https://TRADE.taobao.com:443/Trade/detail/trade_item_detail.htm?a=1",
                              base, path));
  EXPECT_FALSE(
      IsDetailAddress(std::string("http://trade.taobao.com") + path + "?bizOrderId=1", base, path));
  EXPECT_FALSE(IsDetailAddress(base + path, base, path));  // no query
  EXPECT_FALSE(IsDetailAddress(base + path + "?bizOrderId=1", "", path));
}

TEST(DownloadRequests, ListPagingOfBothSides) {
  struct Case {
    const char* what;
    Side side;
    std::string markup;
    int pagesRead;
    ListPage verdict;
    bool lastPage;
    int pageNo;              // after, starting from 3
    bool hasOrders = false;  // the page links orders' detail pages
  };
  const std::string grey = "<SPAN class=\"paging-arrow paging-arrow-right-grey\">下一页</SPAN>";
  const std::string active2 = "<LI class=\"item active\">2</LI>";
  const std::string active1 = "<LI class=\"item active\"> 1 </LI>";
  const Case cases[] = {
      {"bought: grey right arrow", Side::Bought, active2 + grey, 0, ListPage::Read, true, 3},
      {"bought: current page 2", Side::Bought, active2, 0, ListPage::Read, false, 4},
      {"bought: current page 1 after one advance", Side::Bought, active1, 1, ListPage::Read, false,
       4},
      {"bought: current page 1 after two advances", Side::Bought, active1, 2, ListPage::Read, true,
       3},
      {"bought: no current-page marker", Side::Bought, "<DIV>没有符合条件的宝贝</DIV>", 0,
       ListPage::Read, true, 3},
      {"sold: next page enabled", Side::Sold,
       "<LI class=next-page><A class=page-next href=#>下一页</A></LI>", 0, ListPage::Read, false,
       4},
      {"sold: next page disabled", Side::Sold,
       "<LI class=next-page><SPAN class=disabled>下一页</SPAN></LI>", 0, ListPage::Read, true, 3},
      {"sold: disabled but more page numbers offered", Side::Sold,
       "<A>显示更多页码</A><LI class=next-page><SPAN class=disabled>下一页</SPAN></LI>", 0,
       ListPage::Read, false, 4},
      {"sold: nothing found", Side::Sold, "<A>显示更多页码</A><DIV>没有符合条件的宝贝</DIV>", 0,
       ListPage::Read, true, 3},
      {"the error page's words in a bought page's text", Side::Bought,
       "<P>此程序无法显示网页</P><LI class=\"item active\">2</LI>", 0, ListPage::Read, false, 4},
      {"sold: a server error page in place of the list", Side::Sold,
       "<DIV id=page class=message><H2>系统繁忙</H2><P>请稍后再试。(500)</P></DIV>", 0,
       ListPage::NotAList, false, 3},
      {"bought: a server error page in place of the list", Side::Bought,
       "<DIV id=page class=message><H2>系统繁忙</H2></DIV>", 2, ListPage::NotAList, false, 3},
      {"bought: orders and no pager are the list's only page", Side::Bought,
       "<DIV id=J_BoughtList><H2>已买到的宝贝</H2></DIV>", 0, ListPage::Read, true, 3, true},
      {"bought: orders with a pager follow the pager", Side::Bought, active2, 0, ListPage::Read,
       false, 4, true},
      {"sold: orders without the next-page item", Side::Sold, "<DIV id=J_SoldList></DIV>", 0,
       ListPage::NotAList, false, 3, true},
      {"timed-out session", Side::Sold,
       "<DIV style=\"DISPLAY: none\" id=J_Message class=\"login-msg msg\"><P class=error></P>"
       "</DIV><LI class=next-page><A>下一页</A></LI>",
       0, ListPage::SessionTimeout, false, 3},
  };
  for (const auto& c : cases) {
    CrawlState state;
    state.PageNo = 3;
    state.PagesRead = c.pagesRead;
    EXPECT_EQ(ReadListPaging(c.markup, c.side, state, nullptr, c.hasOrders), c.verdict) << c.what;
    EXPECT_EQ(state.LastPage, c.lastPage) << c.what;
    EXPECT_EQ(state.PageNo, c.pageNo) << c.what;
    EXPECT_EQ(state.PagesRead, c.pagesRead + (c.pageNo - 3)) << c.what;
  }
  CrawlState state;
  std::string next;
  ReadListPaging("<LI class=next-page><SPAN class=disabled>下一页</SPAN></LI>", Side::Sold, state,
                 &next);
  EXPECT_EQ(next, "<SPAN class=disabled>下一页</SPAN>");
}

// A list page that shows the orders of the page before although another page was asked for ends
// the paging; the sold side's first page, asked twice (numbers 0 and 1), is not such a repeat.
TEST(DownloadRequests, ARepeatedListPageIsTheLast) {
  using Orders = std::vector<std::string>;
  const Orders a = {"x?bizOrderId=1", "x?bizOrderId=2"};
  const Orders b = {"x?bizOrderId=3"};
  struct Step {
    int pageNo;
    Orders orders;
    bool repeats;
  };
  struct Case {
    const char* what;
    Side side;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"sold: the first page twice, then new pages",
       Side::Sold,
       {{0, a, false}, {1, a, false}, {2, b, false}, {3, a, false}}},
      {"sold: the list answers its first page for the second",
       Side::Sold,
       {{0, a, false}, {1, a, false}, {2, a, true}}},
      {"bought: the second page repeats the first", Side::Bought, {{0, a, false}, {1, a, true}}},
      {"bought: the same orders in another order are another page",
       Side::Bought,
       {{0, a, false}, {1, Orders(a.rbegin(), a.rend()), false}}},
      {"two empty pages", Side::Bought, {{0, {}, false}, {1, {}, true}}},
      {"the same page read again after a sign-in is no repeat",
       Side::Bought,
       {{0, a, false}, {0, a, false}}},
  };
  for (const Case& c : cases) {
    CrawlState state;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      EXPECT_EQ(RepeatsPreviousPage(state, c.side, step.pageNo, step.orders), step.repeats)
          << c.what << ", step " << i;
    }
  }
  EXPECT_EQ(AskedListPage(Side::Sold, 0), 1);
  EXPECT_EQ(AskedListPage(Side::Sold, 1), 1);
  EXPECT_EQ(AskedListPage(Side::Sold, 2), 2);
  EXPECT_EQ(AskedListPage(Side::Bought, 0), 1);
  EXPECT_EQ(AskedListPage(Side::Bought, 1), 2);
}

class DownloadStore : public ::testing::Test {
 protected:
  test::TempDir dir_;
  std::unique_ptr<Database> db_ = test::MakeOrderDatabase((dir_.path() / "orders.db").string());

  std::int64_t Count(Side side, const std::string& where = "1=1") {
    return std::get<std::int64_t>(db_->Query(std::string("select count(*) from ") +
                                             OrderTable(side) + " where " +
                                             where)[0][std::size_t{0}]);
  }
};

// The range delete before the detail pages are read touches only the downloaded account.
TEST_F(DownloadStore, RangeDeleteKeepsOtherAccountsOrders) {
  for (Side side : kBothSides) {
    auto order = [&](const char* account, const char* id, const char* when) {
      test::OrderSpec o;
      (side == Side::Bought ? o.nick : o.sellerNick) = account;
      (side == Side::Bought ? o.sellerNick : o.nick) = "other party";
      o.bizOrderId = id;
      o.dealtime = when;
      test::InsertOrder(*db_, side, o);
    };
    order("buyer-a", "1", "2024-05-01 00:00:00");
    order("buyer-a", "2", "2024-05-31 23:59:59");
    order("buyer-a", "3", "2024-06-01 00:00:00");  // after the range
    order("buyer-b", "4", "2024-05-10 12:00:00");  // the other account, same days
    EXPECT_EQ(DeleteDownloadedRange(*db_, side, "buyer-a", "2024-05-01", "2024-05-31"), 2);
    EXPECT_EQ(Count(side, "bizOrderId in ('3','4')"), 2) << SideIndex(side);
    EXPECT_EQ(Count(side), 2) << SideIndex(side);
  }
}

std::string DetailFixture(const std::string& name) {
  return test::ReadFileBytes(test::FixturesDir() / "detail" / name);
}

TEST_F(DownloadStore, StoresAnOrderOnceWithEveryFieldBound) {
  std::string page = DetailFixture("bought_virtual.html");
  // A quote in a value is data, not SQL.
  page.replace(page.find("充值卡专营"), std::string("充值卡专营").size(), "O'Neil's 卡店");
  DetailResult r = ParseOrderDetail(page, Side::Bought, "小明的店", "");
  ASSERT_EQ(r.outcome, DetailOutcome::Fields);
  std::string last;
  EXPECT_EQ(StoreOrderDetail(*db_, Side::Bought, r, last), StoreResult::Stored);
  EXPECT_NE(last.find("'O''Neil''s 卡店'"), std::string::npos) << last;
  EXPECT_EQ(last.rfind("Insert Into TB_Order_Source(\n", 0), 0u) << last;

  std::vector<DbRow> rows = db_->Query("select * from TB_Order_Source");
  ASSERT_EQ(rows.size(), 1u);
  const DbRow& row = rows[0];
  EXPECT_EQ(row.integer("doctype"), 0);
  EXPECT_EQ(row.text("nick"), "小明的店");
  EXPECT_EQ(row.integer("trade_status"), 5);
  EXPECT_EQ(row.text("bizOrderId"), "3001234567893");
  EXPECT_EQ(row.text("dealtime"), "2024-05-05 09:00:00");
  EXPECT_DOUBLE_EQ(row.real("real_price"), 49.5);
  EXPECT_DOUBLE_EQ(row.real("post_fee"), 0);
  EXPECT_EQ(row.text("consign_time"), "2024-05-05 09:02:00");
  EXPECT_EQ(row.text("logistics_type"), "虚拟物品");
  EXPECT_TRUE(!row.isNull("logistics_company") && row.text("logistics_company").empty());
  EXPECT_EQ(row.text("logistics_id"), "");
  EXPECT_EQ(row.text("addr"), "周五，13600005555，无，线上发货，000000");
  EXPECT_EQ(row.text("seller_nick"), "O'Neil's 卡店");
  EXPECT_EQ(row.text("receiver_name"), "周五");
  EXPECT_EQ(row.text("receiver_mobile"), "13600005555");
  EXPECT_EQ(row.text("receiver_phone"), "无");

  // Met again in the same download, or stored earlier under another account: stored once.
  EXPECT_EQ(StoreOrderDetail(*db_, Side::Bought, r, last), StoreResult::AlreadyStored);
  EXPECT_EQ(last, "select count(*) from TB_Order_Source where bizOrderId='3001234567893'");
  DetailResult other = ParseOrderDetail(page, Side::Bought, "", "");
  other.values.nick = "another buyer";
  EXPECT_EQ(StoreOrderDetail(*db_, Side::Bought, other, last), StoreResult::AlreadyStored);
  EXPECT_EQ(Count(Side::Bought), 1);
  // The sold table has its own check.
  EXPECT_EQ(StoreOrderDetail(*db_, Side::Sold, r, last), StoreResult::Stored);
  EXPECT_EQ(Count(Side::Sold), 1);
}

TEST_F(DownloadStore, NullDatesAndAValueThatCannotBeStored) {
  DetailResult closed =
      ParseOrderDetail(DetailFixture("bought_lists.html"), Side::Bought, "b", "s");
  std::string last;
  EXPECT_EQ(StoreOrderDetail(*db_, Side::Bought, closed, last), StoreResult::Stored);
  EXPECT_TRUE(db_->Query("select consign_time from TB_Order_Source")[0].isNull("consign_time"));
  EXPECT_NE(last.find("\n,null\n"), std::string::npos) << last;

  std::string page = DetailFixture("bought_logistics.html");
  page.replace(page.find("<STRONG>128.00</STRONG>"), 23, "<STRONG>128.00,1</STRONG>");
  DetailResult bad = ParseOrderDetail(page, Side::Bought, "b", "s");
  try {
    StoreOrderDetail(*db_, Side::Bought, bad, last);
    ADD_FAILURE() << "stored a bad amount";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "'128.00,1' is not a valid amount");
  }
  EXPECT_NE(last.find("'128.00,1'"), std::string::npos) << last;
  EXPECT_EQ(Count(Side::Bought, "bizOrderId='3001234567890'"), 0);
}

}  // namespace
}  // namespace dovecart
