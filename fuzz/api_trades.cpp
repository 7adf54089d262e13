// An answer of the open platform's sold-trades call: cut into trades, each read and written out
// as the insert the memo shows; the total beside them.

#include <string>

#include "Fuzz.h"
#include "api/ApiCore.h"

using namespace dovecart;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view answer = fuzz::Text(data, size);
  for (const std::string& piece : SplitTrades(answer)) {
    if (const auto trade = ReadTrade(piece)) {
      fuzz::Require(!trade->tid.empty(), "a trade is only read with its number");
      (void)InsertTradeStatement(*trade).Rendered();
    }
  }
  (void)TotalResultsOf(answer);
  return 0;
}
