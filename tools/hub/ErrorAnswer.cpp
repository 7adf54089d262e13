/*
 * Builds the hub's own error answer in the platform's error_response XML shape, the message passed
 * through XmlText.
 */
#include "ErrorAnswer.h"

#include "shared/XmlText.h"

namespace hub {

std::string ErrorResponse(std::string_view code, const std::string& message) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\" ?><error_response><code>" + std::string(code) +
         "</code><msg>" + tools::XmlText(message) + "</msg></error_response>";
}

}  // namespace hub
