/*
 * Builds a throw-away PostgreSQL server for tests. It finds the server programs, makes a temporary
 * folder (handed to "nobody" when running as root), runs initdb through Launch, then starts
 * postgres with its socket in that folder and polls it until it answers. Stop and Start restart
 * the same data on the same port, and Shutdown stops the server and removes the folder.
 * NewDatabase creates numbered databases over the maintenance database's connection, and
 * SharedPostgresCluster makes one cluster on first use.
 */
#include "PostgresCluster.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace hub::test {

namespace fs = std::filesystem;

namespace {

// The port is closed again at once. Because listen_addresses is empty, it only names the socket
// file in the cluster's folder.
int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), size);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  close(fd);
  return ntohs(address.sin_port);
}

std::string ReadText(const fs::path& file) {
  // A missing file reads as an empty string.
  std::ifstream in(file);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs a server program as the unprivileged user when we are root; output into `log`.
pid_t Launch(const std::vector<std::string>& arguments, const fs::path& log, bool dieWithUs) {
  const passwd* nobody = getuid() == 0 ? getpwnam("nobody") : nullptr;
  const pid_t parent = getpid();
  const pid_t pid = fork();
  // The parent gets the child's pid back; only the child goes on.
  if (pid != 0) return pid;
  // Appending lets initdb and every start of postgres share one log file.
  const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  dup2(fd, 1);
  dup2(fd, 2);
  // The group is set before the user, because after setuid the process could no longer change its
  // group.
  if (nobody && (setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0)) _exit(126);
  // After the change of user, which clears it: a test run that dies takes the server with it.
  if (dieWithUs) {
    prctl(PR_SET_PDEATHSIG, SIGQUIT);
    // If the parent died before prctl ran, the death signal would never come, so the child exits
    // with 125 instead.
    if (getppid() != parent) _exit(125);
  }
  std::vector<char*> argv;
  std::vector<std::string> copy = arguments;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  // argv[0] must be a full path; execv does not search PATH.
  execv(argv[0], argv.data());
  _exit(127);
}

}  // namespace

std::string PostgresBinDir() {
  if (const char* dir = std::getenv("PG_BIN_DIR")) return dir;
  std::string best;
  int bestVersion = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ec)) {
    const std::string name = entry.path().filename().string();
    // atoi takes the leading number of the folder name: "16" gives 16 and "9.6" gives 9. A name
    // with no number gives 0 and is never chosen.
    const int version = std::atoi(name.c_str());
    if (version > bestVersion && fs::exists(entry.path() / "bin" / "postgres", ec)) {
      bestVersion = version;
      best = (entry.path() / "bin").string();
    }
  }
  return best;
}

PostgresCluster::PostgresCluster() {
  const std::string bin = PostgresBinDir();
  if (bin.empty() || !fs::exists(fs::path(bin) / "initdb"))
    throw std::runtime_error(
        "PostgreSQL server programs (initdb, postgres) not found in /usr/lib/postgresql/*/bin; "
        "scripts/install-deps installs them");
  char pattern[] = "/tmp/dovecart-pg-XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("cannot make a folder for the cluster");
  dir_ = pattern;
  if (getuid() == 0) {
    const passwd* nobody = getpwnam("nobody");
    // The server runs as nobody, which must be able to write the data folder inside this one.
    if (!nobody || chown(dir_.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
      fs::remove_all(dir_);
      throw std::runtime_error("cannot hand the cluster's folder to the user nobody");
    }
  }
  const fs::path log = fs::path(dir_) / "server.log";
  // The destructor does not run when a constructor throws, so Shutdown here stops any started
  // server and removes the folder before rethrowing.
  try {
    const pid_t init = Launch({bin + "/initdb", "-D", dir_ + "/data", "-A", "trust", "-U", "hub",
                               "-E", "UTF8", "--locale=C", "--no-sync"},
                              log, false);
    int status = 0;
    waitpid(init, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
      throw std::runtime_error("initdb failed:\n" + ReadText(log));

    port_ = FreePort();
    Start();
  } catch (...) {
    Shutdown();
    throw;
  }
}

PostgresCluster::~PostgresCluster() {
  Shutdown();
}

void PostgresCluster::Start() {
  const fs::path log = fs::path(dir_) / "server.log";
  // The program folder is looked up again on each start. "-k" puts the socket in the cluster
  // folder, and the settings that turn off durability make tests faster. dieWithUs ties the server
  // to this process.
  pid_ = Launch(
      {PostgresBinDir() + "/postgres", "-D", dir_ + "/data", "-p", std::to_string(port_), "-k",
       dir_, "-c", "listen_addresses=", "-c", "fsync=off", "-c", "synchronous_commit=off", "-c",
       "full_page_writes=off", "-c", "max_connections=300", "-c", "shared_buffers=32MB"},
      log, true);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (PQping(Conninfo().c_str()) != PQPING_OK) {
    int exited = 0;
    // A server that ended during start is reaped here. pid_ is cleared so Stop never signals a
    // reaped pid. On the timeout path, pid_ stays set, so Shutdown still stops the server.
    if (waitpid(pid_, &exited, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("postgres ended at start:\n" + ReadText(log));
    }
    if (std::chrono::steady_clock::now() > until)
      throw std::runtime_error("postgres did not answer within 20 s:\n" + ReadText(log));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

void PostgresCluster::Shutdown() {
  Stop();
  // Clearing dir_ makes a second Shutdown (from the destructor after a failed constructor) do
  // nothing.
  if (!dir_.empty()) {
    std::error_code ec;
    fs::remove_all(dir_, ec);
    dir_.clear();
  }
}

void PostgresCluster::Stop() {
  if (pid_ > 0) {
    // Fast shutdown: ends the sessions and stops; killed when it does not within 10 s.
    kill(pid_, SIGINT);
    int status = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // waitpid returns 0 while the server runs, and its pid once it has ended.
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > until) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    pid_ = -1;
  }
}

std::string PostgresCluster::NewDatabase() {
  // The counter advances even when creation fails, so names such as test1 and test2 are never
  // reused.
  const std::string name = "test" + std::to_string(++databases_);
  PGconn* c = PQconnectdb(Conninfo().c_str());
  PGresult* r = PQexec(c, ("CREATE DATABASE " + name).c_str());
  const bool made = PQresultStatus(r) == PGRES_COMMAND_OK;
  // The message is copied before PQfinish frees the connection it belongs to.
  const std::string message = PQerrorMessage(c);
  PQclear(r);
  PQfinish(c);
  if (!made) throw std::runtime_error("CREATE DATABASE: " + message);
  return "host=" + dir_ + " port=" + std::to_string(port_) + " dbname=" + name + " user=hub";
}

PostgresCluster& SharedPostgresCluster() {
  // Made on the first call and destroyed at program exit. If the constructor throws, the next call
  // tries again.
  static PostgresCluster cluster;
  return cluster;
}

std::string PostgresCluster::Conninfo() const {
  // A host starting with "/" makes libpq connect through the Unix socket in that folder.
  return "host=" + dir_ + " port=" + std::to_string(port_) + " dbname=postgres user=hub";
}

}  // namespace hub::test
