/*
 * Reads a list statement row by row into list rows. Between rows it calls the pacer's pump on a
 * timer, so the window stays responsive and the user can cancel.
 */
#include "lists/ListLoader.h"

#include <chrono>

namespace dovecart {

FetchResult FetchListRows(Database& db, Side side, const Statement& statement,
                          const ReadPacer& pacer) {
  using Clock = std::chrono::steady_clock;
  FetchResult result;
  DbCursor cursor = db.Cursor(statement.sql, statement.params);
  const ListRowReader reader(side, cursor.columns());
  if (pacer.opened) pacer.opened();
  const auto interval = std::chrono::milliseconds(pacer.intervalMs);
  auto lastPump = Clock::now();
  for (;;) {
    // With a positive interval, the first pump call comes only after one interval has passed since
    // the statement opened. The timer restarts after each call.
    if (pacer.pump && (pacer.intervalMs <= 0 || Clock::now() - lastPump >= interval)) {
      if (!pacer.pump(static_cast<int>(result.rows.size()))) {
        result.stopped = true;
        break;
      }
      lastPump = Clock::now();
    }
    try {
      if (!cursor.step()) break;
      result.rows.push_back(reader.Read(cursor));
    } catch (const std::exception& e) {
      result.error = e.what();
      break;
    }
  }
  return result;
}

}  // namespace dovecart
