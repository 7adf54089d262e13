#pragma once

// The order download's pure parts: the list requests of both sides, which list links are queued,
// the paging decision of a list page, and the statements of the download (the range delete, the
// duplicate check and the insert). The window code in web/Download.h drives the browsers.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/Endpoints.h"
#include "common/Side.h"
#include "web/DetailParser.h"

namespace dovecart {

class Database;

// The seller number that the sold list's query form carries: a fixed value, the same for every
// account (the list answers by the signed-in session, not by this number).
inline constexpr std::string_view kSellerNumId = "401736582";

// Where a download stands in the list stage; reset at each download start.
struct CrawlState {
  int PageNo = 0;     // page number of the next list request; 0 for the first
  int PagesRead = 0;  // how many times the page number was advanced
  bool LastPage = false;
  int OrderTotal = 0;  // detail addresses queued when the detail stage starts
  // The list page read last: the page it was asked as (-1: none yet) and its orders.
  int PreviousPage = -1;
  std::vector<std::string> PreviousOrders;
};

// The status link texts that the checked boxes (codes 1..5 in order) accept on a list page.
std::vector<std::string> StatusTextsFor(const std::array<bool, 5>& checked);

// The question asked before a download.
std::string DownloadQuestion(const std::string& pickerText, const std::string& firstDay,
                             const std::string& lastDay,
                             const std::vector<std::string>& statusTexts);

// Bought list: a GET of this address. `auctionStatus` is the status boxes' list key.
std::string BoughtListUrl(const Endpoints& endpoints, const std::string& firstDay,
                          const std::string& lastDay, const std::string& auctionStatus, int pageNo);
// Sold list: a POST of SoldListForm to SoldListUrl.
std::string SoldListUrl(const Endpoints& endpoints);
std::string SoldListForm(const std::string& firstDay, const std::string& lastDay,
                         const std::string& auctionStatus, int pageNo);

// What became of one link of a list page.
enum class ListLink {
  Ignored,        // not a detail-page address
  DetailsLink,    // the "订单详情" link beside the status link
  OtherStatus,    // a detail address whose text is no accepted status
  Queued,         // appended to the queue
  AlreadyQueued,  // an equal address (letter case ignored) is queued already
};
// Whether the address is the detail page `path` of the role whose base address is given: the same
// scheme, host and port, the path (letter case ignored) and a query; no user name or password.
bool IsDetailAddress(const std::string& href, const std::string& baseAddress,
                     std::string_view path);

// Takes one link (address and trimmed text) of a list page into the queue when it is a detail
// address whose text is one of `statusTexts` (letter case ignored).
ListLink TakeListLink(const Endpoints& endpoints, const std::string& href, const std::string& text,
                      const std::vector<std::string>& statusTexts, std::vector<std::string>& queue);

// What a list page's markup says.
enum class ListPage {
  CannotDisplay,   // the browser's error page (known from the browser's load state, not here)
  SessionTimeout,  // the sign-in page's hidden message box: the session has timed out
  NotAList,        // none of the list's own markers: an error or other page, not a list page
  Read,            // paging decided (state updated)
};
// Decides the paging of side 0 (bought) or 1 (sold) from the page's body markup. `nextPage`
// receives the sold list's next-page item (for the diagnostics line). `hasOrders`: the page links
// orders' detail pages; a bought page with orders and no pager is the list's only page.
ListPage ReadListPaging(std::string_view markup, Side side, CrawlState& state,
                        std::string* nextPage = nullptr, bool hasOrders = false);

// The page of the list (1 the first) that a request with the page number `pageNo` asks for: the
// sold list's numbers 0 and 1 both ask for its first page.
int AskedListPage(Side side, int pageNo);

// Whether a list page, asked as page `pageNo` of the side's requests, shows exactly the orders
// (detail addresses, in order) of the page read before it although another page was asked for:
// the list answers the same page whatever is asked, and paging on would never end. The sold
// side asks for its first page twice (page numbers 0 and 1); those two are not compared.
// Records the page for the next call.
bool RepeatsPreviousPage(CrawlState& state, Side side, int pageNo, std::vector<std::string> orders);

// The most list pages one download asks for. No shop's date range comes near it; it only ends a
// list that pages on without end in a way its pages do not show.
inline constexpr int kMaxListRequests = 5000;

// Deletes the downloaded account's orders of the date range before their pages are read again:
// on the bought side those whose nick is the buyer's, on the sold side those whose seller_nick
// is the seller's. Another account's orders of the same days stay. Gives the rows deleted.
std::int64_t DeleteDownloadedRange(Database& db, Side side, const std::string& nick,
                                   const std::string& firstDay, const std::string& lastDay);

enum class StoreResult { Stored, AlreadyStored };

// The duplicate check and, for a new order number, the insert of one parsed page (outcome
// Fields). `lastStatement` receives the statement in hand, values written in, for the "ERR:"
// line. A value that cannot be stored throws std::runtime_error naming it; a failing statement
// throws DbError.
StoreResult StoreOrderDetail(Database& db, Side side, const DetailResult& page,
                             std::string& lastStatement);

}  // namespace dovecart
