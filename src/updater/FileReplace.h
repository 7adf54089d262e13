#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace dovecart {

// A new file that takes the place of `target` in one step, written piece by piece: the pieces go
// to a temporary file of its own in the same folder, named `temporaryPrefix` followed by six
// random characters and made exclusively (never an existing file, never through a planted link),
// so that two writers in one folder never share one. Commit() flushes the pieces to disk, gives
// them the old file's permissions and renames the temporary file over the target, so that at
// every moment `target` is either the whole old file or the whole new one. Until Commit()
// succeeds the target is untouched; a staged file that is not committed (an error, a cancelled
// download, the object's end) removes its temporary file.
class StagedFile {
 public:
  StagedFile(std::string target, std::string temporaryPrefix);
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // Creates a new temporary file. Empty on success, else what failed.
  std::string Open();
  // Appends bytes; false after the first failure (Error() tells it).
  bool Write(const char* data, std::size_t size);
  // Reads the temporary file back from its start, as it is on disk, through its own descriptor,
  // handing each piece to `piece` (which may say stop by giving false). False when it cannot be
  // read or was stopped. What is checked before Commit() is then what Commit() puts in place,
  // not what was meant to be written.
  bool ReadBack(const std::function<bool(const char* data, std::size_t size)>& piece);
  std::int64_t Written() const { return written_; }
  const std::string& Error() const { return error_; }
  // The temporary file's path once Open() succeeded.
  const std::string& TemporaryPath() const { return temporary_; }
  // Puts the written bytes in place; empty on success, else what failed (target untouched).
  std::string Commit();
  // Drops what was written: the temporary file is removed.
  void Discard();

 private:
  std::string target_, prefix_, temporary_;
  std::string error_;
  std::int64_t written_ = 0;
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
  unsigned mode_ = 0755;
#endif
  bool open_ = false;
};

// Removes the temporary files that earlier writers with this prefix left behind (a process
// killed outright leaves its own); a link is removed, never what it names. Only for the holder
// of the folder's lock, when no other writer can be at work. Gives how many were removed.
int RemoveStagedLeftovers(const std::string& temporaryPrefix);

// After this call a termination request (TERM, INT, HUP) first removes the temporary file of
// the StagedFile being written, then ends the process as the request would have. For programs
// whose staged files must not outlive them; does nothing where the platform has no such signals.
void RemoveStagedFileOnTermination();

// An exclusive lock on a file (made when missing, never through a link), held from construction
// until the object's end or the process's: one writer of a folder at a time. The operating system
// drops the lock of a process that ends in any way, so a killed holder leaves no stale lock.
class FolderLock {
 public:
  enum class State {
    Held,        // this object holds it
    Busy,        // another holder has it
    Unavailable  // the lock file cannot be made or opened (a read-only folder)
  };
  explicit FolderLock(const std::string& lockPath);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  State state() const { return state_; }

 private:
  State state_ = State::Unavailable;
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
};

// The whole of `bytes` put in place of `target` the same way; empty on success.
std::string ReplaceFileAtomically(const std::string& target, const std::string& temporaryPrefix,
                                  std::string_view bytes);

}  // namespace dovecart
