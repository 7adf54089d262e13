/*
 * Test helpers that stand in for the hub's surroundings: a loopback HTTP gateway that records each
 * form post and answers as the test sets it, a bare-socket gateway driven by a script, a hub
 * served in this process that logs into a string, and a raw socket client. Other helpers read
 * /proc, run the hub program under a file limit, and run code inside a network namespace of its
 * own. Each server binds in its constructor before its serving thread starts, so its address is
 * known when construction returns. Each destructor raises a stop flag before joining, so stalls
 * and accept loops end early. In TestGateway, mu_ guards the record of posts and the reply
 * settings.
 */
#include "HubSupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

namespace hub::test {

namespace fs = std::filesystem;

// Both Answer and AnswerBy can be called while the server runs, because the handler reads the
// reply settings under mu_ on each request.
TestGateway::TestGateway() {
  server_.Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
    {
      // The arrival time is taken before the lock, so waiting on the lock does not delay the
      // recorded time.
      const auto at = std::chrono::steady_clock::now();
      std::lock_guard<std::mutex> lock(mu_);
      seen_.push_back({req.path, req.body, req.get_header_value("Content-Type"), at});
    }
    Reply reply;
    {
      std::lock_guard<std::mutex> lock(mu_);
      // A reply function set by AnswerBy overrides Answer. It runs while mu_ is held, so it must
      // not call Seen, Answer or AnswerBy, or it deadlocks. Example: Answer("x") then
      // StallFor(200ms) gives Reply{"x", the default type, 200, 200 ms}.
      reply = replyFor_ ? replyFor_(req.body)
                        : Reply{body_, contentType_, status_, std::chrono::milliseconds(stallMs_)};
    }
    // A stall that ends early when the test is over, so tear-down does not wait for it.
    const auto until = std::chrono::steady_clock::now() + reply.stall;
    // Sleeping in 10 ms steps means a stalling handler notices stopping_ within about 10 ms.
    while (!stopping_ && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    res.status = reply.status;
    res.set_content(reply.body, reply.contentType.c_str());
  });
  // Up to 64 handlers can stall at once. Without this, concurrent clients would queue behind the
  // library's default pool.
  server_.new_task_queue = [] { return new httplib::ThreadPool(64); };
  // The system picks the port, and the call returns it.
  const int port = server_.bind_to_any_port("127.0.0.1");
  // This must come after the bind has made the listening socket, and before the thread starts
  // accepting.
  server_.RaiseBacklog();
  base_ = "http://127.0.0.1:" + std::to_string(port);
  thread_ = std::thread([this] { server_.listen_after_bind(); });
}

TestGateway::~TestGateway() {
  // The flag is set before stop, so handlers stalling in their wait loop return and join does not
  // wait for their full stall.
  stopping_ = true;
  server_.stop();
  thread_.join();
}

std::vector<TestGateway::Received> TestGateway::Seen() {
  std::lock_guard<std::mutex> lock(mu_);
  // Returns a copy, so callers can look at it while handlers keep appending.
  return seen_;
}

void TestGateway::AnswerBy(std::function<Reply(const std::string& form)> reply) {
  std::lock_guard<std::mutex> lock(mu_);
  // Once set, the function stays in use; a later Answer changes only the fallback values.
  replyFor_ = std::move(reply);
}

void TestGateway::Answer(std::string body, std::string contentType, int status) {
  std::lock_guard<std::mutex> lock(mu_);
  body_ = std::move(body);
  contentType_ = std::move(contentType);
  status_ = status;
}

std::string ClosedAddress() {
  // A port the system just handed out and that is closed again.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), size);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  const int port = ntohs(address.sin_port);
  close(fd);
  return "http://127.0.0.1:" + std::to_string(port) + "/router/rest";
}

HubConfig HubFolder::Config(const std::string& gateway, long long allowance,
                            const std::string& extra) const {
  // Writes the configuration file and reads it back through ReadConfig, so the test sees exactly
  // what the hub would. Only the first error is reported.
  const ConfigResult read = ReadConfig(WriteConfig(gateway, allowance, extra));
  if (!read.ok()) throw std::runtime_error(read.errors.front());
  return read.config;
}

RunningHub::RunningHub(HubConfig config, std::function<std::string()> month)
    : config_(std::move(config)) {
  // The log and the counter store are made before the hub, which is given references to them.
  // Member order means the hub is destroyed before both.
  log_ = std::make_unique<RequestLog>(logText_);
  store_ = OpenCounterStore(config_);
  hub_ = std::make_unique<Hub>(config_, *store_, *log_, std::move(month));
  // Binding before the serving thread starts means base_ is known when the constructor returns.
  // Connections made before Serve runs wait in the backlog.
  hub_->Bind();
  base_ = hub_->BaseUrl();
  thread_ = std::thread([this] { hub_->Serve(); });
}

RunningHub::~RunningHub() {
  // Stop makes Serve return, so join does not block.
  hub_->Stop();
  thread_.join();
}

std::string RunningHub::Log() {
  // The log writes under its own lock; reading after the answers arrived sees their lines.
  return logText_.str();
}

int PortOf(const std::string& base) {
  return std::stoi(base.substr(base.rfind(':') + 1));
}

long ResidentKiB(int pid) {
  // The line reads like "VmRSS:   1234 kB". Dropping the 6-character prefix leaves "   1234 kB",
  // and std::stol skips the spaces and stops at " kB", giving 1234. The result is -1 when the file
  // or line is absent.
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

int OpenDescriptors(int pid) {
  std::error_code ec;
  int n = 0;
  // Errors end the count early; an unreadable directory gives 0. For this process's own pid, the
  // count includes the descriptor the iteration itself holds.
  for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
       !ec && it != fs::directory_iterator(); it.increment(ec))
    ++n;
  return n;
}

ProgramRun RunHubWithFileLimit(long soft, long hard, const std::vector<std::string>& arguments) {
  TempDir dir;
  const fs::path output = dir.path() / "output.txt";
  // Everything the child needs is made before it is forked: it only sets its limit and runs.
  std::string program = HubProgram();
  // A non-const copy is needed because execv takes char*, which data() of a const string does not
  // give.
  std::vector<std::string> copy = arguments;
  std::vector<char*> argv{program.data()};
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  const rlimit limit{static_cast<rlim_t>(soft), static_cast<rlim_t>(hard)};
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Exit code 126 means the output file could not be opened, or the limit was refused (for
    // example, soft above hard). Code 127 means execv failed.
    if (fd < 0 || setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(126);
    dup2(fd, 1);
    dup2(fd, 2);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  ProgramRun run;
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal reports -1.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // Read only after waitpid, so the file holds all the output; the temporary folder goes when the
  // function returns.
  run.output = ReadFileBytes(output);
  return run;
}

LowerFileLimit::LowerFileLimit(long soft) {
  rlimit limit{};
  // Only the soft limit changes; the hard limit is written back as it was. A soft value above the
  // hard one makes setrlimit fail and leaves the limit unchanged.
  getrlimit(RLIMIT_NOFILE, &limit);
  before_ = static_cast<long>(limit.rlim_cur);
  limit.rlim_cur = static_cast<rlim_t>(soft);
  setrlimit(RLIMIT_NOFILE, &limit);
}

LowerFileLimit::~LowerFileLimit() {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  // Restores the soft limit saved in the constructor, which is still at or below the unchanged
  // hard limit.
  limit.rlim_cur = static_cast<rlim_t>(before_);
  setrlimit(RLIMIT_NOFILE, &limit);
}

RawClient::RawClient(int port, const std::string& from, const std::string& to) {
  // A colon in `from` selects IPv6, and an empty `to` means that family's loopback. Binding to
  // `from` with port 0 fixes the source address, so `from` must be an address this host (or its
  // namespace) holds.
  const bool v6 = from.find(':') != std::string::npos;
  sockaddr_storage local{}, remote{};
  socklen_t size = 0;
  if (v6) {
    auto& l = reinterpret_cast<sockaddr_in6&>(local);
    auto& r = reinterpret_cast<sockaddr_in6&>(remote);
    l.sin6_family = r.sin6_family = AF_INET6;
    inet_pton(AF_INET6, from.c_str(), &l.sin6_addr);
    inet_pton(AF_INET6, to.empty() ? "::1" : to.c_str(), &r.sin6_addr);
    r.sin6_port = htons(static_cast<std::uint16_t>(port));
    size = sizeof(sockaddr_in6);
  } else {
    auto& l = reinterpret_cast<sockaddr_in&>(local);
    auto& r = reinterpret_cast<sockaddr_in&>(remote);
    l.sin_family = r.sin_family = AF_INET;
    inet_pton(AF_INET, from.c_str(), &l.sin_addr);
    inet_pton(AF_INET, to.empty() ? "127.0.0.1" : to.c_str(), &r.sin_addr);
    r.sin_port = htons(static_cast<std::uint16_t>(port));
    size = sizeof(sockaddr_in);
  }
  fd_ = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
  // On a failed bind or connect, fd_ becomes -1, so connected() reports false.
  if (bind(fd_, reinterpret_cast<sockaddr*>(&local), size) != 0 ||
      connect(fd_, reinterpret_cast<sockaddr*>(&remote), size) != 0) {
    close(fd_);
    fd_ = -1;
  }
}

RawClient::~RawClient() {
  if (fd_ >= 0) close(fd_);
}

bool RawClient::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    // send may take fewer bytes than offered, so the rest is sent again. MSG_NOSIGNAL turns a
    // write to a closed connection into an error return instead of SIGPIPE.
    const ssize_t n = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Polls with the time still left until the deadline, and appends each piece that arrives. It stops
// at the deadline, at a poll with nothing new, or at end of file or error, returning all bytes
// gathered so far.
std::string RawClient::Read(std::chrono::milliseconds wait) {
  const auto until = std::chrono::steady_clock::now() + wait;
  std::string got;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[16384];
    const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

bool RawClient::Closed(std::chrono::milliseconds wait) {
  const auto until = std::chrono::steady_clock::now() + wait;
  while (std::chrono::steady_clock::now() < until) {
    pollfd p{fd_, POLLIN, 0};
    // Polls in 20 ms slices, reading and discarding any data that arrives. Only end of file or an
    // error counts as closed; a connection still open at the deadline gives false.
    if (poll(&p, 1, 20) > 0) {
      char buffer[16384];
      const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return true;
    }
  }
  return false;
}

NetworkNamespace::NetworkNamespace(const std::vector<std::string>& v6Addresses) {
  static std::atomic<int> made{0};
  if (geteuid() != 0) {
    why_ = "a network namespace of the test's own needs root";
    return;
  }
  // The pid keeps names apart between test programs running at once, and the counter keeps them
  // apart within one.
  const std::string name =
      "dovecart-hub-" + std::to_string(getpid()) + "-" + std::to_string(++made);
  if (std::system(("ip netns add " + name + " >/dev/null 2>&1").c_str()) != 0) {
    why_ = "ip netns add does not work here (no ip command, or no namespaces)";
    return;
  }
  // The name is kept as soon as the namespace exists, so the destructor removes it even when
  // adding addresses fails below.
  name_ = name;
  std::string batch = "link set lo up\n";
  // One batch file lets a single ip call add every address. "nodad" makes each /128 address usable
  // at once, without waiting for duplicate address detection.
  for (const std::string& a : v6Addresses) batch += "addr add " + a + "/128 dev lo nodad\n";
  const fs::path file = fs::temp_directory_path() / (name + ".batch");
  std::ofstream(file) << batch;
  const int made_up =
      std::system(("ip -n " + name + " -batch " + file.string() + " >/dev/null 2>&1").c_str());
  fs::remove(file);
  if (made_up != 0) why_ = "no IPv6 addresses in the namespace (IPv6 switched off?)";
}

NetworkNamespace::~NetworkNamespace() {
  if (!name_.empty()) std::system(("ip netns delete " + name_ + " >/dev/null 2>&1").c_str());
}

// setns changes only the calling thread's network namespace. Doing it on a fresh thread leaves the
// test's threads where they were. Joining keeps `f`, captured by reference, alive for the call.
void NetworkNamespace::Run(const std::function<void()>& f) const {
  std::thread inside([&] {
    const int fd = open(("/var/run/netns/" + name_).c_str(), O_RDONLY | O_CLOEXEC);
    // On failure, the test gets a non-fatal failure and `f` is not run.
    if (fd < 0 || setns(fd, CLONE_NEWNET) != 0) {
      ADD_FAILURE() << "cannot enter the network namespace " << name_;
      if (fd >= 0) close(fd);
      return;
    }
    close(fd);
    f();
  });
  inside.join();
}

// The accept loop serves one connection at a time on its own thread. A long script holds back
// later connections, which wait in the listen backlog of 64.
ScriptedGateway::ScriptedGateway(Script script) : script_(std::move(script)) {
  listener_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  bind(listener_, reinterpret_cast<sockaddr*>(&address), size);
  listen(listener_, 64);
  getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] {
    while (!stopping_) {
      pollfd p{listener_, POLLIN, 0};
      // The 20 ms poll lets the loop see stopping_ soon after the destructor sets it.
      if (poll(&p, 1, 20) <= 0) continue;
      const int fd = accept(listener_, nullptr, nullptr);
      if (fd < 0) continue;
      // The request: its headers, and whatever of the body follows at once.
      std::string request;
      char buffer[4096];
      // Reads until the blank line that ends the headers, giving up after 1 s without data or when
      // the peer closes. The script is then called either way, and calls_ counts it.
      while (request.find("\r\n\r\n") == std::string::npos) {
        pollfd q{fd, POLLIN, 0};
        if (poll(&q, 1, 1000) <= 0) break;
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
      }
      ++calls_;
      script_(fd, stopping_);
      close(fd);
    }
  });
}

ScriptedGateway::~ScriptedGateway() {
  stopping_ = true;
  // The listener is closed only after the thread has ended, so the loop never polls a closed
  // descriptor.
  thread_.join();
  close(listener_);
}

httplib::Result PostLines(const std::string& base, const std::vector<std::string>& lines) {
  std::string body;
  // Lines are joined without encoding, so each must already be form-encoded: {"a=1", "b=2"} gives
  // "a=1&b=2".
  for (const std::string& line : lines) body += (body.empty() ? "" : "&") + line;
  httplib::Client client(base);
  client.set_read_timeout(std::chrono::seconds(10));
  return client.Post("/openapi/getdata.aspx", body, "application/x-www-form-urlencoded");
}

std::vector<std::string> ClientLines(const std::string& shopEncoded, const std::string& session,
                                     const std::string& sign) {
  // All lines are fixed except session, sign and codeid. codeid and the version line come after
  // sign.
  return {"app_key=12345678",
          "fields=tid,status,receiver_name",
          "format=xml",
          "method=taobao.trades.sold.get",
          "session=" + session,
          "sign_method=md5",
          "status=WAIT_SELLER_SEND_GOODS",
          "timestamp=2026-12-13 20:15:07",
          "v=2.0",
          "sign=" + sign,
          "codeid=" + shopEncoded,
          "qxversion=1.0.0.1"};
}

}  // namespace hub::test
