// The paging of the list pages of both sides, from any markup and any crawl position.

#include <string>

#include "Fuzz.h"
#include "web/DownloadCore.h"

using namespace dovecart;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view page = fuzz::Text(data, size);
  for (Side side : kBothSides) {
    // Each page is read from a fresh state at page 0 and again after two pages, with and without
    // orders found.
    for (int pagesRead : {0, 2}) {
      for (bool hasOrders : {false, true}) {
        CrawlState state;
        state.PageNo = pagesRead;
        state.PagesRead = pagesRead;
        std::string nextPage;
        const ListPage read = ReadListPaging(page, side, state, &nextPage, hasOrders);
        fuzz::Require(read != ListPage::CannotDisplay, "the error page is never read from text");
        // A single read adds at most one to PagesRead. When it adds one, LastPage must still be
        // false.
        fuzz::Require(state.PagesRead == pagesRead || state.PagesRead == pagesRead + 1,
                      "one page read advances the paging at most once");
        fuzz::Require(state.PagesRead == pagesRead || !state.LastPage,
                      "the paging advances only when there are more pages");
      }
    }
  }
  return 0;
}
