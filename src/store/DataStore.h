#pragma once

#include <memory>
#include <string>

#include "crypto/Keys.h"
#include "store/Database.h"
#include "store/Schema.h"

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

// Writes a new database and key file below the folder (what mkdb does): fresh key material and
// password, the schema, the settings rows and the courier rows. An existing database is kept and
// DbError(Other) thrown unless `replace` is set. The files appear whole or not at all.
void MakeDataStore(const std::string& programFolder, const ApiCredentials& credentials,
                   bool replace);

}  // namespace dovecart
