/*
 * Doubles each single quote so a text can sit between SQL single quotes.
 */
#include "store/SqlText.h"

namespace dovecart {

std::string EscapeSQLText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendEscapedSQLText(out, text);
  return out;
}

void AppendEscapedSQLText(std::string& out, std::string_view text) {
  std::size_t at = 0;
  for (std::size_t quote; (quote = text.find('\'', at)) != std::string_view::npos; at = quote + 1) {
    // Each chunk ends with its quote, then another follows: a'b becomes a''b.
    out.append(text.substr(at, quote + 1 - at));
    out += '\'';
  }
  out.append(text.substr(at));
}

}  // namespace dovecart
