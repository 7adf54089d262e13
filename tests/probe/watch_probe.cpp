// Watches a folder for a file and opens it the moment it appears, as another local user would
// who wants to read what is written into it:
//   watch_probe FOLDER NAME [--as-nobody]
// With --as-nobody (the caller must be root) it first becomes the unprivileged user nobody.
// It prints "ready" once it watches, then one line and exits:
//   refused               the file appeared but could not be opened
//   opened MODE BYTES     it was opened while its permissions were MODE (octal), and BYTES bytes
//                         could be read from it once its writer was done
//   timeout               the file never appeared
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace {

constexpr uid_t kNobody = 65534;

bool BecomeNobody() {
  return setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0;
}

// Waits up to `ms` for the file to be named in an event of the watch.
bool WaitForName(int watch, const std::string& name, int ms) {
  alignas(inotify_event) char buffer[4096];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{watch, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    const ssize_t got = read(watch, buffer, sizeof buffer);
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if (event->len > 0 && name == event->name) return true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) return 2;
  if (argc == 4 && (std::strcmp(argv[3], "--as-nobody") != 0 || !BecomeNobody())) return 3;
  const std::string folder = argv[1], name = argv[2], path = folder + "/" + name;
  const int watch = inotify_init1(IN_CLOEXEC);
  if (watch < 0 || inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_MOVED_TO) < 0) return 4;
  std::printf("ready\n");
  std::fflush(stdout);
  if (!WaitForName(watch, name, 20000)) {
    std::printf("timeout\n");
    return 0;
  }
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    std::printf("refused\n");
    return 0;
  }
  struct stat st {};
  fstat(fd, &st);
  // The writer fills the file after making it; what it wrote is readable through this
  // descriptor whatever its permissions become meanwhile.
  char buffer[4096];
  ssize_t got = 0;
  for (int i = 0; i < 200 && got <= 0; ++i) {
    got = pread(fd, buffer, sizeof buffer, 0);
    if (got <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::printf("opened %o %zd\n", static_cast<unsigned>(st.st_mode & 07777), got < 0 ? 0 : got);
  return 0;
}
