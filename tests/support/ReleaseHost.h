#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace dovecart::test {

// A maker's web host of the test's own on 127.0.0.1, which can lie: it announces any version
// and any length, serves a release of any length made up as it is sent (never held whole), and
// can stop sending part-way while keeping the connection open. It serves on threads of its own,
// so a program in the same process or another one can be its client, and tells what it saw.
class ReleaseHost {
 public:
  struct Release {
    std::string version;           // the version page's body
    std::int64_t announced = 0;    // Content-Length of HEAD and GET of the download
    std::string head;              // the body's first bytes ...
    std::int64_t length = 0;       // ... and its whole length, the rest made up (Pattern)
    std::int64_t stallAfter = -1;  // stop sending after this many body bytes (-1: never)
    // Download i (counted from 0) stops after pauseAfter[i] body bytes (-1: never), connection
    // open, until Resume(i); then it goes on.
    std::vector<std::int64_t> pauseAfter;
    std::string signature;  // the .sig file
  };

  ReleaseHost();
  ~ReleaseHost();
  ReleaseHost(const ReleaseHost&) = delete;
  ReleaseHost& operator=(const ReleaseHost&) = delete;

  void Serve(Release release);
  // "http://127.0.0.1:PORT"
  std::string base() const;

  int downloads() const { return downloads_; }  // GETs of the program itself
  // Whether download i is held at its pause now; lets it go on.
  bool paused(int download) const;
  void Resume(int download);
  std::int64_t bodySent() const { return bodySent_; }  // bytes of it written to clients
  // Whether a stalled download's client has closed its connection.
  bool stalledClosed() const { return stalledClosed_; }

  // The made-up bytes of a release body: `head`, then a fixed pseudo-random sequence.
  static void Pattern(const std::string& head, std::int64_t offset, char* out, std::size_t size);
  // The SHA-256 (hex) of the whole made-up body, computed piece by piece.
  static std::string PatternSha256(const std::string& head, std::int64_t length);

 private:
  void Accept();
  void Handle(int fd);

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  mutable std::mutex mu_;
  std::condition_variable resumed_;
  std::vector<int> pausedNow_, resumedOnes_;
  Release release_;
  std::vector<std::thread> connections_;
  std::vector<int> sockets_;
  std::atomic<int> downloads_{0};
  std::atomic<std::int64_t> bodySent_{0};
  std::atomic<bool> stalledClosed_{false};
};

}  // namespace dovecart::test
