#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Config.h"
#include "CounterStore.h"
#include "Hub.h"
#include "RequestLog.h"
#include "support/HubLauncher.h"
#include "support/TestPaths.h"

namespace hub::test {

using dovecart::test::HubProcess;
using dovecart::test::HubProgram;
using dovecart::test::ProgramRun;
using dovecart::test::ReadFileBytes;
using dovecart::test::RunHubProgram;
using dovecart::test::TempDir;
using dovecart::test::WriteFileBytes;

// The open-platform gateway as the hub sees it: a loopback server that records every form post
// with the time it arrived, and answers as the test says (body and type, status, a stall before
// answering).
class TestGateway {
 public:
  struct Received {
    std::string path, body, contentType;
    std::chrono::steady_clock::time_point at;
  };

  TestGateway();
  ~TestGateway();

  std::string Address() const { return base_ + "/router/rest"; }
  std::vector<Received> Seen();

  void Answer(std::string body, std::string contentType = "text/xml;charset=UTF-8",
              int status = 200);
  // Answers each call by its form instead.
  struct Reply {
    std::string body;
    std::string contentType = "text/xml;charset=UTF-8";
    int status = 200;
    std::chrono::milliseconds stall{0};
  };
  void AnswerBy(std::function<Reply(const std::string& form)> reply);
  void StallFor(std::chrono::milliseconds stall) { stallMs_ = static_cast<int>(stall.count()); }

 private:
  // The library listens with a backlog of 5; bursts of clients need more.
  struct Server : httplib::Server {
    void RaiseBacklog() { ::listen(svr_sock_, 1024); }
  };
  Server server_;
  std::thread thread_;
  std::string base_;
  std::mutex mu_;
  std::vector<Received> seen_;
  std::string body_ =
      "<trades_sold_get_response><total_results>0</total_results></trades_sold_get_response>";
  std::string contentType_ = "text/xml;charset=UTF-8";
  int status_ = 200;
  std::function<Reply(const std::string&)> replyFor_;
  std::atomic<int> stallMs_{0};
  std::atomic<bool> stopping_{false};
};

// A loopback address nothing listens on.
std::string ClosedAddress();

// The hub's folder, with its configuration read as the hub reads it.
struct HubFolder : dovecart::test::HubFolder {
  HubConfig Config(const std::string& gateway, long long allowance,
                   const std::string& extra = "") const;
};

// A hub in this process, on a free loopback port, logging into a string.
class RunningHub {
 public:
  RunningHub(HubConfig config, std::function<std::string()> month = CurrentMonth);
  ~RunningHub();

  const std::string& base() const { return base_; }
  std::string Log();
  HubConfig& config() { return config_; }

 private:
  HubConfig config_;
  std::ostringstream logText_;
  std::unique_ptr<RequestLog> log_;
  std::unique_ptr<CounterStore> store_;
  std::unique_ptr<Hub> hub_;
  std::thread thread_;
  std::string base_;
};

// The port of a base address "http://127.0.0.1:8080".
int PortOf(const std::string& base);
// The resident memory of a process in KiB (VmRSS), or -1.
long ResidentKiB(int pid);
// The descriptors a process holds open.
int OpenDescriptors(int pid);

// Runs dovecart-hub to its end with a limit of open files of its own (soft, hard), as a service
// manager starts it.
ProgramRun RunHubWithFileLimit(long soft, long hard, const std::vector<std::string>& arguments);

// This process's soft limit of open files, lowered while the object lives: what a program it
// starts meanwhile inherits.
class LowerFileLimit {
 public:
  explicit LowerFileLimit(long soft);
  ~LowerFileLimit();

 private:
  long before_;
};

// A client on a bare socket, for what a library client would not send: from a chosen address
// (IPv4 or IPv6) to the server's, byte by byte, framing of its own.
class RawClient {
 public:
  RawClient(int port, const std::string& from = "127.0.0.1", const std::string& to = "");
  ~RawClient();
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;
  bool connected() const { return fd_ >= 0; }
  // False once the server closed or reset the connection.
  bool Send(std::string_view bytes);
  // What has arrived within `wait` (until the server closes, or the time is up).
  std::string Read(std::chrono::milliseconds wait);
  // Whether the server has closed the connection (read gives end of file or a reset).
  bool Closed(std::chrono::milliseconds wait);

 private:
  int fd_ = -1;
  std::string pending_;
};

// A network namespace of the test's own, with its loopback up and the given IPv6 addresses on
// it, for clients from many addresses of one network without touching the machine's own network
// set-up. Needs root and the ip command; ok() is false otherwise, and why() says why. Removed by
// its name at the end.
class NetworkNamespace {
 public:
  explicit NetworkNamespace(const std::vector<std::string>& v6Addresses);
  ~NetworkNamespace();
  bool ok() const { return why_.empty(); }
  const std::string& why() const { return why_; }
  // Runs `f` on a thread that entered the namespace: the sockets it makes, and the threads it
  // starts, live there.
  void Run(const std::function<void()>& f) const;

 private:
  std::string name_, why_;
};

// A gateway on a bare socket that answers each connection with `script` (given the socket,
// after the request's headers arrived); for answers no HTTP library would send.
class ScriptedGateway {
 public:
  using Script = std::function<void(int fd, const std::atomic<bool>& stopping)>;
  explicit ScriptedGateway(Script script);
  ~ScriptedGateway();
  std::string Address() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/router/rest";
  }
  int calls() const { return calls_; }

 private:
  Script script_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> calls_{0};
  std::thread thread_;
};
// A client post as Dovecart makes it: the lines joined by "&", sent as a form.
httplib::Result PostLines(const std::string& base, const std::vector<std::string>& lines);
// The signed lines of a call (sorted as the client sends them) followed by the hub's own two.
std::vector<std::string> ClientLines(const std::string& shopEncoded,
                                     const std::string& session = "6201a9c1e3f0",
                                     const std::string& sign = "0F3A5B8C9D1E2F3A4B5C6D7E8F901234");

}  // namespace hub::test
