#pragma once

// The day's tip in the status bar comes from the maker's tips file (the last answer kept beside
// the program): its first line, in GBK.

#include <optional>
#include <string>
#include <string_view>

namespace dovecart {

// The first line of the tips file (up to the first CR or LF) as UTF-8; nothing when its bytes are
// not GBK (the marquee then keeps its text).
std::optional<std::string> TipsLine(std::string_view fileBytes);

}  // namespace dovecart
