#pragma once

#include <cstddef>
#include <string_view>

namespace dovecart {

// The position of the first `needle` in `text` at or after `from` (std::string_view::npos when
// there is none), as std::string_view::find gives it. Detail pages run to 100 KB and are searched
// for dozens of markers, most of which are missing on any one layout; this search compares two
// of the needle's rarer bytes sixteen positions at a time, so a miss costs a fast pass instead
// of a check at every '<' of the page.
std::size_t FindText(std::string_view text, std::string_view needle, std::size_t from = 0);

}  // namespace dovecart
