// The platform file of the updater: writing through to disk and the one-step rename.
#include "updater/FileReplace.h"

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

#ifdef _WIN32

std::string LastError(const char* what) {
  return std::string(what) + " failed (error " + std::to_string(GetLastError()) + ")";
}

std::string WriteThrough(const std::filesystem::path& path, std::string_view bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return LastError("create");
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 20));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr) || written == 0) {
      std::string error = LastError("write");
      CloseHandle(file);
      return error;
    }
    done += written;
  }
  std::string error = FlushFileBuffers(file) ? std::string() : LastError("flush");
  CloseHandle(file);
  return error;
}

std::string RenameOver(const std::filesystem::path& from, const std::filesystem::path& to) {
  return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
             ? std::string()
             : LastError("rename");
}

#else

std::string Errno(const char* what) {
  return std::string(what) + " failed: " + std::strerror(errno);
}

std::string WriteThrough(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return Errno("create");
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      std::string error = Errno("write");
      ::close(fd);
      return error;
    }
    done += static_cast<std::size_t>(written);
  }
  // The mode given to open() is narrowed by the umask; the new file keeps the old one's.
  if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) {
    std::string error = Errno("flush");
    ::close(fd);
    return error;
  }
  return ::close(fd) == 0 ? std::string() : Errno("close");
}

std::string RenameOver(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return Errno("rename");
  // The new directory entry itself is made durable too.
  int dir = ::open(to.parent_path().empty() ? "." : to.parent_path().c_str(),
                   O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

#endif

}  // namespace

std::string ReplaceFileAtomically(const std::string& target, const std::string& temporary,
                                  std::string_view bytes) {
  const auto to = PathOf(target);
  const auto from = PathOf(temporary);
#ifdef _WIN32
  std::string error = WriteThrough(from, bytes);
#else
  struct stat old {};
  const mode_t mode = ::stat(to.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0755;
  std::string error = WriteThrough(from, bytes, mode);
#endif
  if (error.empty()) error = RenameOver(from, to);
  if (!error.empty()) {
    std::error_code ignored;
    std::filesystem::remove(from, ignored);
  }
  return error;
}

}  // namespace dovecart
