/*
 * Extracts a base address's host and port by cutting off the scheme and any path.
 */
#include "common/Endpoints.h"

#include <string_view>

namespace dovecart {

std::string HostOf(const std::string& baseAddress) {
  std::string_view rest(baseAddress);
  size_t scheme = rest.find("://");
  // Without "://" the whole text is scanned as the host.
  if (scheme != std::string_view::npos) rest.remove_prefix(scheme + 3);
  size_t stop = rest.find_first_of("/?#");
  return std::string(rest.substr(0, stop));
}

}  // namespace dovecart
