#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "crypto/Keys.h"
#include "store/Database.h"
#include "store/Schema.h"

namespace dovecart {

// The file names below the program folder.
std::string DatabasePath(const std::string& programFolder);  // <folder>/TBData/TBDataPX.db
std::string KeyFilePath(const std::string& programFolder);   // <folder>/TBData/TBDataPX.key

// The data module's open: finish or drop a replacement of the files that a dying process left
// half-done (MakeDataStore), read the key file, derive the password, open the database and run
// the start-up checks. A missing or unreadable key file or database file throws
// DbError(FileMissing); a wrong key throws DbError(NotADatabase). The key material is kept
// for the account-password cipher.
// Reads the order lists' pages into the connection's page cache on a thread of its own while the
// program is still waiting to load its lists: SQLCipher deciphers each page on its first read,
// and that, not the rows, is most of a first load's cost. It walks each account's orders newest
// first, as the lists read them, and ends when every order has been read, when the cache is three
// quarters full (it never pushes out what it read itself), or when stopped (the program stops it
// when the lists start loading: two readers of the one connection would only take turns). The
// connection is serialised and the walk only reads: the program goes on using it meanwhile.
class CacheWarmUp {
 public:
  explicit CacheWarmUp(Database& db);
  ~CacheWarmUp();
  CacheWarmUp(const CacheWarmUp&) = delete;
  CacheWarmUp& operator=(const CacheWarmUp&) = delete;

  // Asks the walk to end after the row in hand and waits for it. Further calls do nothing.
  void Stop();
  // The walk has ended (done, full, stopped or failed).
  bool Finished() const { return finished_; }

 private:
  void Walk();
  bool WalkTable(const char* table, const char* nickColumn, std::int64_t budget);

  Database& db_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> finished_{false};
  std::thread thread_;
};

struct DataStore {
  KeyMaterial keys;
  std::unique_ptr<Database> db;
  // Set while the cache is being warmed; declared after the connection so that it stops first.
  std::unique_ptr<CacheWarmUp> warmUp;

  // Starts warming the cache (a running warm-up is kept).
  void StartWarmUp();
  // Stops the warm-up, if any, and waits for it.
  void StopWarmUp() { warmUp.reset(); }
};
DataStore OpenDataStore(const std::string& programFolder);

// Writes a new database and key file below the folder (what mkdb does): fresh key material and
// password, the schema, the settings rows and the courier rows. An existing database is kept and
// DbError(Other) thrown unless `replace` is set. The new pair replaces the old one whole or not at
// all, also when the process dies half-way: OpenDataStore (and the next MakeDataStore) finishes
// or drops a replacement it finds half-done, so the key always opens the database.
void MakeDataStore(const std::string& programFolder, const ApiCredentials& credentials,
                   bool replace);
// For kill tests: called after each step of MakeDataStore that leaves its files in another
// state, with the step's number from 1 on.
void SetMakeDataStoreStepHook(void (*hook)(int step));

}  // namespace dovecart
