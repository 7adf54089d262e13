#pragma once

#include <string>
#include <string_view>

namespace dovecart {

// Doubles every single quotation mark; nothing else changes and no quotes are added.
std::string EscapeSQLText(std::string_view text);
// The same, appended to `out`.
void AppendEscapedSQLText(std::string& out, std::string_view text);

}  // namespace dovecart
