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

// The database file and the journal files SQLite keeps beside it.
void RemoveDatabaseFiles(const std::string& path) {
  RemoveQuietly(path);
  RemoveQuietly(path + "-wal");
  RemoveQuietly(path + "-shm");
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

void MakeDataStore(const std::string& programFolder, const ApiCredentials& credentials,
                   bool replace) {
  std::string dbPath = DatabasePath(programFolder);
  std::string keyPath = KeyFilePath(programFolder);
  if (QFileInfo::exists(Q(dbPath)) && !replace) {
    throw DbError(DbError::Kind::Other, "database file already exists: " + dbPath);
  }
  const QString folder = QFileInfo(Q(dbPath)).absolutePath();
  if (!QDir().mkpath(folder)) {
    throw DbError(DbError::Kind::Other, "cannot make the folder " + folder.toStdString());
  }
  RestrictFolderToOwner(folder.toStdString());
  // Both files are made under temporary names and renamed at the end, so that a failure never
  // leaves a database beside a key file that does not open it.
  std::string newDb = dbPath + ".new";
  std::string newKey = keyPath + ".new";
  RemoveDatabaseFiles(newDb);
  RemoveQuietly(newKey);
  try {
    std::string password = GenerateDbPassword();
    KeyMaterial keys = GenerateKeyMaterial(password);
    if (DbPassword(keys) != password) {
      throw DbError(DbError::Kind::Other, "the key material does not give back the password");
    }
    {
      auto db = Database::Create(newDb, password);
      FillNewDatabase(*db, credentials);
    }  // closing folds the journal into the file
    WriteKeyFile(newKey, keys);
    RestrictDatabaseFilesToOwner(newDb);
    // The new files replace the old ones by rename, so the names never stand empty. The old
    // key is kept aside until the database is in place, and put back when that rename fails,
    // so a failure leaves the old pair that opens. Journals of the old database would not fit
    // the new one and go first (its data is being replaced).
    const std::string oldKey = keyPath + ".old";
    RemoveQuietly(oldKey);
    const bool hadKey = QFileInfo::exists(Q(keyPath));
    if (hadKey && !QFile::copy(Q(keyPath), Q(oldKey))) {
      throw DbError(DbError::Kind::Other, "cannot keep the old key file aside: " + oldKey);
    }
    RemoveQuietly(dbPath + "-wal");
    RemoveQuietly(dbPath + "-shm");
    std::filesystem::rename(FsPath(newKey), FsPath(keyPath));
    std::error_code ec;
    std::filesystem::rename(FsPath(newDb), FsPath(dbPath), ec);
    if (ec) {
      if (hadKey) {
        std::filesystem::rename(FsPath(oldKey), FsPath(keyPath));
      } else {
        RemoveQuietly(keyPath);
      }
      throw DbError(DbError::Kind::Other,
                    "cannot put the new database in place: " + dbPath + " (" + ec.message() + ")");
    }
    RemoveQuietly(oldKey);
  } catch (const DbError&) {
    RemoveDatabaseFiles(newDb);
    RemoveQuietly(newKey);
    throw;
  } catch (const std::exception& e) {
    RemoveDatabaseFiles(newDb);
    RemoveQuietly(newKey);
    throw DbError(DbError::Kind::Other, e.what());
  }
}

}  // namespace dovecart
