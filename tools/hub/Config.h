#pragma once

#include <string>
#include <vector>

namespace hub {

// What one configuration file says. Relative paths are already resolved against the file's
// folder.
struct HubConfig {
  std::string listenHost = "127.0.0.1";
  int port = 8080;  // 0: a free port, printed at start
  // The open-platform gateway every API call is forwarded to: http(s)://host[:port]/path.
  std::string gateway;
  // Certificates trusted for an https gateway besides the system's (a private CA); optional.
  std::string gatewayCaFile;
  int gatewayTimeoutMs = 3000;     // below the client's 3.5 s, so our own answer still reaches it
  long long monthlyAllowance = 0;  // calls per shop and calendar month
  std::string counterDb;           // SQLite file of the counters
  std::string releaseFolder;       // Dovecart.exe, Dovecart.exe.sig, version.txt
  std::string tipsFile;            // served as it is (GBK, CR LF lines)
  std::string tlsCert, tlsKey;     // both or neither; neither serves plain HTTP
  int threads = 64;                // requests served at the same time
  std::string logFile;             // empty: standard output
};

struct ConfigResult {
  HubConfig config;
  std::vector<std::string> errors;  // "FILE:LINE: what", or "FILE: what"; empty when usable
  bool ok() const { return errors.empty(); }
};

// Parses `key = value` lines ('#' starts a comment line). Checks the values and that the
// files and folders they name are there, so a bad deployment fails before it serves.
ConfigResult ReadConfig(const std::string& path);
// The same over text already read; `folder` resolves relative paths, `name` labels errors.
ConfigResult ParseConfig(const std::string& text, const std::string& name,
                         const std::string& folder);

// The parts of a gateway address; false when it is not http(s)://host[:port][/path].
struct GatewayAddress {
  std::string schemeHostPort;  // "https://eco.example.com:443"
  std::string path;            // "/router/rest", "/" when absent
};
bool SplitGatewayAddress(const std::string& address, GatewayAddress& out);

}  // namespace hub
