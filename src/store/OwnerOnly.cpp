#include "store/OwnerOnly.h"

#include <QFile>
#include <QFileInfo>
#include <QString>

namespace dovecart {

bool RestrictFileToOwner(const std::string& path) {
  const QString p = QString::fromStdString(path);
  if (!QFileInfo::exists(p)) return false;
  return QFile::setPermissions(p, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

bool RestrictFolderToOwner(const std::string& path) {
  const QString p = QString::fromStdString(path);
  if (!QFileInfo(p).isDir()) return false;
  return QFile::setPermissions(
      p, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

void RestrictDatabaseFilesToOwner(const std::string& databasePath) {
  // SQLite gives a journal file it creates the permissions of its database file, so a database
  // file restricted before it is opened keeps its later journals restricted as well.
  for (const char* suffix : {"", "-wal", "-shm"}) RestrictFileToOwner(databasePath + suffix);
}

}  // namespace dovecart
