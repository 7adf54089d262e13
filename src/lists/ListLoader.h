#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/Side.h"
#include "lists/ListRow.h"
#include "lists/ListStatements.h"

namespace dovecart {

// Lets the window live while a list is read: called between rows, at most every `intervalMs`
// milliseconds (0: between every two rows), with the number of rows read so far. It returns
// false when reading must stop (the cancel request is set).
struct ReadPacer {
  std::function<bool(int rowsRead)> pump;
  int intervalMs = 50;
  std::function<void()> opened;  // the statement is open, before its first row is read
};

struct FetchResult {
  std::vector<ListRow> rows;
  bool stopped = false;  // the pacer asked to stop; `rows` holds what was read before
  std::string error;     // reading failed part-way; `rows` holds what was read before
};

// Runs a list statement and turns every result row into a list row, in the statement's order.
// Throws DbError when the statement cannot be opened; a failure while its rows are read ends the
// reading with `error` set and the rows read so far kept.
FetchResult FetchListRows(Database& db, Side side, const Statement& statement,
                          const ReadPacer& pacer = {});

}  // namespace dovecart
