/*
 * Decides whether the data folder sits beside the program or in the user's application data
 * folder, and on first use builds the user's database from a delivered copy. ChooseDataLocation
 * only inspects the file system. OpenDataStore(location) makes the missing copy, then opens the
 * folder the usual way. MakeUserDataStore works under a lock file: it copies the delivered
 * database to a ".new" name, rekeys it under a fresh password, and checks that it opens with that
 * password alone. It then renames the new key and the new database into place. Every failure
 * becomes a DbError whose advice names the folder.
 */
#include "store/DataLocation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>
#include <filesystem>

#include "crypto/Keys.h"
#include "store/OwnerOnly.h"

#ifndef DOVECART_INSTALLED_SHARE_FROM_PROGRAM
// The path is relative to the program folder. For example, "/usr/lib/dovecart/" yields
// "/usr/share/dovecart/" once cleaned.
#define DOVECART_INSTALLED_SHARE_FROM_PROGRAM "../../share/dovecart"
#endif

namespace dovecart {

namespace {

QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

std::string WithSeparator(const QString& folder) {
  const QString clean = QDir::cleanPath(folder);
  // cleanPath drops a trailing slash except on the root, so "/opt/app//" becomes "/opt/app/" while
  // "/" stays "/".
  return (clean.endsWith('/') ? clean : clean + '/').toStdString();
}

bool HasDatabase(const std::string& folder) {
  // An empty folder counts as having no database. A directory named like the database file does
  // not count either.
  return !folder.empty() && QFileInfo(Q(DatabasePath(folder))).isFile();
}

std::filesystem::path FsPath(const std::string& utf8) {
  // Passing the bytes as char8_t makes std::filesystem read them as UTF-8 rather than in the
  // narrow native encoding.
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

void RemoveQuietly(const std::string& path) {
  // Failure is ignored because the file is often simply absent.
  QFile::remove(Q(path));
}

std::string MakeFailedAdvice(const std::string& folder) {
  return "无法建立本程序的数据文件夹:\n" + QDir::cleanPath(Q(folder) + "/TBData").toStdString() +
         "\n\n请确认该文件夹可以写入、磁盘有剩余空间,然后重新运行本程序。";
}

std::string DeliveredDamagedAdvice(const std::string& deliveredFolder, const std::string& folder) {
  return "随本程序安装的数据库无法读取或已损坏:\n" +
         QDir::cleanPath(Q(deliveredFolder) + "/TBData").toStdString() +
         "\n\n本程序的数据文件夹\n" + QDir::cleanPath(Q(folder) + "/TBData").toStdString() +
         "\n要从它建立。请重新安装本程序,然后重新运行。";
}

}  // namespace

std::string InstalledShareFolder(const std::string& programFolder) {
  return WithSeparator(Q(programFolder) + "/" + DOVECART_INSTALLED_SHARE_FROM_PROGRAM);
}

DataLocation ChooseDataLocation(const std::string& programFolder, bool programFolderWritable,
                                const std::string& userDataFolder) {
  const std::string program = WithSeparator(Q(programFolder));
  const bool beside = HasDatabase(program);
  const std::string share = InstalledShareFolder(program);
  const bool installedData = HasDatabase(share);
  // For example, a writable folder with no database beside it, while share holds one, moves on to
  // the user folder. An empty user folder always keeps the program folder.
  if ((programFolderWritable && (beside || !installedData)) || userDataFolder.empty()) {
    return {program, {}, false};
  }
  // The source is the share copy if present, else the one beside the program, else empty, in which
  // case OpenDataStore makes nothing.
  return {WithSeparator(Q(userDataFolder)), installedData ? share : beside ? program : "", true};
}

DataLocation ChooseDataLocation(const std::string& programFolder) {
  return ChooseDataLocation(
      programFolder, QFileInfo(Q(programFolder)).isWritable(),
      QStandardPaths::writableLocation(QStandardPaths::AppDataLocation).toStdString());
}

DataStore OpenDataStore(const DataLocation& location) {
  // Nothing is made when there is no delivered folder or when the database already exists.
  if (!location.delivered.empty() && !HasDatabase(location.folder)) {
    MakeUserDataStore(location.delivered, location.folder);
  }
  return OpenDataStore(location.folder);
}

void MakeUserDataStore(const std::string& deliveredFolder, const std::string& folder) {
  const std::string dbPath = DatabasePath(folder);
  const std::string keyPath = KeyFilePath(folder);
  const QString dataFolder = QFileInfo(Q(dbPath)).absolutePath();
  // This is noted before mkpath, so only a parent created by this call gets restricted.
  const bool madeParent = !QFileInfo::exists(Q(folder));
  if (!QDir().mkpath(dataFolder)) {
    throw DbError(DbError::Kind::Other, "cannot make the folder " + dataFolder.toStdString(),
                  MakeFailedAdvice(folder));
  }
  // The application's own data folder holds the browser's profile (cookies of signed-in
  // accounts) besides: only its user reads it.
  if (madeParent) RestrictFolderToOwner(folder);
  RestrictFolderToOwner(dataFolder.toStdString());

  // A second program starting at the same moment waits here and then finds the database.
  QLockFile lock(dataFolder + "/.making");
  lock.setStaleLockTime(0);
  // lock() waits for another holder, so false means the lock could not be taken at all.
  if (!lock.lock()) {
    throw DbError(DbError::Kind::Other, "cannot lock " + dataFolder.toStdString(),
                  MakeFailedAdvice(folder));
  }
  // This is checked again under the lock, because a process that held it may have made the
  // database already.
  if (HasDatabase(folder)) return;

  KeyMaterial delivered;
  try {
    // The delivered key is read before anything is written, so a failure here is blamed on the
    // installation.
    delivered = ReadKeyFile(KeyFilePath(deliveredFolder));
  } catch (const std::exception& e) {
    throw DbError(DbError::Kind::Other, e.what(), DeliveredDamagedAdvice(deliveredFolder, folder));
  }
  const std::string newDb = dbPath + ".new";
  const std::string newKey = keyPath + ".new";
  auto clean = [&] {
    // This also removes SQLite's side files and leftovers from an earlier stopped attempt.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) RemoveQuietly(newDb + suffix);
    RemoveQuietly(newKey);
  };
  clean();
  if (!QFile::copy(Q(DatabasePath(deliveredFolder)), Q(newDb))) {
    clean();
    // If the delivered file exists, the copy failed on the target side. Otherwise the delivered
    // install is at fault.
    throw DbError(DbError::Kind::Other, "cannot copy the delivered database to " + newDb,
                  QFileInfo::exists(Q(DatabasePath(deliveredFolder)))
                      ? MakeFailedAdvice(folder)
                      : DeliveredDamagedAdvice(deliveredFolder, folder));
  }
  RestrictFileToOwner(newDb);
  try {
    const std::string password = GenerateDbPassword();
    {
      std::unique_ptr<Database> db;
      try {
        // A failure here already carries delivered-damaged advice, which the handler below keeps.
        db = Database::Open(newDb, DbPassword(delivered));
      } catch (const DbError& e) {
        throw DbError(e.kind(), e.what(), DeliveredDamagedAdvice(deliveredFolder, folder));
      }
      // Every page is enciphered anew, written straight into the file.
      DirectWrites direct(*db);
      // The enclosing scope closes the database before the check below reopens it.
      db->Rekey(password);
    }
    // The copy must open with the new password alone before it takes the database's name.
    Database::Open(newDb, password)->Query("select count(*) from _parameter");
    RestrictDatabaseFilesToOwner(newDb);
    // The key material is derived from the new password and stays under the ".new" name until the
    // rename.
    WriteKeyFile(newKey, GenerateKeyMaterial(password));
    // The key first: a stop between the renames leaves a key without a database, which the next
    // start simply makes again; never a database without its key.
    std::filesystem::rename(FsPath(newKey), FsPath(keyPath));
    std::filesystem::rename(FsPath(newDb), FsPath(dbPath));
  } catch (const DbError& e) {
    clean();
    // Errors that already carry advice pass through unchanged.
    if (!e.advice().empty()) throw;
    throw DbError(e.kind(), e.what(), MakeFailedAdvice(folder));
  } catch (const std::exception& e) {
    clean();
    // This catches filesystem_error from the renames, among others.
    throw DbError(DbError::Kind::Other, e.what(), MakeFailedAdvice(folder));
  }
}

}  // namespace dovecart
