/*
 * Runs a loopback HTTP server for tests: the constructor binds a free port and starts an acceptor
 * thread, which starts one handler thread per connection. Each handler reads one request and
 * copies the release set by Serve. It answers with the version page, the signature, or the program
 * body, which Pattern makes on the fly from the release head and a shared pseudo-random block. A
 * download can halt at a per-download offset until Resume, or stop sending and wait for the client
 * to hang up, while atomic counters record what was served. The destructor stops the acceptor
 * first, then shuts every open connection and joins the handlers.
 */
#include "support/ReleaseHost.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <stdexcept>

#include "updater/ReleaseSignature.h"

namespace dovecart::test {

namespace {

// Size of the repeating pseudo-random block and of the digest buffer: 1 MiB.
constexpr std::size_t kBlock = 1 << 20;

const std::string& Block() {
  // Built once on first use from a fixed seed, so every call and every process gets the same
  // bytes; the static initializer runs only once even with several threads.
  static const std::string block = [] {
    std::mt19937 random(20240521);
    std::string bytes(kBlock, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
  }();
  return block;
}

// Loops because send may write fewer bytes than asked. MSG_NOSIGNAL turns a closed peer into an
// error return instead of SIGPIPE. Returns false on an error or a zero-byte send.
bool SendAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

}  // namespace

void ReleaseHost::Pattern(const std::string& head, std::int64_t offset, char* out,
                          std::size_t size) {
  const std::string& block = Block();
  for (std::size_t i = 0; i < size;) {
    // Block bytes are taken at the absolute offset modulo kBlock, so the head hides the block's
    // first bytes rather than shifting the block. Example: a 10-byte head, offset 5 and size 8
    // copy head[5..10), then block[10..13).
    const auto at = static_cast<std::size_t>(offset) + i;
    if (at < head.size()) {
      const std::size_t n = std::min(size - i, head.size() - at);
      std::memcpy(out + i, head.data() + at, n);
      i += n;
    } else {
      const std::size_t inBlock = at % kBlock;
      const std::size_t n = std::min(size - i, kBlock - inBlock);
      std::memcpy(out + i, block.data() + inBlock, n);
      i += n;
    }
  }
}

std::string ReleaseHost::PatternSha256(const std::string& head, std::int64_t length) {
  Sha256 digest;
  std::string buffer(kBlock, '\0');
  // Feeds the same bytes Handle sends, one buffer at a time, so the hash matches a served body of
  // this length; a length of 0 hashes nothing.
  for (std::int64_t offset = 0; offset < length;) {
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(kBlock, length - offset));
    Pattern(head, offset, buffer.data(), n);
    digest.Add(buffer.data(), n);
    offset += static_cast<std::int64_t>(n);
  }
  return digest.FinishHex();
}

ReleaseHost::ReleaseHost() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port is left at zero so bind picks a free one; getsockname then reads it back into
  // address.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::listen(listener_, 16) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    throw std::runtime_error("the release host cannot listen");
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { Accept(); });
}

ReleaseHost::~ReleaseHost() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Set under mu_ so a handler between its wait predicate check and its sleep cannot miss the
    // wake-up.
    stopping_ = true;
  }
  resumed_.notify_all();
  ::shutdown(listener_, SHUT_RDWR);
  // Shutting the listener down wakes accept4, so the acceptor sees stopping_ and returns; joining
  // it first means no handler is added after the swap below.
  acceptor_.join();
  ::close(listener_);
  std::vector<std::thread> connections;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Shutdown wakes handlers blocked in recv, send or poll. They are joined outside the lock
    // because each one takes mu_ before it exits.
    for (int fd : sockets_) ::shutdown(fd, SHUT_RDWR);
    connections.swap(connections_);
  }
  for (auto& t : connections) t.join();
}

void ReleaseHost::Serve(Release release) {
  std::lock_guard<std::mutex> lock(mu_);
  release_ = std::move(release);
}

bool ReleaseHost::paused(int download) const {
  std::lock_guard<std::mutex> lock(mu_);
  return std::find(pausedNow_.begin(), pausedNow_.end(), download) != pausedNow_.end();
}

void ReleaseHost::Resume(int download) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    resumedOnes_.push_back(download);
  }
  resumed_.notify_all();
}

std::string ReleaseHost::base() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

void ReleaseHost::Accept() {
  while (!stopping_) {
    // A failed accept is retried; a failure after stopping_ ends the loop.
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (stopping_) return;
      continue;
    }
    std::lock_guard<std::mutex> lock(mu_);
    sockets_.push_back(fd);
    connections_.emplace_back([this, fd] { Handle(fd); });
  }
}

// One request per connection, answered with "Connection: close".
void ReleaseHost::Handle(int fd) {
  std::string request;
  char buffer[4096];
  // Reads until the header's blank line, 64 KiB, or the end of the stream; any request body is
  // never read.
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    request.append(buffer, static_cast<std::size_t>(got));
  }
  Release release;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Copied so a Serve call during a download does not change what this connection sends.
    release = release_;
  }
  const std::string method = request.substr(0, request.find(' '));
  const std::size_t pathAt = request.find(' ') + 1;
  const std::string path = request.substr(pathAt, request.find(' ', pathAt) - pathAt);
  auto answer = [&](int status, std::int64_t length, const std::string& body) {
    const std::string header =
        "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Not Found") +
        "\r\nContent-Type: application/octet-stream\r\nContent-Length: " + std::to_string(length) +
        "\r\nConnection: close\r\n\r\n";
    SendAll(fd, header.data(), header.size());
    // HEAD still gets the Content-Length of the body it leaves out.
    if (method != "HEAD") SendAll(fd, body.data(), body.size());
  };
  if (path == "/Dovecart/versioninfo.asp") {
    answer(200, static_cast<std::int64_t>(release.version.size()), release.version);
  } else if (path == "/Dovecart/Dovecart.exe.sig") {
    answer(200, static_cast<std::int64_t>(release.signature.size()), release.signature);
  } else if (path == "/Dovecart/Dovecart.exe" && method == "HEAD") {
    answer(200, release.announced, "");
  } else if (path == "/Dovecart/Dovecart.exe") {
    const int index = downloads_++;
    // Downloads are numbered in arrival order by the atomic counter; a download past the end of
    // the pauseAfter list never pauses.
    const std::int64_t pause =
        index < static_cast<int>(release.pauseAfter.size()) ? release.pauseAfter[index] : -1;
    // The header announces `announced` bytes whatever is really sent, so a client can be given a
    // length the body does not have.
    answer(200, release.announced, "");
    std::string chunk(256 * 1024, '\0');
    std::int64_t sent = 0;
    const std::int64_t end =
        release.stallAfter >= 0 ? std::min(release.stallAfter, release.length) : release.length;
    while (sent < end && !stopping_) {
      // A pause of -1 never matches, and a pause at or past end is never reached.
      if (sent == pause) {
        std::unique_lock<std::mutex> lock(mu_);
        pausedNow_.push_back(index);
        resumed_.wait(lock, [&] {
          return stopping_ ||
                 std::find(resumedOnes_.begin(), resumedOnes_.end(), index) != resumedOnes_.end();
        });
        pausedNow_.erase(std::find(pausedNow_.begin(), pausedNow_.end(), index));
        if (stopping_) break;
      }
      // Chunks stop exactly at the pause. With a pause of 300000 and 256 KiB chunks, 262144 bytes
      // go out, then 37856, then the wait.
      const std::int64_t upTo = pause > sent ? std::min(pause, end) : end;
      const auto n = static_cast<std::size_t>(
          std::min<std::int64_t>(static_cast<std::int64_t>(chunk.size()), upTo - sent));
      Pattern(release.head, sent, chunk.data(), n);
      if (!SendAll(fd, chunk.data(), n)) break;
      sent += static_cast<std::int64_t>(n);
      bodySent_ += static_cast<std::int64_t>(n);
    }
    if (release.stallAfter >= 0) {
      // Silent, connection open, until the client gives up.
      while (!stopping_) {
        pollfd p{fd, POLLIN, 0};
        // Polls in 50 ms steps so stopping_ is seen. Readable data is read and dropped; a recv
        // giving 0 or an error means the client closed.
        if (::poll(&p, 1, 50) > 0 && ::recv(fd, buffer, sizeof buffer, 0) <= 0) {
          stalledClosed_ = true;
          break;
        }
      }
    }
  } else {
    answer(404, 9, "not found");
  }
  ::shutdown(fd, SHUT_WR);
  // Closed under the lock, so the destructor never shuts a descriptor number already reused.
  std::lock_guard<std::mutex> lock(mu_);
  sockets_.erase(std::find(sockets_.begin(), sockets_.end(), fd));
  ::close(fd);
}

}  // namespace dovecart::test
