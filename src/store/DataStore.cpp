#include "store/DataStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <filesystem>
#include <system_error>

#include "store/OwnerOnly.h"

namespace dovecart {

namespace {

QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

std::filesystem::path FsPath(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

void RemoveQuietly(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove(FsPath(path), ec);
}

// The journal files SQLite keeps beside a database (a large import's rollback journal too).
void RemoveJournals(const std::string& path) {
  RemoveQuietly(path + "-wal");
  RemoveQuietly(path + "-shm");
  RemoveQuietly(path + "-journal");
}

// The database file and its journals.
void RemoveDatabaseFiles(const std::string& path) {
  RemoveQuietly(path);
  RemoveJournals(path);
}

bool Exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(FsPath(path), ec);
}

void Rename(const std::string& from, const std::string& to) {
  std::error_code ec;
  std::filesystem::rename(FsPath(from), FsPath(to), ec);
  if (ec) {
    throw DbError(DbError::Kind::Other,
                  "cannot rename " + from + " to " + to + " (" + ec.message() + ")");
  }
}

void (*makeStepHook)(int) = nullptr;

// A replacement of the database and its key file, by the names of its files. Both new files are
// written whole under their own names first; the mark then says that they are, and from then on
// the replacement is carried through, by the next open if the process dies: the old database's
// journals go, the key is renamed into place, then the database, then the mark goes. Without the
// mark new files are an unfinished write and go, and the old pair stays as it was.
struct SwapFiles {
  explicit SwapFiles(const std::string& programFolder)
      : db(DatabasePath(programFolder)),
        key(KeyFilePath(programFolder)),
        newDb(db + ".new"),
        newKey(key + ".new"),
        oldKey(key + ".old"),
        mark(db + ".swap") {}

  // What a write stopped before the mark, or an undone replacement, left behind.
  void RemoveUnfinished() const {
    RemoveDatabaseFiles(newDb);
    RemoveQuietly(newKey);
    RemoveQuietly(newKey + ".tmp~");  // WriteKeyFile's own temporary
    RemoveQuietly(oldKey);
  }

  // Brings the files to a whole pair again after a process died half-way through a replacement.
  void Settle() const {
    // Earlier builds renamed the key, then the database, without a mark: one that died between
    // the two left the new database beside its new key, and the old key aside. No point of this
    // build's replacement looks like that (the old key is kept only while the new key is there).
    const bool earlierBuildHalfway = Exists(newDb) && !Exists(newKey) && Exists(oldKey);
    if (Exists(mark) || earlierBuildHalfway) {
      CarryThrough();
    } else if (!Exists(key) && Exists(oldKey)) {
      // An undone replacement stopped before the old key was back (see Undo).
      Rename(oldKey, key);
    }
    RemoveUnfinished();
  }

  // The steps after the mark, each one skipped where it is already done.
  void CarryThrough(void (*stepDone)() = [] {}) const {
    RemoveJournals(db);
    stepDone();
    if (Exists(newKey)) Rename(newKey, key);
    stepDone();
    if (Exists(newDb)) Rename(newDb, db);
    stepDone();
    RemoveQuietly(mark);
    stepDone();
  }

  // A rename after the mark failed (a file in use, a folder in the way): the old key goes back,
  // in an order that every point of which a later Settle also brings back to a pair.
  void Undo(bool hadKey) const {
    if (!Exists(newKey)) Rename(key, newKey);  // the new key out again: still the mark's state
    RemoveQuietly(mark);                       // the key name now stands empty until ...
    if (hadKey) Rename(oldKey, key);           // ... the old key is back (Settle does this too)
    RemoveUnfinished();
  }

  std::string db, key, newDb, newKey, oldKey, mark;
};

int makeStep = 0;
void MakeStepDone() {
  ++makeStep;
  if (makeStepHook) makeStepHook(makeStep);
}

// The open's failures as the user reads them: which file, and what to do about it.
std::string KeyMissingAdvice(const std::string& keyPath) {
  return "找不到数据库的密钥文件:\n" + keyPath +
         "\n\n数据库只能用创建它时一同生成的密钥文件打开。请把原来的密钥文件 TBDataPX.key "
         "放回上面的位置(搬移或备份安装时,数据库文件和密钥文件要一起复制),然后重新运行本程序。";
}

std::string KeyDamagedAdvice(const std::string& keyPath) {
  return "数据库的密钥文件无法读取或已损坏:\n" + keyPath +
         "\n\n数据库只能用创建它时一同生成的密钥文件打开。请从备份或原来的安装中复制该密钥文件,"
         "覆盖上面的文件,然后重新运行本程序。";
}

std::string OpenAdvice(const DbError& e, const std::string& dbPath, const std::string& keyPath) {
  switch (e.kind()) {
    case DbError::Kind::NotADatabase:
      return "数据库文件无法用现有的密钥文件打开:\n" + dbPath +
             "\n\n数据库只能用创建它时一同生成的密钥文件打开,而现在的密钥文件\n" + keyPath +
             "\n不是它的(或数据库文件已损坏)。请把与这个数据库一起的密钥文件放回,"
             "或从备份中恢复这两个文件。";
    case DbError::Kind::FileMissing:
      if (!QFileInfo::exists(Q(dbPath))) {
        return "找不到数据库文件:\n" + dbPath +
               "\n\n请把数据库文件 TBDataPX.db 和它的密钥文件一起放回 TBData 文件夹,"
               "或重新安装本程序。";
      }
      return "无法读取数据库文件:\n" + dbPath +
             "\n\n请检查该文件和 TBData 文件夹的权限:它们应属于运行本程序的用户,并且可读写。";
    default:
      return "无法打开数据库文件:\n" + dbPath +
             "\n\n请确认磁盘有剩余空间、文件可读写,然后重新运行本程序;仍然失败时,请从备份中"
             "恢复 TBData 文件夹(数据库文件和密钥文件一起)。";
  }
}

}  // namespace

CacheWarmUp::CacheWarmUp(Database& db) : db_(db), thread_([this] { Walk(); }) {}

CacheWarmUp::~CacheWarmUp() {
  Stop();
}

void CacheWarmUp::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void CacheWarmUp::Walk() {
  try {
    // cache_size: pages when positive, KiB when negative.
    std::int64_t limit = 0;
    const std::vector<DbRow> size = db_.Query("PRAGMA cache_size");
    const std::vector<DbRow> page = db_.Query("PRAGMA page_size");
    if (!size.empty() && !page.empty()) {
      const std::int64_t pages = std::get<std::int64_t>(size[0][0]);
      limit = pages < 0 ? -pages * 1024 : pages * std::get<std::int64_t>(page[0][0]);
    }
    const std::int64_t budget = limit / 4 * 3;
    // The order the program loads them: the bought list first.
    if (WalkTable("TB_Order_Source", "nick", budget)) {
      WalkTable("TB_Order_Object", "seller_nick", budget);
    }
  } catch (const std::exception&) {
    // Only a head start: a failure leaves the reading to the lists.
  }
  finished_ = true;
}

// Every account's orders, newest first, the way the lists read them (the account index backwards,
// each row's page too: addr is a column the lists show and no account index holds). False when
// the walk is to end.
bool CacheWarmUp::WalkTable(const char* table, const char* nickColumn, std::int64_t budget) {
  const std::string n(nickColumn);
  DbCursor rows = db_.Cursor("select dealtime, addr from " + std::string(table) + " where " + n +
                             " is not null order by " + n + " desc, dealtime desc");
  int read = 0;
  while (rows.step()) {
    if (stop_ || (++read % 64 == 0 && db_.CacheUsedBytes() >= budget)) return false;
  }
  return true;
}

void DataStore::StartWarmUp() {
  // Only a head start: without the engine's mutex the connection is one thread's.
  if (!warmUp && db && db->Serialized()) warmUp = std::make_unique<CacheWarmUp>(*db);
}

std::string DatabasePath(const std::string& programFolder) {
  return QDir::cleanPath(Q(programFolder) + QStringLiteral("/TBData/TBDataPX.db")).toStdString();
}

std::string KeyFilePath(const std::string& programFolder) {
  return QDir::cleanPath(Q(programFolder) + QStringLiteral("/TBData/TBDataPX.key")).toStdString();
}

DataStore OpenDataStore(const std::string& programFolder) {
  std::string keyPath = KeyFilePath(programFolder);
  try {
    SwapFiles(programFolder).Settle();
  } catch (const DbError& e) {
    throw DbError(e.kind(), e.what(), OpenAdvice(e, DatabasePath(programFolder), keyPath));
  }
  QFileInfo keyInfo(Q(keyPath));
  if (!keyInfo.exists() || !keyInfo.isFile()) {
    throw DbError(DbError::Kind::FileMissing, "key file not found: " + keyPath,
                  KeyMissingAdvice(keyPath));
  }
  DataStore store;
  try {
    store.keys = ReadKeyFile(keyPath);
  } catch (const KeyFileError& e) {
    throw DbError(DbError::Kind::Other, e.what(), KeyDamagedAdvice(keyPath));
  }
  // Owner-only before the open, so that journals SQLite creates now take the same permissions;
  // files an older build left readable to others are mended here.
  const std::string dbPath = DatabasePath(programFolder);
  RestrictFolderToOwner(QFileInfo(Q(dbPath)).absolutePath().toStdString());
  RestrictDatabaseFilesToOwner(dbPath);
  try {
    store.db = Database::Open(dbPath, DbPassword(store.keys));
    UpgradeDatabase(*store.db);
  } catch (const DbError& e) {
    throw DbError(e.kind(), e.what(), OpenAdvice(e, dbPath, keyPath));
  }
  return store;
}

void SetMakeDataStoreStepHook(void (*hook)(int step)) {
  makeStepHook = hook;
}

void MakeDataStore(const std::string& programFolder, const ApiCredentials& credentials,
                   bool replace) {
  const SwapFiles files(programFolder);
  makeStep = 0;
  const QString folder = QFileInfo(Q(files.db)).absolutePath();
  if (!QDir().mkpath(folder)) {
    throw DbError(DbError::Kind::Other, "cannot make the folder " + folder.toStdString());
  }
  RestrictFolderToOwner(folder.toStdString());
  // A replacement an earlier run left half-done is finished (or its leftovers go) first.
  files.Settle();
  if (Exists(files.db) && !replace) {
    throw DbError(DbError::Kind::Other, "database file already exists: " + files.db);
  }
  bool marked = false;
  const bool hadKey = Exists(files.key);
  try {
    std::string password = GenerateDbPassword();
    KeyMaterial keys = GenerateKeyMaterial(password);
    if (DbPassword(keys) != password) {
      throw DbError(DbError::Kind::Other, "the key material does not give back the password");
    }
    {
      auto db = Database::Create(files.newDb, password);
      MakeStepDone();
      FillNewDatabase(*db, credentials);
    }  // closing folds the journal into the file
    MakeStepDone();
    WriteKeyFile(files.newKey, keys);
    RestrictDatabaseFilesToOwner(files.newDb);
    MakeStepDone();
    // The old key, for the undo of a rename that fails below.
    if (hadKey && !QFile::copy(Q(files.key), Q(files.oldKey))) {
      throw DbError(DbError::Kind::Other, "cannot keep the old key file aside: " + files.oldKey);
    }
    MakeStepDone();
    QFile mark(Q(files.mark));
    if (!mark.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
      throw DbError(DbError::Kind::Other,
                    "cannot write " + files.mark + " (" + mark.errorString().toStdString() + ")");
    }
    mark.close();
    marked = true;
    MakeStepDone();
    files.CarryThrough(MakeStepDone);
    RemoveQuietly(files.oldKey);
  } catch (const std::exception& e) {
    if (marked) {
      try {
        files.Undo(hadKey);
      } catch (const DbError&) {
        // Wherever the undo stopped, the next open settles the files into a pair.
      }
    } else {
      files.RemoveUnfinished();
    }
    if (const auto* db = dynamic_cast<const DbError*>(&e)) throw *db;
    throw DbError(DbError::Kind::Other, e.what());
  }
}

}  // namespace dovecart
