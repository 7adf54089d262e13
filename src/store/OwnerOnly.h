#pragma once

#include <string>

namespace dovecart {

// Restricts a file to its owner (read and write) or a folder to its owner (read, write, enter),
// whatever the process's umask gave it. Where the platform has no such permission bits it does
// nothing. Gives false when the permissions could not be changed (a missing path included).
bool RestrictFileToOwner(const std::string& path);
bool RestrictFolderToOwner(const std::string& path);

// The database file and the journal files SQLite keeps beside it (-wal, -shm), those that exist.
void RestrictDatabaseFilesToOwner(const std::string& databasePath);

}  // namespace dovecart
