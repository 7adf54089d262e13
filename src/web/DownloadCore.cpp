/*
 * Turns the download's choices into list requests (a GET address for the bought side, a POST form
 * for the sold side), sorts each list-page link into the detail-address queue, decides the paging
 * from a list page's markup and runs the download's statements. A CrawlState passed by reference
 * is the one state shared between calls: ReadListPaging advances PageNo and PagesRead or sets
 * LastPage, and RepeatsPreviousPage records the page read last. TakeListLink appends to the
 * caller's queue in link order, and StoreOrderDetail writes each statement into lastStatement
 * before running it.
 */
#include "web/DownloadCore.h"

#include <QString>
#include <QUrl>
#include <algorithm>
#include <charconv>
#include <stdexcept>

#include "common/Text.h"
#include "store/Database.h"

namespace dovecart {
namespace {

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

DbValue Text(const std::string& s) {
  return DbValue(s);
}

DbValue OptionalText(const std::optional<std::string>& s) {
  return s ? DbValue(*s) : DbValue();
}

}  // namespace

// Box i contributes the texts of kAccepted[i], in box order. For example, checking boxes 1 and 5
// gives the four shipping texts and then "交易成功". With no box checked the list is empty, so
// TakeListLink answers OtherStatus for every detail link and queues nothing.
std::vector<std::string> StatusTextsFor(const std::array<bool, 5>& checked) {
  static const std::vector<std::string> kAccepted[5] = {
      {"卖家已发货", "快件已签收", "物流运输中", "快件已揽收"},
      {"买家已付款"},
      {"等待买家付款"},
      {"交易关闭"},
      {"交易成功"},
  };
  std::vector<std::string> texts;
  for (size_t i = 0; i < 5; ++i) {
    if (checked[i]) texts.insert(texts.end(), kAccepted[i].begin(), kAccepted[i].end());
  }
  return texts;
}

std::string DownloadQuestion(const std::string& pickerText, const std::string& firstDay,
                             const std::string& lastDay,
                             const std::vector<std::string>& statusTexts) {
  // Comma-joined with no spaces; an empty list shows as "[]".
  std::string joined;
  for (const std::string& t : statusTexts) {
    if (!joined.empty()) joined += ",";
    joined += t;
  }
  return "是否要下载订单?   (淘宝账号:" + pickerText + ")\n\n筛选条件:\n成交时间:" + firstDay +
         " 至 " + lastDay + "\n交易状态:[" + joined + "]";
}

std::string BoughtListUrl(const Endpoints& endpoints, const std::string& firstDay,
                          const std::string& lastDay, const std::string& auctionStatus,
                          int pageNo) {
  std::string url = endpoints.trade +
                    "/trade/itemlist/listBoughtItems.htm?"
                    "action=itemlist/QueryAction&event_submit_do_query=1&wrap=searchbar-expanded"
                    "&bizOrderTimeBegin=" +
                    firstDay + "&bizOrderTimeEnd=" + lastDay + "&commentStatus=ALL" +
                    "&auctionStatus=" + auctionStatus + "&tradeDissension=ALL";
  // The first request (pageNo 0) carries no paging fields. For example, pageNo 2 adds prePageNo=2
  // and pageNum=3, so pageNum is always one above the request number.
  if (pageNo > 0) {
    url += "&prePageNo=" + std::to_string(pageNo) + "&clickMore=0" +
           "&pageNum=" + std::to_string(pageNo + 1);
  }
  return url;
}

std::string SoldListUrl(const Endpoints& endpoints) {
  return endpoints.trade + "/trade/itemlist/list_sold_items.htm";
}

std::string SoldListForm(const std::string& firstDay, const std::string& lastDay,
                         const std::string& auctionStatus, int pageNo) {
  std::string form =
      "event_submit_do_query=1&closeorder_flag=1&isArchive=false&isArchiveDefault=0&user_type=1";
  // Numbers below 1 send pageNum=0; from 1 on the number is sent as it is.
  form += pageNo < 1 ? std::string("&pageNum=0") : "&pageNum=" + std::to_string(pageNo);
  form +=
      "&order=desc&order_type=orderList&isQueryMore=&select_shop_name=&isOwnOfficialShop=false"
      "&sellerNumID=";
  form += kSellerNumId;
  form +=
      "&from_flag=&timeStamp=&sessionID=&authType=1&auctionTitle=&bizOrderTimeBegin=" + firstDay;
  form += "&bizOrderHourBegin=00&bizOrderMinBegin=00";
  form += "&bizOrderTimeEnd=" + lastDay;
  form += "&bizOrderHourEnd=23&bizOrderMinEnd=59";
  form += "&buyerNick=";
  form += "&auctionStatus=" + auctionStatus;
  form += "&commentStatus=ALL";
  form += "&bizOrderId=&logisticsService=ALL&tradeDissension=ALL&auctionType=0";
  form += "&shopName=All&action=itemlist%2FQueryAction";
  return form;
}

namespace {

QUrl ParsedAddress(const std::string& address) {
  return QUrl(QString::fromStdString(address), QUrl::StrictMode);
}

bool IsDetailUrl(const QUrl& url, const QUrl& base, std::string_view path) {
  if (!url.isValid() || !base.isValid() || base.host().isEmpty()) return false;
  if (url.scheme().compare(base.scheme(), Qt::CaseInsensitive) != 0) return false;
  if (url.host().compare(base.host(), Qt::CaseInsensitive) != 0) return false;
  const int defaultPort =
      base.scheme().compare(QStringLiteral("https"), Qt::CaseInsensitive) == 0  ? 443
      : base.scheme().compare(QStringLiteral("http"), Qt::CaseInsensitive) == 0 ? 80
                                                                                : -1;
  if (url.port(defaultPort) != base.port(defaultPort)) return false;
  if (!url.userName().isEmpty() || !url.password().isEmpty()) return false;
  if (!url.hasQuery()) return false;
  // Built from the view's pointer and size, because a string_view need not end in a zero byte.
  const QString p = QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()));
  return url.path(QUrl::FullyEncoded).compare(p, Qt::CaseInsensitive) == 0;
}

}  // namespace

bool IsDetailAddress(const std::string& href, const std::string& baseAddress,
                     std::string_view path) {
  // Parsed, not searched: an address that merely carries a detail address in its query or
  // fragment belongs to another host and never reaches the signed-in browser.
  return IsDetailUrl(ParsedAddress(href), ParsedAddress(baseAddress), path);
}

ListLink TakeListLink(const Endpoints& endpoints, const std::string& href, const std::string& text,
                      const std::vector<std::string>& statusTexts,
                      std::vector<std::string>& queue) {
  // A detail address has a query, and a list page is mostly other links: those are let go
  // before any parsing, and a link is parsed once for all the trade hosts.
  if (href.find('?') == std::string::npos) return ListLink::Ignored;
  const QUrl url = ParsedAddress(href);
  if (!url.isValid()) return ListLink::Ignored;
  const char* const detailPath = "/trade/detail/trade_item_detail.htm";
  // Only the tmallTrade host uses its own detail path; the four other trade hosts share
  // detailPath. Each base address is parsed again for every link that reaches this point.
  const std::pair<const std::string*, const char*> addresses[] = {
      {&endpoints.trade, detailPath},        {&endpoints.tmallTrade, "/detail/orderdetail.htm"},
      {&endpoints.tradeArchive, detailPath}, {&endpoints.unitBuyerTrade, detailPath},
      {&endpoints.buyerTrade, detailPath},
  };
  bool detail = false;
  for (const auto& [base, path] : addresses) {
    if (IsDetailUrl(url, ParsedAddress(*base), path)) {
      detail = true;
      break;
    }
  }
  if (!detail) return ListLink::Ignored;
  // Tested before the status texts, so the details link beside a queued status link counts as
  // DetailsLink and not as OtherStatus.
  if (text == "订单详情") return ListLink::DetailsLink;
  bool accepted = false;
  for (const std::string& s : statusTexts) {
    if (EqualsFoldedAscii(text, s)) {
      accepted = true;
      break;
    }
  }
  if (!accepted) return ListLink::OtherStatus;
  // A linear search with ASCII letter case folded; the first spelling of an address that is queued
  // is the one kept.
  for (const std::string& queued : queue) {
    if (EqualsFoldedAscii(queued, href)) return ListLink::AlreadyQueued;
  }
  queue.push_back(href);
  return ListLink::Queued;
}

ListPage ReadListPaging(std::string_view markup, Side side, CrawlState& state,
                        std::string* nextPage, bool hasOrders) {
  // The hidden sign-in message box is looked for before any list marker, so a sign-in page is
  // never read as NotAList.
  if (Contains(markup, "<DIV style=\"DISPLAY: none\" id=J_Message class=\"login-msg msg\">")) {
    return ListPage::SessionTimeout;
  }
  // An error page in place of a list page must not be read as "more pages follow" (the sold
  // side's paging would ask for the same page again without end), nor as the list's last page
  // (the orders of the pages after it would be deleted and never read again). A bought page
  // that lists orders is a list page with or without its pager.
  const bool listMarkup = Contains(markup, "没有符合条件的宝贝") ||
                          (side == Side::Bought ? hasOrders || Contains(markup, "paging-arrow") ||
                                                      Contains(markup, "<LI class=\"item active\">")
                                                : Contains(markup, "<LI class=next-page>"));
  if (!listMarkup) return ListPage::NotAList;
  if (side == Side::Bought) {
    const std::string_view active = "<LI class=\"item active\">";
    // The grey right arrow marks the last bought page. Otherwise the active pager item is read as
    // the current page number. It reading 1 after more than one advance means the list has wrapped
    // to its start. For example, with PagesRead 2 and active item "1", LastPage is set and PageNo
    // stays as it was. A page with orders and no pager at all is the only page.
    if (Contains(markup, "paging-arrow paging-arrow-right-grey")) {
      state.LastPage = true;
    } else if (Contains(markup, active)) {
      std::string current = Trim(TextBetween(markup, active, "</LI>"));
      if (IsDecimalText(current)) {
        double value = 0;
        std::from_chars(current.data(), current.data() + current.size(), value);
        if (value == 1 && state.PagesRead > 1) state.LastPage = true;
      }
      // Each advance moves both PageNo and PagesRead, so PagesRead counts the pages after the
      // first.
      if (!state.LastPage) {
        ++state.PageNo;
        ++state.PagesRead;
      }
    } else {
      state.LastPage = true;
    }
  } else {
    // The sold side pages on while the next-page item is not disabled, or while the "显示更多页码"
    // marker shows. The "没有符合条件的宝贝" text overrides both. LastPage is cleared explicitly here as
    // well as set.
    std::string next = TextBetween(markup, "<LI class=next-page>", "</LI>");
    if (nextPage) *nextPage = next;
    const bool disabled = Contains(next, "disabled");
    const bool morePages = Contains(markup, "显示更多页码");
    if (!disabled || morePages) {
      if (Contains(markup, "没有符合条件的宝贝")) {
        state.LastPage = true;
      } else {
        state.LastPage = false;
        ++state.PageNo;
        ++state.PagesRead;
      }
    } else {
      state.LastPage = true;
    }
  }
  return ListPage::Read;
}

int AskedListPage(Side side, int pageNo) {
  // For example, sold 0 → 1, 1 → 1, 2 → 2; bought 0 → 1, 2 → 3.
  return side == Side::Sold ? std::max(pageNo, 1) : pageNo + 1;
}

bool RepeatsPreviousPage(CrawlState& state, Side side, int pageNo,
                         std::vector<std::string> orders) {
  const int asked = AskedListPage(side, pageNo);
  // The first page read (PreviousPage -1) never repeats, and neither does a page asked under the
  // same number as the one before it. For example, sold requests 0 and 1 both ask page 1 and are
  // not compared. Bought request 1 asks page 2, so if its orders equal those of page 1 the result
  // is true.
  const bool repeats =
      state.PreviousPage >= 0 && asked != state.PreviousPage && orders == state.PreviousOrders;
  // Recorded whatever the outcome; the orders are moved in, which is why the parameter is taken by
  // value.
  state.PreviousPage = asked;
  state.PreviousOrders = std::move(orders);
  return repeats;
}

std::int64_t DeleteDownloadedRange(Database& db, Side side, const std::string& nick,
                                   const std::string& firstDay, const std::string& lastDay) {
  // The nick is bound as a parameter and never spliced into the text. The range runs from the
  // first day's 00:00:00 to the last day's 23:59:59, both ends included by between.
  const std::string column = side == Side::Sold ? "seller_nick" : "nick";
  return db.Execute(std::string("delete from ") + OrderTable(side) + " where " + column +
                        "=? and dealtime between ? and ?",
                    {Text(nick), Text(firstDay + " 00:00:00"), Text(lastDay + " 23:59:59")});
}

StoreResult StoreOrderDetail(Database& db, Side side, const DetailResult& page,
                             std::string& lastStatement) {
  const std::string table = OrderTable(side);
  const OrderValues& v = page.values;

  const std::string check = "select count(*) from " + table + " where bizOrderId=?";
  const DbParams checkParams = {Text(v.bizOrderId)};
  // Set before each statement runs, so a throw from Query or Execute leaves the failing statement
  // here for the caller.
  lastStatement = Database::Render(check, checkParams);
  std::vector<DbRow> rows = db.Query(check, checkParams);
  // An empty result is treated as a new order number.
  if (!rows.empty() && std::get<std::int64_t>(rows[0][std::size_t{0}]) != 0)
    return StoreResult::AlreadyStored;

  const std::string insert =
      "Insert Into " + table +
      "(\n"
      "doctype,nick,trade_status,bizOrderId,dealtime,real_price,post_fee\n"
      ",consign_time,logistics_type,logistics_company,logistics_id,addr\n"
      ",seller_nick,receiver_name,receiver_mobile,receiver_phone)\n"
      "select\n?\n,?\n,?\n,?\n,?\n,?\n,?\n,?\n,?\n,?\n,?\n,?\n,?\n,?\n,?\n,?";
  // Params follow the column list one for one; indexes 4 to 7 are dealtime, real_price, post_fee
  // and consign_time, the values that converting the page can fail on.
  DbParams params = {std::int64_t{v.doctype},
                     Text(v.nick),
                     std::int64_t{v.tradeStatus},
                     Text(v.bizOrderId),
                     OptionalText(v.dealtime),
                     v.realPrice,
                     v.postFee,
                     OptionalText(v.consignTime),
                     Text(v.logisticsType),
                     Text(v.logisticsCompany),
                     Text(v.logisticsId),
                     Text(v.addr),
                     Text(v.sellerNick),
                     Text(v.receiverName),
                     Text(v.receiverMobile),
                     Text(v.receiverPhone)};
  if (!page.valueError.empty()) {
    // The statement as the page gave it, for the memo; it is not run.
    const OrderDetail& d = page.page;
    // The raw page texts stand in for the converted values. An empty deal or consign time stays
    // null, and only the deal time is trimmed.
    params[4] = d.dealTime.empty() ? DbValue() : Text(Trim(d.dealTime));
    params[5] = Text(d.amount);
    params[6] = Text(d.freight);
    params[7] = d.consignTime.empty() ? DbValue() : Text(d.consignTime);
    lastStatement = Database::Render(insert, params);
    // Thrown before Execute, so nothing is inserted for this page.
    throw std::runtime_error(page.valueError);
  }
  // Rendered before Execute, so a DbError from the insert still has the insert recorded.
  lastStatement = Database::Render(insert, params);
  db.Execute(insert, params);
  return StoreResult::Stored;
}

}  // namespace dovecart
