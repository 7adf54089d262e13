#pragma once

#include <string>
#include <vector>

namespace hub {

// Where the monthly counters live: an SQLite file for one hub (or several on one machine), a
// PostgreSQL server for several hubs on several machines.
enum class CounterStoreKind { Sqlite, Postgresql };

// The header in which a trusted reverse proxy names its client.
enum class ClientHeader { RealIp, ForwardedFor };

// What one configuration file says. Relative paths are already resolved against the file's
// folder.
struct HubConfig {
  std::string listenHost = "127.0.0.1";
  int port = 8080;  // 0: a free port, printed at start
  // The open-platform gateway every API call is forwarded to: http(s)://host[:port]/path.
  std::string gateway;
  // Certificates trusted for an https gateway besides the system's (a private CA); optional.
  std::string gatewayCaFile;
  int gatewayTimeoutMs = 3000;  // the whole gateway call, at most what the deadline leaves
  // An API call from its arrival to its answer: waiting for a worker, the counter store and the
  // gateway. Past it the call is never forwarded. The client waits 3.5 s from its send.
  int requestDeadlineMs = 3000;
  long long monthlyAllowance = 0;  // calls per shop and calendar month
  CounterStoreKind counterStore = CounterStoreKind::Sqlite;
  std::string counterDb;          // SQLite file of the counters
  std::string counterPostgresql;  // libpq connection string; may hold a password: never logged
  std::string releaseFolder;      // Dovecart.exe, Dovecart.exe.sig, version.txt
  std::string tipsFile;           // served as it is (GBK, CR LF lines)
  std::string tlsCert, tlsKey;    // both or neither; neither serves plain HTTP
  int threads = 64;               // requests handled at the same time (gateway calls)
  std::string logFile;            // empty: standard output

  // What one client may take of the server.
  int requestTimeoutMs = 5000;     // a whole request, headers and body, from its first byte
  int connectionsPerAddress = 16;  // open connections of one client address
  int maxConnections = 2000;       // open connections in all
  double addressRate = 20;         // requests per second of one client address; 0: no limit
  double addressBurst = 40;        // requests one address may make at once after a quiet time
  // Reverse proxies whose client_address_header names the client (their own connections are not
  // capped per address: the proxy caps its clients).
  std::vector<std::string> trustedProxies;
  ClientHeader clientHeader = ClientHeader::RealIp;
  int ipv6Prefix = 64;  // IPv6 clients count by their network of this many bits
  // Clients (addresses or networks) that /healthz and /metrics answer.
  std::vector<std::string> operatorAddresses = {"127.0.0.1", "::1"};
};

// Fixed limits of a request: a client's API call is a form of a few hundred bytes.
inline constexpr std::size_t kMaxBodyBytes = 64 * 1024;
inline constexpr std::size_t kMaxHeaderBytes = 16 * 1024;
// The most of a gateway answer the hub holds.
inline constexpr std::size_t kMaxGatewayAnswerBytes = 1024 * 1024;
// How long the client waits for an API call's answer, from its send; the request deadline leaves
// at least kClientMarginMs of it for the way there and back.
inline constexpr int kClientWaitMs = 3500;
inline constexpr int kClientMarginMs = 300;
// A call is forwarded only when the deadline leaves the gateway at least this long (or the whole
// gateway_timeout_ms, when that is shorter): a call sent with less would mostly end without an
// answer, leaving the client unsure whether the platform carried it out.
inline constexpr int kLeastGatewayMs = 300;
// Handlers that wait for the counter store outside API calls (the quota page, health).
inline constexpr int kStoreLaneThreads = 4;
// Connections past the cap, which are answered and then closed, take descriptors too: at most
// this many at a time; past it they are closed at once, without an answer.
inline constexpr int kMostRefusedConnections = 256;
// A release download that has run for request_timeout_ms must keep at least this rate on
// average (and no piece of it may wait longer than request_timeout_ms).
inline constexpr long long kLeastDownloadBytesPerSecond = 8 * 1024;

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
  bool https = false;
  std::string host;  // without brackets
  std::string port;  // "443" when the address names none
};
bool SplitGatewayAddress(const std::string& address, GatewayAddress& out);

// A libpq connection string with its password replaced by "***", for messages.
std::string WithoutPassword(const std::string& conninfo);

}  // namespace hub
