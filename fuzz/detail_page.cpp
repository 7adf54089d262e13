// The order detail page, read for both sides: any markup gives an outcome, never an exception.

#include <cmath>

#include "Fuzz.h"
#include "web/DetailParser.h"

using namespace dovecart;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view page = fuzz::Text(data, size);
  for (Side side : kBothSides) {
    const DetailResult r = ParseOrderDetail(page, side, " buyer ", "seller");
    (void)DetailMemoLine(r.page);
    if (r.outcome == DetailOutcome::Fields) {
      fuzz::Require(!r.page.bizOrderId.empty(), "an order is only read with its number");
      if (r.valueError.empty()) {
        fuzz::Require(std::isfinite(r.values.realPrice) && std::isfinite(r.values.postFee),
                      "stored money is a finite number");
      }
    }
  }
  return 0;
}
