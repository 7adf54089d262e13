#include "common/Text.h"

namespace dovecart {

std::string TextBetween(std::string_view text, std::string_view start, std::string_view end) {
  size_t from = 0;
  if (!start.empty()) {
    size_t at = text.find(start);
    if (at == std::string_view::npos) return {};
    from = at + start.size();
  }
  if (end.empty()) return std::string(text.substr(from));
  // The end marker counts only after the start marker; an earlier one is ignored.
  size_t stop = text.find(end, from);
  if (stop == std::string_view::npos) return {};
  return std::string(text.substr(from, stop - from));
}

std::vector<std::string> SplitText(std::string_view text, std::string_view separator, int limit,
                                   const std::function<void()>& pump) {
  std::vector<std::string> pieces;
  if (!separator.empty()) {
    int cuts = 0;
    size_t at = text.find(separator);
    while (at != std::string_view::npos) {
      if (limit > 0 && cuts >= limit) break;
      pieces.emplace_back(text.substr(0, at));
      ++cuts;
      text.remove_prefix(at + separator.size());
      if (pump) pump();
      at = text.find(separator);
    }
  }
  pieces.emplace_back(text);
  return pieces;
}

bool IsDecimalText(std::string_view text) {
  if (text.empty() || text.front() == '.' || text.back() == '.') return false;
  int points = 0;
  for (char c : text) {
    if (c == '.') {
      if (++points > 1) return false;
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  return true;
}

std::string TotalLineText(long long count) {
  return "当前显示: 共 " + std::to_string(count) + " 项";
}

}  // namespace dovecart
