#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace dovecart {

// A value bound to a statement or read from a row. NULL is std::monostate.
using DbValue = std::variant<std::monostate, std::int64_t, double, std::string>;
using DbParams = std::vector<DbValue>;

class DbError : public std::runtime_error {
 public:
  enum class Kind {
    FileMissing,   // the file is not there or cannot be read
    NotADatabase,  // wrong password, or the file is no database
    Statement,     // a statement failed (syntax, constraint, ...)
    Other,
  };
  DbError(Kind kind, const std::string& message, std::string advice = {})
      : std::runtime_error(message), kind_(kind), advice_(std::move(advice)) {}
  Kind kind() const { return kind_; }
  // What a message box tells the user: in Chinese, what failed and what to do. Empty when the
  // failure has no such text; what() stays the English original for logs.
  const std::string& advice() const { return advice_; }

 private:
  Kind kind_;
  std::string advice_;
};

// The column names of one result, shared by its rows so that a row outlives its cursor.
using DbColumnNames = std::shared_ptr<const std::vector<std::string>>;

// A value of the cursor's current row, read where the engine keeps it: a text is a view that
// stays valid until the cursor steps on. NULL is std::monostate.
using DbValueView = std::variant<std::monostate, std::int64_t, double, std::string_view>;

// One row of a result, by column index or (case-insensitive) name. Reading a column the result
// lacks throws DbError(Statement).
class DbRow {
 public:
  DbRow(DbColumnNames names, std::vector<DbValue> values)
      : names_(std::move(names)), values_(std::move(values)) {}
  const DbValue& operator[](std::size_t i) const { return values_.at(i); }
  const DbValue& operator[](std::string_view name) const;
  std::size_t size() const { return values_.size(); }
  bool isNull(std::string_view name) const;
  // NULL reads as "" and 0, as every reader of the order tables expects.
  std::string text(std::size_t i) const;
  std::string text(std::string_view name) const;
  std::int64_t integer(std::string_view name) const;
  double real(std::string_view name) const;
  const std::vector<std::string>& columns() const { return *names_; }

 private:
  std::size_t indexOf(std::string_view name) const;
  DbColumnNames names_;
  std::vector<DbValue> values_;
};

// A prepared statement, read row by row (lists read with a cancel check between rows).
class DbCursor {
 public:
  ~DbCursor();
  DbCursor(DbCursor&&) noexcept;
  DbCursor& operator=(DbCursor&&) = delete;
  // The next row, or nothing at the end. Throws DbError(Statement) on a failure.
  std::optional<DbRow> next();
  // Steps to the next row without copying it out: true while there is a row, whose values
  // ValueAt then gives (for readers of many rows). Throws DbError(Statement) on a failure.
  bool step();
  DbValueView ValueAt(int column) const;
  const std::vector<std::string>& columns() const { return *names_; }

 private:
  friend class Database;
  DbCursor(sqlite3* db, sqlite3_stmt* stmt);
  sqlite3* db_;
  sqlite3_stmt* stmt_;
  DbColumnNames names_;
  bool done_ = false;
};

// A statement prepared once and run again and again with new values (the lines of an import).
class DbPrepared {
 public:
  ~DbPrepared();
  DbPrepared(DbPrepared&&) noexcept;
  DbPrepared& operator=(DbPrepared&&) = delete;
  // Binds the values and runs it; returns the number of rows changed. Throws DbError(Statement).
  std::int64_t Execute(const DbParams& params);

 private:
  friend class Database;
  DbPrepared(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  sqlite3* db_;
  sqlite3_stmt* stmt_;
};

// The one connection to the SQLCipher file. It is opened with the engine's connection mutex: the
// start-up cache warm-up reads through it on a thread of its own. Each call and the reading of its
// error text (and change count) happen under one hold of that mutex, so an error names the
// statement that failed, not the other thread's. Values never enter SQL text: statements
// use `?` placeholders and the values are bound. Render() writes a statement with its values
// inlined (texts quoted through EscapeSQLText) for the debug memo.
class Database {
 public:
  // Opens an existing file with the password; WAL journal, synchronous=NORMAL, and the
  // functions getdate(), len(), substring() registered. Throws DbError telling apart a
  // missing/unreadable file, a wrong password or non-database, and other errors.
  // Files of earlier builds, with 1 KB pages, open as they are.
  static std::unique_ptr<Database> Open(const std::string& path, const std::string& password);
  // Creates a new file (fails when one exists) with the password, in pages of `pageSize` bytes
  // (4 KB: a quarter of the pages to encipher, write and look up of the 1 KB SQLCipher 3 makes
  // by default).
  static constexpr int kPageSize = 4096;
  static constexpr int kLegacyPageSize = 1024;
  static std::unique_ptr<Database> Create(const std::string& path, const std::string& password,
                                          int pageSize = kPageSize);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Runs a statement that gives no rows; returns the number of rows changed.
  std::int64_t Execute(std::string_view sql, const DbParams& params = {});
  // Runs a query and reads every row.
  std::vector<DbRow> Query(std::string_view sql, const DbParams& params = {});
  // Prepares a query to read row by row.
  DbCursor Cursor(std::string_view sql, const DbParams& params = {});
  // Prepares a statement that gives no rows, to run many times.
  DbPrepared Prepared(std::string_view sql);
  // Runs several statements separated by ";" without parameters (schema scripts).
  void ExecuteScript(std::string_view sql);

  // Enciphers every page of the file anew under another password; the connection stays open.
  // Throws DbError(Other).
  void Rekey(const std::string& password);

  bool HasColumn(std::string_view table, std::string_view column);
  bool HasTable(std::string_view table);
  std::int64_t LastInsertId() const;
  // Bytes the connection's page cache holds now.
  std::int64_t CacheUsedBytes() const;
  // Whether the connection has the engine's mutex, so that a second thread may use it (an engine
  // built single-threaded has none).
  bool Serialized() const;
  const std::string& path() const { return path_; }

  // The statement with each `?` replaced by its value as SQL text: texts in single quotes
  // through EscapeSQLText, numbers in decimal, NULL as null.
  static std::string Render(std::string_view sql, const DbParams& params);

 private:
  Database(sqlite3* db, std::string path);
  sqlite3_stmt* Prepare(std::string_view sql, const DbParams& params);
  sqlite3* db_;
  std::string path_;
};

// One transaction on the connection: begun when made, committed by Commit(), rolled back when it
// ends without a commit (a failure thrown half-way leaves the file as it was before).
class Transaction {
 public:
  explicit Transaction(Database& db);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void Commit();

 private:
  Database& db_;
  bool open_ = true;
};

// For one transaction that writes many pages (a large import): while it lives the connection keeps
// a rollback journal instead of the WAL, so each page is written once, into the file, rather than
// to the WAL and again by the checkpoint that follows. The transaction stays all or nothing, and a
// killed process leaves a journal the next open rolls back; the stricter sync covers a power loss.
// Made outside any transaction. When the journal cannot be switched (a statement still reading),
// the WAL is simply kept. The WAL comes back when it ends.
class DirectWrites {
 public:
  explicit DirectWrites(Database& db);
  ~DirectWrites();
  DirectWrites(const DirectWrites&) = delete;
  DirectWrites& operator=(const DirectWrites&) = delete;
  bool active() const { return active_; }

 private:
  Database& db_;
  bool active_ = false;
};

// Runs `steps` inside one transaction: all of its changes are stored, or none.
template <typename Steps>
void InTransaction(Database& db, Steps&& steps) {
  Transaction transaction(db);
  steps();
  transaction.Commit();
}

}  // namespace dovecart
