#pragma once

#include <string>

#include "store/Database.h"

namespace dovecart {

// A statement with `?` placeholders and the values bound to them. Rendered() writes the values
// in, which is the text the debug memo shows.
struct Statement {
  std::string sql;
  DbParams params;
  std::string Rendered() const { return Database::Render(sql, params); }
};

}  // namespace dovecart
