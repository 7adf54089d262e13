#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/TestPaths.h"

namespace dovecart::test {

// The one way tests start the built dovecart-hub: a folder with what a hub serves and a
// configuration naming it, the program started on a free loopback port and stopped by its pid.
// Plain C++ and POSIX, so the hub's own tests (plain SQLite) and the window tests (SQLCipher)
// both link it.

// A folder with what a hub serves: a tips file, a release folder, the counter file's place.
struct HubFolder {
  TempDir dir;
  // `tips` is the tips file's bytes (GBK, CR LF lines): "欢迎" unless the test says otherwise.
  explicit HubFolder(const std::string& tips = "\xbb\xb6\xd3\xad\r\n");
  std::filesystem::path path() const { return dir.path(); }
  std::filesystem::path release() const { return path() / "release"; }
  // A configuration file naming this folder's parts, the gateway and the allowance; `extra`
  // lines are added at the end. Its path.
  std::string WriteConfig(const std::string& gateway, long long allowance,
                          const std::string& extra = "") const;
};

// The path of the built dovecart-hub.
std::string HubProgram();

// The built dovecart-hub program, started with a configuration file; stopped with SIGTERM.
class HubProcess {
 public:
  explicit HubProcess(const std::string& configPath);
  ~HubProcess();
  HubProcess(const HubProcess&) = delete;
  HubProcess& operator=(const HubProcess&) = delete;
  const std::string& base() const { return base_; }  // empty when it did not start
  int pid() const { return pid_; }
  void Stop();

 private:
  int pid_ = -1;
  std::string base_;
};

// Runs dovecart-hub with arguments to its end; its exit code and what it wrote on both streams.
struct ProgramRun {
  int exitCode = -1;
  std::string output;
};
ProgramRun RunHubProgram(const std::vector<std::string>& arguments);

}  // namespace dovecart::test
