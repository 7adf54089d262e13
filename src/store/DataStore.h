#pragma once

#include <memory>
#include <string>

#include "crypto/Keys.h"
#include "store/Database.h"

namespace dovecart {

// The file names below the program folder.
std::string DatabasePath(const std::string& programFolder);  // <folder>/TBData/TBDataPX.db
std::string KeyFilePath(const std::string& programFolder);   // <folder>/TBData/TBDataPX.key

// The data module's open: read the key file, derive the password, open the database and run
// the start-up checks. A missing or unreadable key file or database file throws
// DbError(FileMissing); a wrong key throws DbError(NotADatabase). The key material is kept
// for the account-password cipher.
struct DataStore {
  KeyMaterial keys;
  std::unique_ptr<Database> db;
};
DataStore OpenDataStore(const std::string& programFolder);

}  // namespace dovecart
