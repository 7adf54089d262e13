// The bought and sold order lists: the requests the download builds, page after page until the
// last-page marker, filtered by day range and status key.

#include <algorithm>
#include <map>
#include <set>

#include "SimSupport.h"

namespace simtest {
namespace {

using marketsim::Order;

// The link texts the download accepts for each status box.
const std::map<int, std::vector<std::string>> kAccepted = {
    {1, {"卖家已发货", "快件已签收", "物流运输中", "快件已揽收"}},
    {2, {"买家已付款"}},
    {3, {"等待买家付款"}},
    {4, {"交易关闭"}},
    {5, {"交易成功"}}};

struct Link {
  std::string href, text;
};

// Every anchor of a page: its address (entities undone) and its text without tags.
std::vector<Link> Links(const std::string& body) {
  std::vector<Link> out;
  for (std::size_t at = body.find("<A "); at != std::string::npos; at = body.find("<A ", at + 1)) {
    auto close = body.find('>', at);
    auto end = body.find("</A>", close);
    std::string tag = body.substr(at, close - at);
    Link link;
    auto h = tag.find(" href=");
    if (h != std::string::npos) {
      std::string v = tag.substr(h + 6);
      link.href = v[0] == '"' ? v.substr(1, v.find('"', 1) - 1) : v.substr(0, v.find(' '));
      for (auto amp = link.href.find("&amp;"); amp != std::string::npos;
           amp = link.href.find("&amp;"))
        link.href.replace(amp, 5, "&");
    }
    std::string inner = body.substr(close + 1, end - close - 1);
    for (auto lt = inner.find('<'); lt != std::string::npos; lt = inner.find('<'))
      inner.erase(lt, inner.find('>', lt) - lt + 1);
    link.text = Trim(inner);
    out.push_back(link);
  }
  return out;
}

struct Crawl {
  std::set<std::string> ids;  // order numbers of the queued detail addresses
  int requests = 0;
  bool sawMorePages = false, sawDisabled = false, sawNoResult = false;
};

// Collects the detail addresses of one list page the way the download does.
void Collect(const std::string& base, const std::string& body,
             const std::set<std::string>& accepted, Crawl& crawl) {
  for (const Link& l : Links(body)) {
    bool detail = l.href.rfind(base + "/trade/detail/trade_item_detail.htm?", 0) == 0 ||
                  l.href.rfind(base + "/detail/orderdetail.htm?", 0) == 0;
    if (!detail || l.text == "订单详情" || !accepted.count(l.text)) continue;
    crawl.ids.insert(After(l.href, "bizOrderId="));
  }
}

std::set<std::string> AcceptedTexts(const std::vector<int>& boxes) {
  std::set<std::string> out;
  for (int b : boxes)
    for (const auto& t : kAccepted.at(b)) out.insert(t);
  return out;
}

std::string KeyOf(const std::vector<int>& boxes) {
  return boxes.size() == 1 ? marketsim::StatusKey(boxes[0]) : "ALL";
}

class ListsTest : public SimTest {
 protected:
  // The bought side: GET with the query of the download, paging by prePageNo/pageNum until the
  // grey right arrow, a missing current-page marker, or page 1 after more than one advance.
  Crawl CrawlBought(const std::string& cookie, const std::string& first, const std::string& last,
                    const std::vector<int>& boxes) {
    Crawl crawl;
    int pageNo = 0, pagesRead = 0;
    bool lastPage = false;
    while (!lastPage && crawl.requests < 50) {
      std::string q =
          "action=itemlist/"
          "QueryAction&event_submit_do_query=1&wrap=searchbar-expanded&bizOrderTimeBegin=" +
          first + "&bizOrderTimeEnd=" + last + "&commentStatus=ALL&auctionStatus=" + KeyOf(boxes) +
          "&tradeDissension=ALL";
      if (pageNo > 0)
        q += "&prePageNo=" + std::to_string(pageNo) +
             "&clickMore=0&pageNum=" + std::to_string(pageNo + 1);
      Page p = Get("/trade/itemlist/listBoughtItems.htm?" + q, cookie);
      ++crawl.requests;
      EXPECT_EQ(p.status, 200);
      Collect(Base(), p.body, AcceptedTexts(boxes), crawl);
      if (Has(p.body, "paging-arrow paging-arrow-right-grey")) {
        lastPage = true;
      } else if (Has(p.body, "<LI class=\"item active\">")) {
        std::string t = Trim(Cut(p.body, "<LI class=\"item active\">", "</LI>"));
        if (IsDecimal(t) && t == "1" && pagesRead > 1) lastPage = true;
        if (!lastPage) {
          ++pageNo;
          ++pagesRead;
        }
      } else {
        lastPage = true;
      }
    }
    return crawl;
  }

  // The sold side: POST of the download's form, paging while the next-page item is not
  // disabled or the page offers more page numbers, until a page says there is nothing more.
  Crawl CrawlSold(const std::string& cookie, const std::string& first, const std::string& last,
                  const std::vector<int>& boxes) {
    Crawl crawl;
    int pageNo = 0;
    bool lastPage = false;
    while (!lastPage && crawl.requests < 50) {
      std::string body =
          "event_submit_do_query=1&closeorder_flag=1&isArchive=false&isArchiveDefault=0&user_type="
          "1" +
          std::string(pageNo < 1 ? "&pageNum=0" : "&pageNum=" + std::to_string(pageNo)) +
          "&order=desc&order_type=orderList&isQueryMore=&select_shop_name=&isOwnOfficialShop=false&"
          "sellerNumID="
          "682391457&from_flag=&timeStamp=&sessionID=&authType=1&auctionTitle=&bizOrderTimeBegin=" +
          first + "&bizOrderHourBegin=00&bizOrderMinBegin=00&bizOrderTimeEnd=" + last +
          "&bizOrderHourEnd=23&bizOrderMinEnd=59&buyerNick=&auctionStatus=" + KeyOf(boxes) +
          "&commentStatus=ALL&bizOrderId=&logisticsService=ALL&tradeDissension=ALL&auctionType=0"
          "&shopName=All&action=itemlist%2FQueryAction";
      Page p = Post("/trade/itemlist/list_sold_items.htm", body, cookie);
      ++crawl.requests;
      EXPECT_EQ(p.status, 200);
      Collect(Base(), p.body, AcceptedTexts(boxes), crawl);
      std::string next = Cut(p.body, "<LI class=next-page>", "</LI>");
      bool more = Has(p.body, "显示更多页码");
      crawl.sawMorePages |= more;
      crawl.sawDisabled |= Has(next, "disabled");
      crawl.sawNoResult |= Has(p.body, "没有符合条件的宝贝");
      if (!Has(next, "disabled") || more) {
        if (Has(p.body, "没有符合条件的宝贝")) {
          lastPage = true;
        } else {
          ++pageNo;
        }
      }
      if (Has(next, "disabled") && !more) lastPage = true;
    }
    return crawl;
  }

  // The orders a list of that account, range and statuses holds, by the generator's data.
  std::set<std::string> Expected(const std::string& owner, bool sold, const std::string& first,
                                 const std::string& last, const std::vector<int>& boxes) {
    std::set<std::string> out;
    for (const Order& o : market().orders) {
      std::string day = marketsim::FormatDate(marketsim::DateOfStamp(o.dealTime));
      if (o.sold != sold || o.owner != owner || day < first || day > last) continue;
      if (std::find(boxes.begin(), boxes.end(), o.status) == boxes.end()) continue;
      out.insert(o.id);
    }
    return out;
  }
};

struct Case {
  const char* first;
  const char* last;
  std::vector<int> boxes;
};
const std::vector<Case> kCases = {
    {"2024-05-02", "2024-06-30", {1, 2, 3, 4, 5}},  // the whole generated range
    {"2024-04-01", "2024-06-30", {1}},              // before the data starts; shipped only
    {"2024-06-01", "2024-06-20", {2, 5}},           // two boxes: "ALL", filtered by link text
    {"2024-06-28", "2024-06-30", {3}},
    {"2024-05-10", "2024-05-10", {4}},
    {"2024-07-01", "2024-07-31", {1, 2, 3, 4, 5}},  // nothing there
};

TEST_F(ListsTest, BoughtListGivesExactlyTheOrdersOfRangeAndStatuses) {
  for (const char* buyer : {"江南采购01", "tb_hzbuyer88"}) {
    std::string cookie = SignInAs(buyer);
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(buyer) + " " + c.first + ".." + c.last + " " + KeyOf(c.boxes));
      Crawl crawl = CrawlBought(cookie, c.first, c.last, c.boxes);
      auto expected = Expected(buyer, false, c.first, c.last, c.boxes);
      EXPECT_EQ(crawl.ids, expected);
      // One key for one box: the answer then holds only that status, so one page per 15 orders.
      if (c.boxes.size() == 1) {
        EXPECT_EQ(crawl.requests, std::max<int>(1, (expected.size() + 14) / 15));
      }
    }
  }
}

TEST_F(ListsTest, SoldListPostPagesUntilTheLastPageMarker) {
  bool morePath = false, disabledPath = false;
  for (const char* seller : {"鹿鸣小铺", "柠檬生活旗舰店:售后阿柠"}) {
    std::string cookie = SignInAs(seller);
    std::string shop = market().findAccount(seller)->nick();
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(seller) + " " + c.first + ".." + c.last + " " + KeyOf(c.boxes));
      Crawl crawl = CrawlSold(cookie, c.first, c.last, c.boxes);
      EXPECT_EQ(crawl.ids, Expected(shop, true, c.first, c.last, c.boxes));
      morePath |= crawl.sawMorePages && crawl.sawNoResult;
      disabledPath |= crawl.sawDisabled && !crawl.sawMorePages;
    }
  }
  // Long results end on the "nothing more" page, short ones on the disabled next-page item.
  EXPECT_TRUE(morePath);
  EXPECT_TRUE(disabledPath);
}

TEST_F(ListsTest, RowsCarryAcceptedStatusTextsAndDetailLinks) {
  std::set<std::string> seenTexts;
  for (const char* account : {"江南采购01", "鹿鸣小铺"}) {
    std::string cookie = SignInAs(account);
    bool sold = market().findAccount(account)->seller;
    for (int page = 1; page <= 3; ++page) {
      Page p =
          sold ? Post("/trade/itemlist/list_sold_items.htm", "pageNum=" + std::to_string(page),
                      cookie)
               : Get("/trade/itemlist/listBoughtItems.htm?pageNum=" + std::to_string(page), cookie);
      auto links = Links(p.body);
      for (std::size_t i = 0; i + 1 < links.size(); ++i) {
        if (links[i + 1].text != "订单详情") continue;
        const Order* o = market().find(After(links[i].href, "bizOrderId="));
        ASSERT_NE(o, nullptr) << links[i].href;
        EXPECT_EQ(links[i].href, links[i + 1].href);
        EXPECT_EQ(links[i].href, Base() + marketsim::DetailPath(*o));
        const auto& ok = kAccepted.at(o->status);
        EXPECT_NE(std::find(ok.begin(), ok.end(), links[i].text), ok.end()) << links[i].text;
        seenTexts.insert(links[i].text);
      }
    }
  }
  for (const char* t :
       {"卖家已发货", "物流运输中", "快件已揽收", "快件已签收", "交易成功", "交易关闭"})
    EXPECT_TRUE(seenTexts.count(t)) << t;
}

TEST_F(ListsTest, EmptyResultsSayThereIsNothing) {
  std::string seller = SignInAs("鹿鸣小铺");
  Page sold = Post("/trade/itemlist/list_sold_items.htm",
                   "bizOrderTimeBegin=2024-07-01&bizOrderTimeEnd=2024-07-02", seller);
  EXPECT_TRUE(Has(sold.body, "没有符合条件的宝贝"));
  EXPECT_FALSE(Has(sold.body, "<LI class=next-page>"));
  std::string buyer = SignInAs("江南采购01");
  Page bought = Get(
      "/trade/itemlist/listBoughtItems.htm?bizOrderTimeBegin=2024-07-01&bizOrderTimeEnd=2024-07-02",
      buyer);
  EXPECT_TRUE(Has(bought.body, "paging-arrow paging-arrow-right-grey"));
  EXPECT_FALSE(Has(bought.body, "<LI class=\"item active\">"));
  // A buyer has no shop: its sold list is empty.
  EXPECT_TRUE(Has(Post("/trade/itemlist/list_sold_items.htm", "pageNum=0", buyer).body,
                  "没有符合条件的宝贝"));
}

// The pager variants of the fault switches: a bought list without its pager, a sold pager
// without page numbers, and lists that answer their first page whatever page is asked.
TEST_F(ListsTest, PagerVariants) {
  const std::string range = "bizOrderTimeBegin=2024-05-02&bizOrderTimeEnd=2024-06-30";
  std::string buyer = SignInAs("江南采购01");
  std::string seller = SignInAs("鹿鸣小铺");
  auto ids = [](const std::string& body) {
    std::set<std::string> out;
    for (const Link& l : Links(body)) {
      if (Has(l.href, "bizOrderId=")) out.insert(After(l.href, "bizOrderId="));
    }
    return out;
  };
  const Page soldFirst = Post("/trade/itemlist/list_sold_items.htm", "pageNum=1&" + range, seller);
  const Page soldThird = Post("/trade/itemlist/list_sold_items.htm", "pageNum=3&" + range, seller);
  ASSERT_TRUE(Has(soldFirst.body, "<LI class=item>"));
  ASSERT_NE(ids(soldFirst.body), ids(soldThird.body));
  const Page boughtFirst = Get("/trade/itemlist/listBoughtItems.htm?" + range, buyer);

  Get("/__sim/faults?bought_pager=0&list_numbers=0");
  const Page bare = Get("/trade/itemlist/listBoughtItems.htm?" + range, buyer);
  EXPECT_EQ(ids(bare.body), ids(boughtFirst.body));
  EXPECT_FALSE(Has(bare.body, "paging-arrow"));
  EXPECT_FALSE(Has(bare.body, "<LI class=\"item active\">"));
  const Page plain = Post("/trade/itemlist/list_sold_items.htm", "pageNum=3&" + range, seller);
  EXPECT_EQ(ids(plain.body), ids(soldThird.body));
  EXPECT_FALSE(Has(plain.body, "<LI class=item"));
  EXPECT_FALSE(Has(Cut(plain.body, "<LI class=next-page>", "</LI>"), "disabled"));

  Get("/__sim/faults?list_repeat=1");
  for (const char* page : {"3", "99"}) {
    const Page again = Post("/trade/itemlist/list_sold_items.htm",
                            std::string("pageNum=") + page + "&" + range, seller);
    EXPECT_EQ(ids(again.body), ids(soldFirst.body)) << page;
    EXPECT_FALSE(Has(Cut(again.body, "<LI class=next-page>", "</LI>"), "disabled")) << page;
  }
  EXPECT_TRUE(Has(Get("/__sim/faults?bought_pager=1&list_numbers=1&list_repeat=0").body,
                  "\"listRepeat\":false"));
}

}  // namespace
}  // namespace simtest
