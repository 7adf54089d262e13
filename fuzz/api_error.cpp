// An error answer of the open platform, summed up for the user, and the quota page's answer.

#include <QString>
#include <string>

#include "Fuzz.h"
#include "api/ApiCore.h"
#include "api/ApiSigning.h"

using namespace dovecart;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view answer = fuzz::Text(data, size);
  (void)ReportOfErrorAnswer(QStringLiteral("发货失败:"), answer);
  (void)QuotaCaption(std::string(answer));
  if (IsApiErrorAnswer(answer)) (void)ApiErrorSummary(answer);
  return 0;
}
