// The platform file of the updater: writing through to disk and the one-step rename.
#include "updater/FileReplace.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace dovecart {

namespace {

std::filesystem::path PathOf(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

void RemoveQuietly(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove(PathOf(path), ignored);
}

#ifdef _WIN32

std::string LastError(const char* what) {
  return std::string(what) + " failed (error " + std::to_string(GetLastError()) + ")";
}

#else

std::string Errno(const char* what) {
  return std::string(what) + " failed: " + std::strerror(errno);
}

#endif

}  // namespace

StagedFile::StagedFile(std::string target, std::string temporary)
    : target_(std::move(target)), temporary_(std::move(temporary)) {}

StagedFile::~StagedFile() {
  Discard();
}

std::string StagedFile::Open() {
  Discard();
  error_.clear();
  written_ = 0;
  const auto path = PathOf(temporary_);
#ifdef _WIN32
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return error_ = LastError("create");
  handle_ = file;
#else
  struct stat old {};
  mode_ = ::stat(PathOf(target_).c_str(), &old) == 0 ? (old.st_mode & 07777) : 0755;
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd_ < 0) return error_ = Errno("create");
#endif
  open_ = true;
  return {};
}

bool StagedFile::Write(const char* data, std::size_t size) {
  if (!open_ || !error_.empty()) {
    if (error_.empty()) error_ = "the temporary file is not open";
    return false;
  }
  std::size_t done = 0;
  while (done < size) {
#ifdef _WIN32
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size - done, 1 << 20));
    DWORD written = 0;
    if (!WriteFile(static_cast<HANDLE>(handle_), data + done, chunk, &written, nullptr) ||
        written == 0) {
      error_ = LastError("write");
      return false;
    }
#else
    ssize_t written = ::write(fd_, data + done, size - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      error_ = Errno("write");
      return false;
    }
#endif
    done += static_cast<std::size_t>(written);
  }
  written_ += static_cast<std::int64_t>(size);
  return true;
}

std::string StagedFile::Commit() {
  if (!open_ || !error_.empty()) {
    std::string error = error_.empty() ? "the temporary file is not open" : error_;
    Discard();
    return error;
  }
  const auto from = PathOf(temporary_);
  const auto to = PathOf(target_);
  std::string error;
#ifdef _WIN32
  HANDLE file = static_cast<HANDLE>(handle_);
  if (!FlushFileBuffers(file)) error = LastError("flush");
  CloseHandle(file);
  handle_ = nullptr;
  open_ = false;
  if (error.empty() &&
      !MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    error = LastError("rename");
#else
  // The new file keeps the old one's permissions (given now, not at creation, so the umask does
  // not narrow them and the half-written file is never executable by others).
  if (::fchmod(fd_, static_cast<mode_t>(mode_)) != 0 || ::fsync(fd_) != 0) error = Errno("flush");
  if (::close(fd_) != 0 && error.empty()) error = Errno("close");
  fd_ = -1;
  open_ = false;
  if (error.empty() && ::rename(from.c_str(), to.c_str()) != 0) error = Errno("rename");
  if (error.empty()) {
    // The new directory entry itself is made durable too.
    int dir = ::open(to.parent_path().empty() ? "." : to.parent_path().c_str(),
                     O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
  }
#endif
  if (!error.empty()) RemoveQuietly(temporary_);
  return error;
}

void StagedFile::Discard() {
  if (!open_) return;
#ifdef _WIN32
  CloseHandle(static_cast<HANDLE>(handle_));
  handle_ = nullptr;
#else
  ::close(fd_);
  fd_ = -1;
#endif
  open_ = false;
  RemoveQuietly(temporary_);
}

std::string ReplaceFileAtomically(const std::string& target, const std::string& temporary,
                                  std::string_view bytes) {
  StagedFile staged(target, temporary);
  std::string error = staged.Open();
  if (error.empty() && !staged.Write(bytes.data(), bytes.size())) error = staged.Error();
  return error.empty() ? staged.Commit() : error;
}

}  // namespace dovecart
