// An answer of the open platform's sold-trades call: cut into trades, each read and written out
// as the insert the memo shows; the total beside them.

#include <string>

#include "Fuzz.h"
#include "api/ApiCore.h"
#include "store/Database.h"

using namespace dovecart;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view answer = fuzz::Text(data, size);
  for (const std::string& piece : SplitTrades(answer)) {
    if (const auto trade = ReadTrade(piece)) {
      fuzz::Require(!trade->tid.empty(), "a trade is only read with its number");
      try {
        (void)InsertTradeStatement(*trade).Rendered();
      } catch (const DbError&) {
        // The header's promise for a time or amount the database could not read: the download
        // shows it as a database error.
      }
    }
  }
  (void)TotalResultsOf(answer);
  return 0;
}
