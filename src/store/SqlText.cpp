#include "store/SqlText.h"

namespace dovecart {

std::string EscapeSQLText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out;
}

}  // namespace dovecart
