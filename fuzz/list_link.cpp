// The links of a list page, one per line as "address<TAB>text": which addresses the download
// queues. A queued address is a detail address of one of the trade hosts and is never queued
// twice.

#include <string>
#include <vector>

#include "Fuzz.h"
#include "common/Text.h"
#include "web/DownloadCore.h"

using namespace dovecart;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Endpoints endpoints = fuzz::OneHostEndpoints();
  static const std::vector<std::string> statusTexts =
      StatusTextsFor({true, true, true, true, true});
  std::string_view links = fuzz::Text(data, size);
  std::vector<std::string> queue;
  while (!links.empty()) {
    const std::size_t newline = links.find('\n');
    const std::string_view line = links.substr(0, newline);
    links.remove_prefix(newline == std::string_view::npos ? links.size() : newline + 1);
    const std::size_t tab = line.find('\t');
    const std::string href(line.substr(0, tab));
    const std::string text =
        tab == std::string_view::npos ? std::string() : Trim(line.substr(tab + 1));
    const std::size_t before = queue.size();
    const ListLink link = TakeListLink(endpoints, href, text, statusTexts, queue);
    fuzz::Require((link == ListLink::Queued) == (queue.size() == before + 1),
                  "only a queued link grows the queue");
    if (link == ListLink::Queued) {
      fuzz::Require(IsDetailAddress(href, endpoints.trade, "/trade/detail/trade_item_detail.htm") ||
                        IsDetailAddress(href, endpoints.tmallTrade, "/detail/orderdetail.htm"),
                    "a queued link is a detail address");
    }
  }
  return 0;
}
