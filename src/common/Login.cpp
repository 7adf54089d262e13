/*
 * Derives an account's nick from its name; names without a colon stay whole.
 */
#include "common/Login.h"

#include "common/Text.h"

namespace dovecart {

std::string AccountNick(std::string_view userName) {
  if (userName.find(':') == std::string_view::npos) return std::string(userName);
  return TextBetween(userName, "", ":");
}

}  // namespace dovecart
