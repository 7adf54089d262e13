#pragma once

#include <string>

#include "store/DataStore.h"

namespace dovecart {

// Where the program keeps TBData and the other files it writes (tips, error log).
struct DataLocation {
  std::string folder;      // the folder TBData is below, with its trailing separator
  std::string delivered;   // a folder whose TBData a missing one is made from; empty: none
  bool installed = false;  // the program folder is not the program's to write (a package)
};

// The folder an installed program's delivered database is below: share/dovecart beside the
// program's own folder (lib/dovecart) in the installed tree, wherever that tree is.
std::string InstalledShareFolder(const std::string& programFolder);

// The one decision where the data lives. A program folder the user can write keeps TBData beside
// the program (the build folder, a portable copy, Windows), unless it has none and an installed
// delivered database exists (a package run by root, who can write anywhere). Otherwise the data
// lives in the user's data folder, made from the delivered database (the installed one, else the
// one beside the program) with a key of its own for that user.
DataLocation ChooseDataLocation(const std::string& programFolder, bool programFolderWritable,
                                const std::string& userDataFolder);
// The same with this machine's facts: whether this user may write the program folder, and the
// application's data folder (QStandardPaths::AppDataLocation, e.g. ~/.local/share/Dovecart).
DataLocation ChooseDataLocation(const std::string& programFolder);

// Opens the location's data; a user's data folder without a database gets one first
// (MakeUserDataStore). Failures throw DbError, whose advice names the chosen folder.
DataStore OpenDataStore(const DataLocation& location);

// Makes <folder>/TBData from <deliveredFolder>/TBData: the delivered database's content under a
// new password with a key file of its own (every installation of a package carries the same
// delivered key), the folders owner-only and the files 0600. The delivered files are only read.
// The database appears whole or not at all; two programs starting at once make it once.
void MakeUserDataStore(const std::string& deliveredFolder, const std::string& folder);

}  // namespace dovecart
