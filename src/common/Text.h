#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace dovecart {

// The text between the first `start` and the first `end` after it; see the rules in Text.cpp.
// Byte for byte, case-sensitive. An empty `start` means the beginning, an empty `end` the rest.
std::string TextBetween(std::string_view text, std::string_view start, std::string_view end);

// Cuts `text` at each `separator`; `limit` > 0 caps the number of cuts. `pump` (optional) runs
// after each cut so that a window can process pending events during long splits.
std::vector<std::string> SplitText(std::string_view text, std::string_view separator, int limit,
                                   const std::function<void()>& pump = {});

// Digits with at most one inner point: "12.5", "00.5", "100" yes; "", "-3", ".5", "5.", "1,000" no.
bool IsDecimalText(std::string_view text);

// The total line under a list: "当前显示: 共 " + count + " 项".
std::string TotalLineText(long long count);

}  // namespace dovecart
