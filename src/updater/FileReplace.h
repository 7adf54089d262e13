#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dovecart {

// A new file that takes the place of `target` in one step, written piece by piece: the pieces go
// to `temporary` (in the same folder) as they come, and Commit() flushes them to disk, gives them
// the old file's permissions and renames the temporary file over the target, so that at every
// moment `target` is either the whole old file or the whole new one. Until Commit() succeeds the
// target is untouched; a staged file that is not committed (an error, a cancelled download, the
// object's end) removes its temporary file.
class StagedFile {
 public:
  StagedFile(std::string target, std::string temporary);
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // Creates the temporary file (replacing an earlier one). Empty on success, else what failed.
  std::string Open();
  // Appends bytes; false after the first failure (Error() tells it).
  bool Write(const char* data, std::size_t size);
  std::int64_t Written() const { return written_; }
  const std::string& Error() const { return error_; }
  const std::string& TemporaryPath() const { return temporary_; }
  // Puts the written bytes in place; empty on success, else what failed (target untouched).
  std::string Commit();
  // Drops what was written: the temporary file is removed.
  void Discard();

 private:
  std::string target_, temporary_;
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

// The whole of `bytes` put in place of `target` the same way; empty on success.
std::string ReplaceFileAtomically(const std::string& target, const std::string& temporary,
                                  std::string_view bytes);

}  // namespace dovecart
