/*
 * Starts the built hub program for tests. HubFolder makes a temp folder holding a release folder
 * and a tips file. WriteConfig writes hub.conf naming those parts. HubProcess forks and execs the
 * hub with both output streams in stdout.txt. It polls that file for a first line starting with
 * "http", which it takes as the base address, and stops the hub with SIGTERM on Stop or
 * destruction. RunHubProgram runs the hub to its end and returns the exit code and output.
 */
#include "support/HubLauncher.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace dovecart::test {

namespace fs = std::filesystem;

HubFolder::HubFolder(const std::string& tips) {
  fs::create_directories(release());
  WriteFileBytes(path() / "tips.txt", tips);
}

std::string HubFolder::WriteConfig(const std::string& gateway, long long allowance,
                                   const std::string& extra) const {
  const fs::path file = path() / "hub.conf";
  // Tests fire bursts from one loopback address: no per-address limits unless a test sets them.
  std::string defaults;
  // A default is written only when `extra` lacks its key, which is the text before the first
  // space. For example, "address_rate =" in `extra` drops the address_rate default, so no key
  // appears twice.
  for (const char* line : {"address_rate = 0", "connections_per_address = 1000"}) {
    const std::string key = std::string(line).substr(0, std::string(line).find(' '));
    if (extra.find(key + " =") == std::string::npos) defaults += std::string(line) + "\n";
  }
  // Port 0 leaves the choice of port to the system, so the base address is learned from the hub's
  // output.
  WriteFileBytes(file, "# test hub\nlisten = 127.0.0.1:0\ngateway = " + gateway +
                           "\nmonthly_allowance = " + std::to_string(allowance) +
                           "\ncounter_db = counters.db\nrelease_folder = release\n"
                           "tips_file = tips.txt\nlog_file = hub.log\n" +
                           defaults + extra);
  return file.string();
}

std::string HubProgram() {
  return (BinDir() / "dovecart-hub").string();
}

namespace {

// Starts the program with stdout and stderr into `output`; the process id.
int Spawn(const std::vector<std::string>& arguments, const fs::path& output) {
  // Not the lines of an earlier run: the file starts empty before the program runs.
  std::error_code ec;
  // Removing the file first means the poll in HubProcess never reads a line from an earlier run.
  fs::remove(output, ec);
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 1);
    // stdout and stderr share one file, so RunHubProgram returns both streams in one string.
    dup2(fd, 2);
    std::vector<char*> argv;
    std::string program = HubProgram();
    argv.push_back(program.data());
    // execv needs writable char pointers, so the arguments are copied into strings the child owns.
    std::vector<std::string> copy = arguments;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // Reached only when exec fails. _exit skips the parent's atexit handlers and stdio buffers
    // copied into the child.
    _exit(127);
  }
  return pid;
}

}  // namespace

HubProcess::HubProcess(const std::string& configPath) {
  const fs::path output = fs::path(configPath).parent_path() / "stdout.txt";
  pid_ = Spawn({"--config", configPath}, output);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < until) {
    std::ifstream in(output);
    std::string line;
    // Requiring more input after the line means the newline was written, so a half-written line is
    // never taken as the base address.
    if (std::getline(in, line) && !in.eof() && line.rfind("http", 0) == 0) {
      base_ = line;
      return;
    }
    int status = 0;
    // When the hub exits before printing its address, it is reaped here, pid_ becomes -1 and base_
    // stays empty. After a 10-second timeout pid_ is kept, so the destructor still stops it.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

HubProcess::~HubProcess() {
  Stop();
}

void HubProcess::Stop() {
  // Stop can be called more than once: after the first call pid_ is -1.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

ProgramRun RunHubProgram(const std::vector<std::string>& arguments) {
  TempDir dir;
  const fs::path output = dir.path() / "output.txt";
  ProgramRun run;
  const int pid = Spawn(arguments, output);
  int status = 0;
  waitpid(pid, &status, 0);
  // A hub killed by a signal gives exit code -1.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.output = ReadFileBytes(output);
  return run;
}

}  // namespace dovecart::test
