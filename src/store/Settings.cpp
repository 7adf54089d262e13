/*
 * Reads and updates single rows of the _parameter table, keyed by NM.
 */
#include "store/Settings.h"

#include "common/Text.h"
#include "store/Database.h"

namespace dovecart {

std::string GetParaValue(Database& db, int key) {
  auto rows = db.Query("select * from _parameter where NM=?", {std::int64_t{key}});
  if (rows.empty()) return {};
  return Trim(rows.front().text("ParaValue"));
}

void SetParaValue(Database& db, int key, std::string_view value) {
  // An update only, so a key with no row changes zero rows and no row is created.
  db.Execute("Update _parameter set ParaValue=? where NM=?",
             {std::string(value), std::int64_t{key}});
}

}  // namespace dovecart
