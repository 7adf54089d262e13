// What a shipment's answer says: a shipping call's answer of the open platform, and the page a
// consign form's submission led to. Both only ever read: the promises are that a reading never
// claims a shipment the answer does not report, and never a refusal where the call may have
// arrived without one.

#include <QString>
#include <string>

#include "Fuzz.h"
#include "api/ApiCore.h"
#include "api/ApiSigning.h"
#include "shipping/ShippingCore.h"

using namespace dovecart;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::Text(data, size);
  for (ApiDelivery delivery :
       {ApiDelivery::Answered, ApiDelivery::NotSent, ApiDelivery::MaybeSent}) {
    const ShipAnswerReading r = ReadShipAnswer(ApiCallResult{std::string(text), delivery, "x"});
    if (r.kind == ShipAnswerReading::Shipped) {
      fuzz::Require(delivery == ApiDelivery::Answered && !IsApiErrorAnswer(text) &&
                        text.find("<is_success>") != std::string_view::npos,
                    "shipped only for an answer that reports success");
    }
    if (delivery == ApiDelivery::MaybeSent) {
      fuzz::Require(r.kind == ShipAnswerReading::Unknown,
                    "a call that may have arrived is unknown");
    }
  }
  const QString page = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  const ConsignResult result = ReadConsignResult(page);
  if (result.kind == ConsignResult::Shipped) {
    fuzz::Require(page.contains(kConsignSuccessText), "shipped only with the success text");
  }
  if (result.kind == ConsignResult::Refused) {
    fuzz::Require(page.contains(kConsignRefusedText), "refused only with the refusal heading");
  }
  return 0;
}
