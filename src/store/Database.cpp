#include "store/Database.h"

#include <sqlite3.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <utility>

#include "common/Text.h"
#include "store/OwnerOnly.h"
#include "store/SqlText.h"

namespace dovecart {

namespace {

std::string NumberText(double value) {
  if (std::isnan(value)) return "null";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, res.ptr);
}

// Holds the connection's mutex. The error text of a connection is the last one any thread's call
// left there, and the text sqlite3_errmsg gives is freed by the next call that fails: the start-up
// warm-up reads through the same connection on a thread of its own, so a call and the reading of
// its error (and of its change count) happen under one hold. The mutex is recursive, so the
// engine's own calls take it again inside the hold. A connection without a mutex (an engine built
// single-threaded) gives none, and then nothing here is shared: the warm-up does not run.
class ConnectionLock {
 public:
  explicit ConnectionLock(sqlite3* db) : mutex_(db ? sqlite3_db_mutex(db) : nullptr) {
    sqlite3_mutex_enter(mutex_);  // no-op for nullptr
  }
  ~ConnectionLock() { sqlite3_mutex_leave(mutex_); }
  ConnectionLock(const ConnectionLock&) = delete;
  ConnectionLock& operator=(const ConnectionLock&) = delete;

 private:
  sqlite3_mutex* mutex_;
};

// The connection's error text, copied while the caller holds its lock.
std::string ErrorText(sqlite3* db, const ConnectionLock& /*held*/) {
  const char* msg = db ? sqlite3_errmsg(db) : nullptr;
  return msg ? msg : "unknown database error";
}

// The connection is used by the UI thread and, at start-up, by the warm-up thread, so it is opened
// with the engine's mutex whatever threading mode the engine was built or configured with.
constexpr int kSerialized = SQLITE_OPEN_FULLMUTEX;

// Byte offset of each UTF-8 character start, plus the end.
std::vector<std::size_t> CharOffsets(std::string_view text) {
  std::vector<std::size_t> offsets;
  offsets.reserve(text.size() + 1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) offsets.push_back(i);
  }
  offsets.push_back(text.size());
  return offsets;
}

std::string_view ValueText(sqlite3_value* value) {
  const unsigned char* text = sqlite3_value_text(value);
  int size = sqlite3_value_bytes(value);
  return text
             ? std::string_view(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size))
             : std::string_view();
}

// T-SQL getdate(): the local time as the tables store date-times. The text changes once a
// second; it is written again only then (an import calls this for every row, and the local-time
// conversion looks the time zone up each time).
void GetDateFunction(sqlite3_context* ctx, int, sqlite3_value**) {
  thread_local std::int64_t second = -1;
  thread_local std::string text;
  const std::int64_t now = QDateTime::currentSecsSinceEpoch();
  if (now != second) {
    text = QDateTime::fromSecsSinceEpoch(now)
               .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
               .toStdString();
    second = now;
  }
  sqlite3_result_text(ctx, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// T-SQL len(): characters, trailing blanks not counted.
void LenFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  std::string_view text = ValueText(argv[0]);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  sqlite3_result_int64(ctx, static_cast<sqlite3_int64>(CharOffsets(text).size() - 1));
}

// T-SQL substring(): characters start..start+length-1 (1-based) that lie inside the text.
void SubstringFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
  for (int i = 0; i < 3; ++i) {
    if (sqlite3_value_type(argv[i]) == SQLITE_NULL) {
      sqlite3_result_null(ctx);
      return;
    }
  }
  std::string_view text = ValueText(argv[0]);
  sqlite3_int64 start = sqlite3_value_int64(argv[1]);
  sqlite3_int64 length = sqlite3_value_int64(argv[2]);
  if (length < 0) {
    sqlite3_result_error(ctx, "Invalid length parameter passed to the substring function.", -1);
    return;
  }
  std::vector<std::size_t> offsets = CharOffsets(text);
  auto chars = static_cast<sqlite3_int64>(offsets.size() - 1);
  // Far beyond any text either way; keeps start + length in range.
  constexpr sqlite3_int64 kFar = sqlite3_int64{1} << 62;
  start = std::max(start, -kFar);
  length = std::min(length, kFar);
  sqlite3_int64 first = std::max<sqlite3_int64>(start, 1);
  sqlite3_int64 end = std::min(start + length, chars + 1);
  if (start > chars || end <= first) {
    sqlite3_result_text(ctx, "", 0, SQLITE_STATIC);
    return;
  }
  std::size_t from = offsets[static_cast<std::size_t>(first - 1)];
  std::size_t to = offsets[static_cast<std::size_t>(end - 1)];
  sqlite3_result_text(ctx, text.data() + from, static_cast<int>(to - from), SQLITE_TRANSIENT);
}

void RegisterFunctions(sqlite3* db) {
  const ConnectionLock lock(db);
  int rc = sqlite3_create_function_v2(db, "getdate", 0, SQLITE_UTF8, nullptr, GetDateFunction,
                                      nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) {
    rc = sqlite3_create_function_v2(db, "len", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                    LenFunction, nullptr, nullptr, nullptr);
  }
  if (rc == SQLITE_OK) {
    rc = sqlite3_create_function_v2(db, "substring", 3, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                    SubstringFunction, nullptr, nullptr, nullptr);
  }
  if (rc != SQLITE_OK) throw DbError(DbError::Kind::Other, ErrorText(db, lock));
}

// Closes a connection that has not been handed to a Database yet.
struct ConnectionGuard {
  sqlite3* db = nullptr;
  ~ConnectionGuard() {
    if (db) sqlite3_close_v2(db);
  }
  sqlite3* release() { return std::exchange(db, nullptr); }
};

void Configure(sqlite3* db) {
  char* error = nullptr;
  const ConnectionLock lock(db);
  // A 64 MB page cache: SQLCipher deciphers every page that falls out of the cache again, and the
  // sold list's link joins over a large order table revisit pages a small cache has dropped.
  // Temporary data (sorts, statement journals) stays in memory rather than in enciphered files.
  int rc = sqlite3_exec(db,
                        "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; "
                        "PRAGMA cache_size=-65536; PRAGMA temp_store=MEMORY;",
                        nullptr, nullptr, &error);
  if (rc != SQLITE_OK) {
    std::string message = error ? error : ErrorText(db, lock);
    sqlite3_free(error);
    throw DbError(DbError::Kind::Other, message);
  }
  RegisterFunctions(db);
}

std::vector<DbValue> ReadValues(sqlite3_stmt* stmt) {
  int count = sqlite3_column_count(stmt);
  std::vector<DbValue> values;
  values.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    switch (sqlite3_column_type(stmt, i)) {
      case SQLITE_INTEGER:
        values.emplace_back(static_cast<std::int64_t>(sqlite3_column_int64(stmt, i)));
        break;
      case SQLITE_FLOAT:
        values.emplace_back(sqlite3_column_double(stmt, i));
        break;
      case SQLITE_NULL:
        values.emplace_back(std::monostate{});
        break;
      default: {
        const void* data = sqlite3_column_blob(stmt, i);
        int size = sqlite3_column_bytes(stmt, i);
        values.emplace_back(
            data ? std::string(static_cast<const char*>(data), static_cast<std::size_t>(size))
                 : std::string());
      }
    }
  }
  return values;
}

DbColumnNames ReadNames(sqlite3_stmt* stmt) {
  auto names = std::make_shared<std::vector<std::string>>();
  int count = sqlite3_column_count(stmt);
  for (int i = 0; i < count; ++i) {
    const char* name = sqlite3_column_name(stmt, i);
    names->emplace_back(name ? name : "");
  }
  return names;
}

// A SQL identifier in double quotes, for the pragmas that take no bound values.
std::string QuoteIdentifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    out += c;
    if (c == '"') out += '"';
  }
  out += '"';
  return out;
}

}  // namespace

// ---- DbRow ----

std::size_t DbRow::indexOf(std::string_view name) const {
  for (std::size_t i = 0; i < names_->size(); ++i) {
    if (EqualsFoldedAscii((*names_)[i], name)) return i;
  }
  throw DbError(DbError::Kind::Statement, "no column named " + std::string(name));
}

const DbValue& DbRow::operator[](std::string_view name) const {
  return values_[indexOf(name)];
}

bool DbRow::isNull(std::string_view name) const {
  return std::holds_alternative<std::monostate>((*this)[name]);
}

std::string DbRow::text(std::size_t i) const {
  const DbValue& v = values_.at(i);
  if (auto* s = std::get_if<std::string>(&v)) return *s;
  if (auto* n = std::get_if<std::int64_t>(&v)) return std::to_string(*n);
  if (auto* d = std::get_if<double>(&v)) return NumberText(*d);
  return {};
}

std::string DbRow::text(std::string_view name) const {
  return text(indexOf(name));
}

std::int64_t DbRow::integer(std::string_view name) const {
  const DbValue& v = (*this)[name];
  if (auto* n = std::get_if<std::int64_t>(&v)) return *n;
  if (auto* d = std::get_if<double>(&v)) return static_cast<std::int64_t>(*d);
  if (auto* s = std::get_if<std::string>(&v)) return std::strtoll(s->c_str(), nullptr, 10);
  return 0;
}

double DbRow::real(std::string_view name) const {
  const DbValue& v = (*this)[name];
  if (auto* d = std::get_if<double>(&v)) return *d;
  if (auto* n = std::get_if<std::int64_t>(&v)) return static_cast<double>(*n);
  if (auto* s = std::get_if<std::string>(&v)) return std::strtod(s->c_str(), nullptr);
  return 0;
}

// ---- DbCursor ----

DbCursor::DbCursor(sqlite3* db, sqlite3_stmt* stmt)
    : db_(db), stmt_(stmt), names_(ReadNames(stmt)) {}

DbCursor::~DbCursor() {
  if (stmt_) sqlite3_finalize(stmt_);
}

DbCursor::DbCursor(DbCursor&& other) noexcept
    : db_(other.db_),
      stmt_(std::exchange(other.stmt_, nullptr)),
      names_(std::move(other.names_)),
      done_(other.done_) {}

std::optional<DbRow> DbCursor::next() {
  return step() ? std::optional<DbRow>(DbRow(names_, ReadValues(stmt_))) : std::nullopt;
}

bool DbCursor::step() {
  if (done_ || !stmt_) return false;
  const ConnectionLock lock(db_);
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  done_ = true;
  if (rc == SQLITE_DONE) return false;
  throw DbError(DbError::Kind::Statement, ErrorText(db_, lock));
}

DbValueView DbCursor::ValueAt(int column) const {
  switch (sqlite3_column_type(stmt_, column)) {
    case SQLITE_INTEGER:
      return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, column));
    case SQLITE_FLOAT:
      return sqlite3_column_double(stmt_, column);
    case SQLITE_NULL:
      return std::monostate{};
    default: {
      const void* data = sqlite3_column_blob(stmt_, column);
      const int size = sqlite3_column_bytes(stmt_, column);
      return data ? std::string_view(static_cast<const char*>(data), static_cast<std::size_t>(size))
                  : std::string_view();
    }
  }
}

// ---- Database ----

Database::Database(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}

Database::~Database() {
  sqlite3_close_v2(db_);
}

namespace {

// Sets the key and the page size the file's pages are enciphered in; neither is checked before
// the first page is read.
int KeyConnection(sqlite3* db, const std::string& password, int pageSize) {
  int rc = sqlite3_key(db, password.data(), static_cast<int>(password.size()));
  if (rc != SQLITE_OK) return rc;
  const std::string pragma = "PRAGMA cipher_page_size=" + std::to_string(pageSize);
  return sqlite3_exec(db, pragma.c_str(), nullptr, nullptr, nullptr);
}

std::uint32_t BigEndian32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

// The page size a journal left beside the file was written in, from its header (not
// enciphered); 0 when there is none to read. The file must be opened with that size before the
// engine replays the journal: a wrong one would have it read page images at the wrong length.
int LeftJournalPageSize(const std::string& path) {
  auto header = [](const std::string& file, std::size_t bytes) {
    QFile f(QString::fromStdString(file));
    if (!f.open(QIODevice::ReadOnly)) return QByteArray();
    QByteArray data = f.read(static_cast<qint64>(bytes));
    return data.size() == static_cast<qsizetype>(bytes) ? data : QByteArray();
  };
  auto known = [](std::uint32_t size) {
    return size == Database::kPageSize || size == Database::kLegacyPageSize ? static_cast<int>(size)
                                                                            : 0;
  };
  // Write-ahead log: magic 0x377f0682/3 at 0, page size at 8.
  if (const QByteArray wal = header(path + "-wal", 32); !wal.isEmpty()) {
    const auto* p = reinterpret_cast<const unsigned char*>(wal.constData());
    if ((BigEndian32(p) & 0xFFFFFFFEu) == 0x377f0682u) return known(BigEndian32(p + 8));
  }
  // Rollback journal: its eight magic bytes at 0, page size at 24.
  if (const QByteArray journal = header(path + "-journal", 28); !journal.isEmpty()) {
    static const unsigned char kMagic[] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
    const auto* p = reinterpret_cast<const unsigned char*>(journal.constData());
    if (std::equal(std::begin(kMagic), std::end(kMagic), p)) return known(BigEndian32(p + 24));
  }
  return 0;
}

}  // namespace

std::unique_ptr<Database> Database::Open(const std::string& path, const std::string& password) {
  QFileInfo info(QString::fromStdString(path));
  if (!info.exists() || !info.isFile()) {
    throw DbError(DbError::Kind::FileMissing, "database file not found: " + path);
  }
  if (!info.isReadable()) {
    throw DbError(DbError::Kind::FileMissing, "database file cannot be read: " + path);
  }
  // Today's page size first, then that of files made by earlier builds; a journal left beside
  // the file names its size. The key is only checked when the first page is read, so a wrong
  // page size looks like a wrong password.
  std::vector<int> pageSizes = {kPageSize, kLegacyPageSize};
  if (const int left = LeftJournalPageSize(path); left != 0) pageSizes = {left};
  for (std::size_t attempt = 0;; ++attempt) {
    ConnectionGuard guard;
    int rc = sqlite3_open_v2(path.c_str(), &guard.db, SQLITE_OPEN_READWRITE | kSerialized, nullptr);
    const ConnectionLock lock(guard.db);
    if (rc != SQLITE_OK) {
      std::string message = guard.db ? ErrorText(guard.db, lock) : sqlite3_errstr(rc);
      if ((rc & 0xFF) == SQLITE_CANTOPEN) {
        throw DbError(DbError::Kind::FileMissing,
                      "cannot open database file " + path + ": " + message);
      }
      throw DbError(DbError::Kind::Other, message);
    }
    rc = KeyConnection(guard.db, password, pageSizes[attempt]);
    if (rc != SQLITE_OK) throw DbError(DbError::Kind::Other, ErrorText(guard.db, lock));
    rc = sqlite3_exec(guard.db, "select count(*) from sqlite_master", nullptr, nullptr, nullptr);
    if ((rc & 0xFF) == SQLITE_NOTADB) {
      if (attempt + 1 < pageSizes.size()) continue;
      throw DbError(DbError::Kind::NotADatabase, "file is not a database");
    }
    if ((rc & 0xFF) == SQLITE_CANTOPEN) {
      throw DbError(DbError::Kind::FileMissing,
                    "cannot open database file " + path + ": " + ErrorText(guard.db, lock));
    }
    if (rc != SQLITE_OK) throw DbError(DbError::Kind::Other, ErrorText(guard.db, lock));
    Configure(guard.db);
    return std::unique_ptr<Database>(new Database(guard.release(), path));
  }
}

std::unique_ptr<Database> Database::Create(const std::string& path, const std::string& password,
                                           int pageSize) {
  if (QFileInfo::exists(QString::fromStdString(path))) {
    throw DbError(DbError::Kind::Other, "database file already exists: " + path);
  }
  // The file is made empty and owner-only first: SQLite then opens it as a new database, and the
  // journal files it creates beside it take the same permissions.
  {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
      throw DbError(DbError::Kind::Other, "cannot create database file " + path + ": " +
                                              file.errorString().toStdString());
    }
    file.close();
    RestrictFileToOwner(path);
  }
  ConnectionGuard guard;
  int rc = sqlite3_open_v2(path.c_str(), &guard.db,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | kSerialized, nullptr);
  const ConnectionLock lock(guard.db);
  if (rc != SQLITE_OK) {
    std::string message = guard.db ? ErrorText(guard.db, lock) : sqlite3_errstr(rc);
    throw DbError(DbError::Kind::Other, "cannot create database file " + path + ": " + message);
  }
  rc = KeyConnection(guard.db, password, pageSize);
  if (rc != SQLITE_OK) throw DbError(DbError::Kind::Other, ErrorText(guard.db, lock));
  Configure(guard.db);
  return std::unique_ptr<Database>(new Database(guard.release(), path));
}

void Database::Rekey(const std::string& password) {
  const ConnectionLock lock(db_);
  const int rc = sqlite3_rekey(db_, password.data(), static_cast<int>(password.size()));
  if (rc != SQLITE_OK) throw DbError(DbError::Kind::Other, "rekey: " + ErrorText(db_, lock));
}

namespace {

// Binds the values to a prepared statement; throws when they do not fit.
void BindAll(sqlite3* db, sqlite3_stmt* stmt, const DbParams& params) {
  const ConnectionLock lock(db);
  auto fail = [](const std::string& message) { throw DbError(DbError::Kind::Statement, message); };
  int expected = sqlite3_bind_parameter_count(stmt);
  if (expected != static_cast<int>(params.size())) {
    fail("the statement takes " + std::to_string(expected) + " values, " +
         std::to_string(params.size()) + " given");
  }
  for (int i = 0; i < expected; ++i) {
    const DbValue& v = params[static_cast<std::size_t>(i)];
    int rc;
    if (auto* s = std::get_if<std::string>(&v)) {
      rc = sqlite3_bind_text(stmt, i + 1, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
    } else if (auto* n = std::get_if<std::int64_t>(&v)) {
      rc = sqlite3_bind_int64(stmt, i + 1, *n);
    } else if (auto* d = std::get_if<double>(&v)) {
      rc = sqlite3_bind_double(stmt, i + 1, *d);
    } else {
      rc = sqlite3_bind_null(stmt, i + 1);
    }
    if (rc != SQLITE_OK) fail(ErrorText(db, lock));
  }
}

// Prepares one statement; a second one after it is refused rather than dropped without a word.
sqlite3_stmt* PrepareOne(sqlite3* db, std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  const ConnectionLock lock(db);
  int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, &tail);
  if (rc != SQLITE_OK) throw DbError(DbError::Kind::Statement, ErrorText(db, lock));
  if (!stmt) throw DbError(DbError::Kind::Statement, "empty statement");
  for (const char* p = tail; p && p < sql.data() + sql.size(); ++p) {
    if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n' && *p != ';') {
      sqlite3_finalize(stmt);
      throw DbError(DbError::Kind::Statement, "only one statement can run at a time");
    }
  }
  return stmt;
}

}  // namespace

sqlite3_stmt* Database::Prepare(std::string_view sql, const DbParams& params) {
  sqlite3_stmt* stmt = PrepareOne(db_, sql);
  try {
    BindAll(db_, stmt, params);
  } catch (...) {
    sqlite3_finalize(stmt);
    throw;
  }
  return stmt;
}

DbPrepared Database::Prepared(std::string_view sql) {
  return DbPrepared(db_, PrepareOne(db_, sql));
}

DbPrepared::~DbPrepared() {
  if (stmt_) sqlite3_finalize(stmt_);
}

DbPrepared::DbPrepared(DbPrepared&& other) noexcept
    : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)) {}

std::int64_t DbPrepared::Execute(const DbParams& params) {
  if (!stmt_) throw DbError(DbError::Kind::Statement, "statement already finalized");
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  BindAll(db_, stmt_, params);
  const ConnectionLock lock(db_);
  int rc;
  while ((rc = sqlite3_step(stmt_)) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) {
    std::string message = ErrorText(db_, lock);
    sqlite3_reset(stmt_);
    throw DbError(DbError::Kind::Statement, message);
  }
  std::int64_t changed = sqlite3_stmt_readonly(stmt_) ? 0 : sqlite3_changes(db_);
  sqlite3_reset(stmt_);
  return changed;
}

std::int64_t Database::Execute(std::string_view sql, const DbParams& params) {
  sqlite3_stmt* stmt = Prepare(sql, params);
  const ConnectionLock lock(db_);
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
  }
  bool readOnly = sqlite3_stmt_readonly(stmt) != 0;
  if (rc != SQLITE_DONE) {
    std::string message = ErrorText(db_, lock);
    sqlite3_finalize(stmt);
    throw DbError(DbError::Kind::Statement, message);
  }
  sqlite3_finalize(stmt);
  return readOnly ? 0 : sqlite3_changes(db_);
}

std::vector<DbRow> Database::Query(std::string_view sql, const DbParams& params) {
  DbCursor cursor = Cursor(sql, params);
  std::vector<DbRow> rows;
  while (auto row = cursor.next()) rows.push_back(std::move(*row));
  return rows;
}

DbCursor Database::Cursor(std::string_view sql, const DbParams& params) {
  return DbCursor(db_, Prepare(sql, params));
}

void Database::ExecuteScript(std::string_view sql) {
  std::string text(sql);
  char* error = nullptr;
  const ConnectionLock lock(db_);
  int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &error);
  if (rc != SQLITE_OK) {
    std::string message = error ? error : ErrorText(db_, lock);
    sqlite3_free(error);
    throw DbError(DbError::Kind::Statement, message);
  }
}

bool Database::HasColumn(std::string_view table, std::string_view column) {
  for (const DbRow& row : Query("PRAGMA table_info(" + QuoteIdentifier(table) + ")")) {
    if (EqualsFoldedAscii(row.text("name"), column)) return true;
  }
  return false;
}

bool Database::HasTable(std::string_view table) {
  auto rows =
      Query("select count(*) from sqlite_master where type='table' and name=? collate nocase",
            {std::string(table)});
  return !rows.empty() && std::get<std::int64_t>(rows[0][0]) > 0;
}

std::int64_t Database::LastInsertId() const {
  return sqlite3_last_insert_rowid(db_);
}

std::int64_t Database::CacheUsedBytes() const {
  int used = 0;
  int highest = 0;
  if (sqlite3_db_status(db_, SQLITE_DBSTATUS_CACHE_USED, &used, &highest, 0) != SQLITE_OK) return 0;
  return used;
}

bool Database::Serialized() const {
  return sqlite3_db_mutex(db_) != nullptr;
}

std::string Database::Render(std::string_view sql, const DbParams& params) {
  std::size_t size = sql.size();
  for (const DbValue& v : params) {
    if (auto* s = std::get_if<std::string>(&v)) size += s->size() + 2;
  }
  std::string out;
  out.reserve(size + 8 * params.size());
  std::size_t next = 0;
  std::size_t at = 0;
  // Runs of text are copied whole: the memo renders every line of a large import. The next
  // quote of each kind is looked up only once the rendering has passed the last one found.
  std::size_t single = sql.find('\'');
  std::size_t dbl = sql.find('"');
  while (at < sql.size()) {
    if (single < at) single = sql.find('\'', at);
    if (dbl < at) dbl = sql.find('"', at);
    const std::size_t quote = std::min(single, dbl);
    const std::size_t mark = std::min(quote, sql.find('?', at));
    if (mark == std::string_view::npos) {
      out.append(sql.substr(at));
      break;
    }
    out.append(sql.substr(at, mark - at));
    if (mark == quote) {
      // A literal or quoted name runs to its closing quote (a doubled quote closes and reopens).
      const std::size_t close = sql.find(sql[mark], mark + 1);
      const std::size_t end = close == std::string_view::npos ? sql.size() : close + 1;
      out.append(sql.substr(mark, end - mark));
      at = end;
      continue;
    }
    at = mark + 1;
    if (next >= params.size()) {
      out += '?';
      continue;
    }
    const DbValue& v = params[next++];
    if (auto* s = std::get_if<std::string>(&v)) {
      out += '\'';
      AppendEscapedSQLText(out, *s);
      out += '\'';
    } else if (auto* n = std::get_if<std::int64_t>(&v)) {
      out += std::to_string(*n);
    } else if (auto* d = std::get_if<double>(&v)) {
      out += NumberText(*d);
    } else {
      out += "null";
    }
  }
  return out;
}

Transaction::Transaction(Database& db) : db_(db) {
  db_.ExecuteScript("begin immediate");
}

Transaction::~Transaction() {
  if (!open_) return;
  try {
    db_.ExecuteScript("rollback");
  } catch (const DbError&) {
    // A failed statement may already have ended the transaction; nothing is left to undo.
  }
}

void Transaction::Commit() {
  db_.ExecuteScript("commit");
  open_ = false;
}

namespace {

std::string JournalMode(Database& db, std::string_view mode) {
  const std::vector<DbRow> rows = db.Query("PRAGMA journal_mode=" + std::string(mode));
  return rows.empty() ? std::string() : rows[0].text(std::size_t{0});
}

}  // namespace

DirectWrites::DirectWrites(Database& db) : db_(db) {
  try {
    active_ = JournalMode(db_, "DELETE") == "delete";
    if (active_) db_.ExecuteScript("PRAGMA synchronous=FULL");
  } catch (const DbError&) {
    active_ = false;  // the WAL stays; the writes are only slower
  }
}

DirectWrites::~DirectWrites() {
  if (!active_) return;
  try {
    db_.ExecuteScript("PRAGMA synchronous=NORMAL");
    JournalMode(db_, "WAL");
  } catch (const DbError&) {
    // The file stays in rollback-journal mode until the next open sets the WAL again; every
    // write is still whole.
  }
}

}  // namespace dovecart
