/*
 * Two ways of asking the marketplace what it shows of one journal entry's order. Each sits behind
 * MarketOrderSource and is handed out by one of the two factory functions at the end. The web
 * source loads the order's detail page in a shared browser, parses it as a sold order and checks
 * that the page names the same order. The API source pages through the sold-trades call over a day
 * range and picks the trade whose tid matches. Prepare resets the web source's signed-out flag and
 * loads the API source's seller credentials. Each Look fills a MarketOrderView, with read set only
 * when the order was found and a problem text otherwise.
 */
#include "shipping/MarketCheck.h"

#include <QDate>
#include <QUrl>

#include "api/ApiCore.h"
#include "api/ApiSigning.h"
#include "api/OpenPlatform.h"
#include "common/Side.h"
#include "common/Text.h"
#include "common/TradeStatus.h"
#include "lists/ListCommands.h"
#include "store/Database.h"
#include "ui/UiHelpers.h"
#include "ui/Workbench.h"
#include "web/Browser.h"
#include "web/DetailParser.h"

namespace dovecart {

namespace {

// The sold-trades query finds an order by its deal time; without one stored, this many days
// before the attempt are searched.
constexpr int kDaysBeforeAttempt = 30;
// A day of one shop rarely runs to more pages than this; past them the order counts as not found.
constexpr int kMaxPages = 50;

class WebOrderSource : public MarketOrderSource {
 public:
  WebOrderSource(Workbench& workbench, Browser& browser) : w_(workbench), browser_(browser) {}

  ShipWay Way() const override { return ShipWay::Web; }

  // Clears the flag a sign-out left, so a new round tries the page again; this source never fails
  // to prepare.
  bool Prepare() override {
    signedOut_ = false;
    return true;
  }

  MarketOrderView Look(const JournalEntry& entry) override {
    MarketOrderView view;
    // One page without an order says the seller is not signed in; the rest would say it too.
    if (signedOut_) {
      view.problem = kSignedOut;
      return view;
    }
    // The address comes from the workbench's trade endpoint and the order number; it goes to the
    // debug log before the page is loaded.
    const std::string address = DetailPageAddress(w_.endpoints().trade, entry.orderId);
    w_.AddDebugLine("Get:" + address);
    browser_.Navigate(QUrl(Q(address)));
    browser_.WaitUntilComplete([this] { return w_.CancelRequested(); });
    // A cancel request takes precedence over whatever the page shows after the wait.
    if (w_.CancelRequested()) {
      view.problem = "核对已取消";
      return view;
    }
    // A page that is not complete, has no document or shows the browser's error page counts as a
    // network problem; unlike a sign-out, it is not remembered for later entries.
    if (browser_.GetReadyState() != Browser::Complete || !browser_.HasDocument() ||
        browser_.ShowsErrorPage()) {
      view.problem = "无法打开订单详情页,请检查网络";
      return view;
    }
    const std::string markup = S(browser_.BodyOuterHtml());
    if (w_.WantsPageSource()) w_.AddDebugLine("_WebBrowserSend:" + markup);
    // Parsed as a sold order with empty extra arguments; only the Fields outcome carries values to
    // read.
    const DetailResult page = ParseOrderDetail(markup, Side::Sold, {}, {});
    switch (page.outcome) {
      case DetailOutcome::Fields:
        break;
      case DetailOutcome::StillLoading:
        view.problem = "订单详情页未加载完成,请稍后再核对";
        return view;
      // Any other outcome is taken as signed out and remembered, so later Look calls answer at
      // once without loading pages until Prepare clears the flag.
      default:
        signedOut_ = true;
        view.problem = kSignedOut;
        return view;
    }
    // A page for another order must not settle this entry; both numbers are trimmed before
    // comparing.
    if (Trim(page.page.bizOrderId) != Trim(entry.orderId)) {
      view.problem = "订单详情页显示的是订单 " + page.page.bizOrderId;
      return view;
    }
    view.read = true;
    view.tradeStatus = page.values.tradeStatus;
    view.company = page.values.logisticsCompany;
    view.trackingId = page.values.logisticsId;
    return view;
  }

 private:
  // Shared by the page that revealed the sign-out and by every later Look that answers from the
  // flag.
  static constexpr const char* kSignedOut = "无法读取订单详情,请先登录该订单的卖家账号";

  Workbench& w_;
  Browser& browser_;
  bool signedOut_ = false;
};

class ApiOrderSource : public MarketOrderSource {
 public:
  ApiOrderSource(Workbench& workbench, OpenPlatform& platform)
      : w_(workbench), platform_(platform) {}

  ShipWay Way() const override { return ShipWay::Api; }

  // Success depends only on loading the seller's API credentials.
  bool Prepare() override { return platform_.LoadSellerApiCredentials(); }

  MarketOrderView Look(const JournalEntry& entry) override {
    MarketOrderView view;
    // The range is fixed once per entry and reused for every page request and for the not-found
    // message.
    const auto [firstDay, lastDay] = DaysToSearch(entry);
    // Pages are numbered from 1, with at most kMaxPages requests per entry and a cancel check
    // before each one.
    for (int pageNo = 1; pageNo <= kMaxPages; ++pageNo) {
      if (w_.CancelRequested()) {
        view.problem = "核对已取消";
        return view;
      }
      // Asks only for the trade id, status, courier and invoice number, for trades created between
      // the first day's 00:00:00 and the last day's 23:59:59.
      std::vector<std::string> lines = {
          "page_no=" + std::to_string(pageNo), "page_size=" + std::to_string(kTradesPageSize),
          "fields=tid,status,orders.logistics_company,orders.invoice_no",
          "start_created=" + firstDay + " 00:00:00", "end_created=" + lastDay + " 23:59:59"};
      const std::string answer = platform_.CallApi("taobao.trades.sold.get", std::move(lines));
      // An error answer ends the search at once with the platform's summary, and the entry stays
      // unread.
      if (IsApiErrorAnswer(answer)) {
        view.problem = "淘宝接口返回错误: " + ApiErrorSummary(answer);
        return view;
      }
      int trades = 0;
      // Only pieces with a tid are counted, so a short page can be recognised; the first matching
      // tid fills the view and ends the search.
      for (const std::string& piece : SplitTrades(answer)) {
        const std::string tid = Trim(TextBetween(piece, "<tid>", "</tid>"));
        if (tid.empty()) continue;
        ++trades;
        if (tid != Trim(entry.orderId)) continue;
        view.read = true;
        view.tradeStatus = Str_To_TradeStatus(TextBetween(piece, "<status>", "</status>"));
        view.company = Trim(TextBetween(piece, "<logistics_company>", "</logistics_company>"));
        view.trackingId = Trim(TextBetween(piece, "<invoice_no>", "</invoice_no>"));
        return view;
      }
      // A page holding fewer trades than kTradesPageSize is the last one. Full pages keep the loop
      // going for up to 50 requests, after which the order counts as not found.
      if (trades < kTradesPageSize) break;
    }
    // The message names the searched range so the user can see which days were asked about.
    view.problem = "淘宝未查到该订单(成交时间 " + firstDay + " 至 " + lastDay + ")";
    return view;
  }

 private:
  // The order's deal day as the sold list stored it; otherwise the days before the attempt.
  std::pair<std::string, std::string> DaysToSearch(const JournalEntry& entry) {
    // The earliest stored row (by uniqid) that has a deal time decides. If its first ten
    // characters parse as yyyy-MM-dd, only that single day is searched.
    const auto stored = w_.db().Query(
        "select dealtime from TB_Order_Object where bizOrderId=? and dealtime is not null "
        "order by uniqid limit 1",
        {entry.orderId});
    if (!stored.empty()) {
      const std::string day = stored[0].text(std::size_t{0}).substr(0, 10);
      if (QDate::fromString(Q(day), "yyyy-MM-dd").isValid()) return {day, day};
    }
    // Otherwise the attempt's own time gives the last day, or today when it does not parse. The
    // first day is 30 days earlier, so the search covers 31 calendar days inclusive.
    QDate last = QDate::fromString(Q(entry.time.substr(0, 10)), "yyyy-MM-dd");
    if (!last.isValid()) last = QDate::currentDate();
    return {S(last.addDays(-kDaysBeforeAttempt).toString("yyyy-MM-dd")),
            S(last.toString("yyyy-MM-dd"))};
  }

  Workbench& w_;
  OpenPlatform& platform_;
};

}  // namespace

// Both factories return the source by interface; the workbench, browser and platform are held by
// reference and must outlive it.
std::unique_ptr<MarketOrderSource> MakeWebOrderSource(Workbench& workbench, Browser& browser) {
  return std::make_unique<WebOrderSource>(workbench, browser);
}

std::unique_ptr<MarketOrderSource> MakeApiOrderSource(Workbench& workbench,
                                                      OpenPlatform& platform) {
  return std::make_unique<ApiOrderSource>(workbench, platform);
}

}  // namespace dovecart
