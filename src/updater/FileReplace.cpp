// The platform file of the updater: writing through to disk, the one-step rename, the folder's
// lock and the clean-up at a termination request.
#include "updater/FileReplace.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <random>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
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

constexpr std::size_t kReadPiece = 1 << 20;

#ifdef _WIN32

std::string LastError(const char* what) {
  return std::string(what) + " failed (error " + std::to_string(GetLastError()) + ")";
}

#else

std::string Errno(const char* what) {
  return std::string(what) + " failed: " + std::strerror(errno);
}

// The temporary file a termination request removes: set while a staged file is open. A signal
// handler may only look at plain memory, so the path sits in a fixed buffer that is filled
// before the flag says it is there.
char gStagedPath[4096];
volatile std::sig_atomic_t gStagedSet = 0;
const StagedFile* gStagedOwner = nullptr;

void RegisterStaged(const StagedFile* owner, const std::string& path) {
  gStagedSet = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  gStagedOwner = owner;
  if (path.size() >= sizeof gStagedPath) return;
  std::memcpy(gStagedPath, path.c_str(), path.size() + 1);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  gStagedSet = 1;
}

void UnregisterStaged(const StagedFile* owner) {
  if (gStagedOwner != owner) return;
  gStagedSet = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  gStagedOwner = nullptr;
}

extern "C" void RemoveStagedAndEnd(int signal) {
  if (gStagedSet) ::unlink(gStagedPath);
  // The handler was reset to the default on entry (SA_RESETHAND): once this returns, the request
  // raised again ends the process as it would have without us.
  ::raise(signal);
}

#endif

}  // namespace

StagedFile::StagedFile(std::string target, std::string temporaryPrefix)
    : target_(std::move(target)), prefix_(std::move(temporaryPrefix)) {}

StagedFile::~StagedFile() {
  Discard();
}

std::string StagedFile::Open() {
  Discard();
  error_.clear();
  written_ = 0;
  temporary_.clear();
#ifdef _WIN32
  std::random_device random;
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = prefix_;
    for (int i = 0; i < 6; ++i) path += kLetters[random() % (sizeof kLetters - 1)];
    // CREATE_NEW: never an existing file; a planted link counts as existing.
    HANDLE file = CreateFileW(PathOf(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                              nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS) continue;
      return error_ = LastError("create");
    }
    handle_ = file;
    temporary_ = path;
    break;
  }
  if (!handle_) return error_ = "create failed: no free temporary name";
#else
  struct stat old {};
  mode_ = ::stat(PathOf(target_).c_str(), &old) == 0 ? (old.st_mode & 07777) : 0755;
  // mkostemp makes the file exclusively (O_CREAT | O_EXCL: an existing name, a link included, is
  // never opened) and owner-only until Commit() gives it the old file's permissions.
  std::string path = prefix_ + "XXXXXX";
  fd_ = ::mkostemp(path.data(), O_CLOEXEC);
  if (fd_ < 0) return error_ = Errno("create");
  temporary_ = path;
  RegisterStaged(this, temporary_);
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

bool StagedFile::ReadBack(const std::function<bool(const char* data, std::size_t size)>& piece) {
  if (!open_ || !error_.empty()) return false;
  std::string buffer(kReadPiece, '\0');
#ifdef _WIN32
  HANDLE file = static_cast<HANDLE>(handle_);
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) return false;
  bool ok = true;
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
      ok = false;
      break;
    }
    if (got == 0) break;
    if (!piece(buffer.data(), got)) {
      ok = false;
      break;
    }
  }
  // Later writes go on at the end again.
  return SetFilePointerEx(file, start, nullptr, FILE_END) && ok;
#else
  for (off_t offset = 0;;) {
    const ssize_t got = ::pread(fd_, buffer.data(), buffer.size(), offset);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    if (!piece(buffer.data(), static_cast<std::size_t>(got))) return false;
    offset += got;
  }
#endif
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
#ifndef _WIN32
  UnregisterStaged(this);
#endif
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
#ifndef _WIN32
  UnregisterStaged(this);
#endif
}

int RemoveStagedLeftovers(const std::string& temporaryPrefix) {
  const std::filesystem::path prefix = PathOf(temporaryPrefix);
  const std::u8string name = prefix.filename().u8string();
  std::error_code error;
  std::filesystem::directory_iterator entries(
      prefix.parent_path().empty() ? std::filesystem::path(".") : prefix.parent_path(), error);
  int removed = 0;
  for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    const std::filesystem::directory_entry& entry = *entries;
    if (entry.path().filename().u8string().rfind(name, 0) != 0) continue;
    // A leftover is a file or a link to anything; a folder of that name is nobody's leftover.
    std::error_code kind;
    if (entry.is_directory(kind) && !entry.is_symlink(kind)) continue;
    std::error_code gone;
    if (std::filesystem::remove(entry.path(), gone)) ++removed;
  }
  return removed;
}

void RemoveStagedFileOnTermination() {
#ifndef _WIN32
  struct sigaction action {};
  action.sa_handler = RemoveStagedAndEnd;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
#endif
}

FolderLock::FolderLock(const std::string& lockPath) {
#ifdef _WIN32
  // No sharing: a second open fails while this handle lives.
  HANDLE file = CreateFileW(PathOf(lockPath).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    state_ = GetLastError() == ERROR_SHARING_VIOLATION ? State::Busy : State::Unavailable;
    return;
  }
  handle_ = file;
  state_ = State::Held;
#else
  fd_ = ::open(PathOf(lockPath).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd_ < 0) return;
  // flock belongs to this open file, not to the process: a second lock of the same file fails
  // within one process too.
  int result;
  do {
    result = ::flock(fd_, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result == 0) {
    state_ = State::Held;
    return;
  }
  state_ = errno == EWOULDBLOCK ? State::Busy : State::Unavailable;
  ::close(fd_);
  fd_ = -1;
#endif
}

FolderLock::~FolderLock() {
#ifdef _WIN32
  if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
#else
  // The lock file stays: removing it would let a late opener lock a file nobody else sees.
  if (fd_ >= 0) ::close(fd_);
#endif
}

std::string ReplaceFileAtomically(const std::string& target, const std::string& temporaryPrefix,
                                  std::string_view bytes) {
  StagedFile staged(target, temporaryPrefix);
  std::string error = staged.Open();
  if (error.empty() && !staged.Write(bytes.data(), bytes.size())) error = staged.Error();
  return error.empty() ? staged.Commit() : error;
}

}  // namespace dovecart
