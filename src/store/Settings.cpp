#include "store/Settings.h"

#include "store/Database.h"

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

std::string GetParaValue(Database& db, int key) {
  auto rows = db.Query("select * from _parameter where NM=?", {std::int64_t{key}});
  if (rows.empty()) return {};
  std::string value = rows.front().text("ParaValue");
  // Blanks and control characters: every byte up to the space (UTF-8 lead and continuation
  // bytes are all above it).
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  std::size_t begin = 0, end = value.size();
  while (begin < end && blank(value[begin])) ++begin;
  while (end > begin && blank(value[end - 1])) --end;
  return value.substr(begin, end - begin);
}

void SetParaValue(Database& db, int key, std::string_view value) {
  db.Execute("Update _parameter set ParaValue=? where NM=?",
             {std::string(value), std::int64_t{key}});
}

}  // namespace dovecart
