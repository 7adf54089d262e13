#include "Config.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>

#include "ClientAddress.h"
#include "Release.h"

namespace hub {
namespace fs = std::filesystem;

namespace {

std::string Trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

bool ReadNumber(const std::string& text, long long low, long long high, long long& out) {
  long long value = 0;
  const char* end = text.data() + text.size();
  const auto [p, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || p != end || text.empty() || value < low || value > high) return false;
  out = value;
  return true;
}

bool IsIpAddress(const std::string& text) {
  static const std::regex v4(R"(^([0-9]{1,3})\.([0-9]{1,3})\.([0-9]{1,3})\.([0-9]{1,3})$)");
  static const std::regex v6(R"(^[0-9A-Fa-f:.]{2,45}$)");
  std::smatch m;
  if (std::regex_match(text, m, v4)) {
    for (int i = 1; i <= 4; ++i)
      if (std::stoi(m[i].str()) > 255) return false;
    return true;
  }
  return text.find(':') != std::string::npos && std::regex_match(text, v6);
}

// How one key's value is read into the configuration: the error text for a bad value, nothing
// for a good one. Relative paths are resolved against `folder`.
using Reader = std::function<std::string(const std::string& key, const std::string& value,
                                         const std::string& folder, HubConfig& c)>;

std::string NotA(const std::string& key, const std::string& what, const std::string& value) {
  return key + " must be " + what + ", got \"" + value + "\"";
}

std::string Range(long long low, long long high) {
  return "a number of " + std::to_string(low) + ".." + std::to_string(high);
}

// A whole number of low..high into a field of type T (int, long long, double).
template <typename T>
Reader Number(T HubConfig::*field, long long low, long long high, std::string what = {}) {
  if (what.empty()) what = Range(low, high);
  return [=](const std::string& key, const std::string& value, const std::string&,
             HubConfig& c) -> std::string {
    long long n = 0;
    if (!ReadNumber(value, low, high, n)) return NotA(key, what, value);
    c.*field = static_cast<T>(n);
    return {};
  };
}

Reader Text(std::string HubConfig::*field) {
  return [=](const std::string&, const std::string& value, const std::string&, HubConfig& c) {
    c.*field = value;
    return std::string();
  };
}

Reader Path(std::string HubConfig::*field) {
  return
      [=](const std::string&, const std::string& value, const std::string& folder, HubConfig& c) {
        const fs::path p(value);
        c.*field = value.empty()
                       ? ""
                       : (p.is_absolute() ? p : fs::path(folder) / p).lexically_normal().string();
        return std::string();
      };
}

std::string ReadListen(const std::string& key, const std::string& value, const std::string&,
                       HubConfig& c) {
  // host:port, [v6]:port
  static const std::regex form(R"(^(\[[0-9A-Fa-f:.]+\]|[A-Za-z0-9.\-]+):([0-9]+)$)");
  std::smatch m;
  long long port = 0;
  if (!std::regex_match(value, m, form) || !ReadNumber(m[2].str(), 0, 65535, port))
    return NotA(key, "host:port with a port of 0..65535", value);
  std::string host = m[1].str();
  if (host.front() == '[') host = host.substr(1, host.size() - 2);
  c.listenHost = host;
  c.port = static_cast<int>(port);
  return {};
}

std::string ReadGateway(const std::string& key, const std::string& value, const std::string&,
                        HubConfig& c) {
  GatewayAddress parts;
  if (!SplitGatewayAddress(value, parts)) return NotA(key, "an http:// or https:// address", value);
  c.gateway = value;
  return {};
}

std::string ReadTrustedProxies(const std::string& key, const std::string& value, const std::string&,
                               HubConfig& c) {
  std::istringstream list(value);
  for (std::string item; std::getline(list, item, ',');) {
    item = Trim(item);
    if (!IsIpAddress(item)) return NotA(key, "IP addresses separated by commas", item);
    c.trustedProxies.push_back(item);
  }
  return {};
}

std::string ReadOperatorAddresses(const std::string& key, const std::string& value,
                                  const std::string&, HubConfig& c) {
  c.operatorAddresses.clear();
  std::istringstream list(value);
  for (std::string item; std::getline(list, item, ',');) {
    item = Trim(item);
    if (!IsNetwork(item))
      return NotA(key, "IP addresses or networks (10.0.0.0/8) separated by commas", item);
    c.operatorAddresses.push_back(item);
  }
  return {};
}

std::string ReadClientHeader(const std::string& key, const std::string& value, const std::string&,
                             HubConfig& c) {
  if (value == "X-Real-IP")
    c.clientHeader = ClientHeader::RealIp;
  else if (value == "X-Forwarded-For")
    c.clientHeader = ClientHeader::ForwardedFor;
  else
    return NotA(key, "X-Real-IP or X-Forwarded-For", value);
  return {};
}

std::string ReadCounterStore(const std::string& key, const std::string& value, const std::string&,
                             HubConfig& c) {
  if (value == "sqlite")
    c.counterStore = CounterStoreKind::Sqlite;
  else if (value == "postgresql")
    c.counterStore = CounterStoreKind::Postgresql;
  else
    return NotA(key, "sqlite or postgresql", value);
  return {};
}

// When a key must be in the file.
enum class Needed { No, Always, WithSqlite, WithPostgresql };

// What a path must name, checked once the whole file is read so that a bad deployment fails
// before it serves, not at the first request.
enum class Names {
  Nothing,
  NewFile,       // a file that may not exist yet, in a folder that does (not a folder itself)
  FileInFolder,  // a file that may not exist yet, in a folder that does
  Folder,        // the release folder, with what it announces
  Readable,      // a file that can be read
  TlsPair,       // readable, and given together with the other of tls_cert and tls_key
};

struct KeyRule {
  const char* key;
  Needed needed;
  Reader read;
  // A text value: "is empty" is a fault when the key is needed, and `names` checks it.
  std::string HubConfig::*text = nullptr;
  Names names = Names::Nothing;
};

// Every key of the file, in the order missing keys and bad paths are reported.
const std::vector<KeyRule>& KeyRules() {
  using C = HubConfig;
  static const std::vector<KeyRule> rules = {
      {"listen", Needed::No, ReadListen},
      {"gateway", Needed::Always, ReadGateway},
      // The client gives up after 3500 ms; our error answer must reach it before that.
      {"gateway_timeout_ms", Needed::No, Number(&C::gatewayTimeoutMs, 100, 3400)},
      // Anything longer leaves the client no time for the answer's way back.
      {"request_deadline_ms", Needed::No,
       Number(&C::requestDeadlineMs, 500, kClientWaitMs - kClientMarginMs)},
      {"monthly_allowance", Needed::Always,
       Number(&C::monthlyAllowance, 0, 1'000'000'000'000LL, "a whole number of 0 or more")},
      {"threads", Needed::No, Number(&C::threads, 1, 1024)},
      {"request_timeout_ms", Needed::No, Number(&C::requestTimeoutMs, 200, 60000)},
      {"connections_per_address", Needed::No, Number(&C::connectionsPerAddress, 1, 100000)},
      {"max_connections", Needed::No, Number(&C::maxConnections, 1, 100000)},
      {"address_rate", Needed::No, Number(&C::addressRate, 0, 1000000)},
      {"address_burst", Needed::No, Number(&C::addressBurst, 1, 1000000)},
      {"trusted_proxies", Needed::No, ReadTrustedProxies},
      {"client_address_header", Needed::No, ReadClientHeader},
      {"ipv6_prefix", Needed::No, Number(&C::ipv6Prefix, 16, 128)},
      {"operator_addresses", Needed::No, ReadOperatorAddresses},
      {"counter_store", Needed::No, ReadCounterStore},
      {"counter_db", Needed::WithSqlite, Path(&C::counterDb), &C::counterDb, Names::NewFile},
      {"counter_postgresql", Needed::WithPostgresql, Text(&C::counterPostgresql),
       &C::counterPostgresql},
      {"release_folder", Needed::Always, Path(&C::releaseFolder), &C::releaseFolder, Names::Folder},
      {"tips_file", Needed::Always, Path(&C::tipsFile), &C::tipsFile, Names::Readable},
      {"tls_cert", Needed::No, Path(&C::tlsCert), &C::tlsCert, Names::TlsPair},
      {"tls_key", Needed::No, Path(&C::tlsKey), &C::tlsKey, Names::TlsPair},
      {"gateway_ca_file", Needed::No, Path(&C::gatewayCaFile), &C::gatewayCaFile, Names::Readable},
      {"log_file", Needed::No, Path(&C::logFile), &C::logFile, Names::FileInFolder},
  };
  return rules;
}

bool IsNeeded(Needed needed, const HubConfig& c) {
  const bool sqlite = c.counterStore == CounterStoreKind::Sqlite;
  return needed == Needed::Always || (needed == Needed::WithSqlite && sqlite) ||
         (needed == Needed::WithPostgresql && !sqlite);
}

// The faults of what a path names (none when it is empty or its key is not in use).
std::vector<std::string> CheckNamed(const KeyRule& rule, const HubConfig& c) {
  if (!rule.text || (rule.needed != Needed::No && !IsNeeded(rule.needed, c))) return {};
  const std::string& value = c.*rule.text;
  if (value.empty()) return {};
  const std::string key = rule.key;
  std::error_code ec;
  const auto readable = [&] { return std::ifstream(value, std::ios::binary).good(); };
  const auto folderExists = [&] { return fs::is_directory(fs::path(value).parent_path(), ec); };
  const std::string folderGone =
      "the folder of " + key + " does not exist: " + fs::path(value).parent_path().string();
  switch (rule.names) {
    case Names::Nothing:
      return {};
    case Names::NewFile:
      if (!folderExists()) return {folderGone};
      if (fs::is_directory(value, ec)) return {key + " is a folder: " + value};
      return {};
    case Names::FileInFolder:
      if (!folderExists()) return {folderGone};
      return {};
    case Names::Folder:
      if (!fs::is_directory(value, ec)) return {key + " is not a folder: " + value};
      return CheckReleaseFolder(value);
    case Names::TlsPair:
      if (c.tlsCert.empty() != c.tlsKey.empty())
        return {"tls_cert and tls_key go together: set both for HTTPS, neither for plain HTTP"};
      [[fallthrough]];
    case Names::Readable:
      if (!readable()) return {key + " cannot be read: " + value};
      return {};
  }
  return {};
}

}  // namespace

bool SplitGatewayAddress(const std::string& address, GatewayAddress& out) {
  static const std::regex form(
      R"(^(https?)://([A-Za-z0-9.\-]+|\[[0-9A-Fa-f:.]+\])(:([0-9]{1,5}))?(/[^\s]*)?$)");
  std::smatch m;
  if (!std::regex_match(address, m, form)) return false;
  out.https = m[1].str() == "https";
  out.schemeHostPort = m[1].str() + "://" + m[2].str() + m[3].str();
  std::string host = m[2].str();
  if (host.front() == '[') host = host.substr(1, host.size() - 2);
  out.host = host;
  out.port = m[4].matched ? m[4].str() : (out.https ? "443" : "80");
  out.path = m[5].matched ? m[5].str() : "/";
  return true;
}

std::string WithoutPassword(const std::string& conninfo) {
  // URI form: scheme://user:password@host...; key=value form: password=... (maybe quoted).
  static const std::regex uri(R"(^(postgres(?:ql)?://[^:/@]*:)([^@]*)(@))");
  static const std::regex keyValue(R"((password\s*=\s*)('(?:[^'\\]|\\.)*'|\S+))");
  std::string out = std::regex_replace(conninfo, uri, "$1***$3");
  out = std::regex_replace(out, keyValue, "$1***");
  // A password given as a query parameter of the URI form.
  static const std::regex query(R"(([?&]password=)[^&]*)");
  return std::regex_replace(out, query, "$1***");
}

ConfigResult ParseConfig(const std::string& text, const std::string& name,
                         const std::string& folder) {
  ConfigResult result;
  HubConfig& c = result.config;
  auto error = [&](int line, const std::string& what) {
    result.errors.push_back(name + (line > 0 ? ":" + std::to_string(line) : "") + ": " + what);
  };

  std::map<std::string, int> seen;  // key -> line
  std::istringstream in(text);
  std::string raw;
  for (int line = 1; std::getline(in, raw); ++line) {
    const std::string content = Trim(raw);
    if (content.empty() || content[0] == '#') continue;
    const auto eq = content.find('=');
    if (eq == std::string::npos) {
      error(line, "expected key = value, got \"" + content + "\"");
      continue;
    }
    const std::string key = Trim(content.substr(0, eq));
    const std::string value = Trim(content.substr(eq + 1));
    if (const auto before = seen.find(key); before != seen.end()) {
      error(line, "\"" + key + "\" is already set on line " + std::to_string(before->second));
      continue;
    }
    const auto& rules = KeyRules();
    const auto rule =
        std::find_if(rules.begin(), rules.end(), [&](const KeyRule& r) { return key == r.key; });
    if (rule == rules.end()) {
      error(line, "unknown key \"" + key + "\"");
      continue;
    }
    seen[key] = line;
    if (const std::string problem = rule->read(key, value, folder, c); !problem.empty())
      error(line, problem);
  }
  if (c.addressRate > 0 && c.addressBurst < 1) c.addressBurst = 1;

  // Keys without which the hub cannot serve (a bad value was reported where it stood), then
  // what the paths name.
  for (const KeyRule& rule : KeyRules()) {
    if (!IsNeeded(rule.needed, c)) continue;
    if (!seen.count(rule.key))
      error(0, std::string("\"") + rule.key + "\" is missing");
    else if (rule.text && (c.*rule.text).empty())
      error(seen[rule.key], std::string("\"") + rule.key + "\" is empty");
  }
  for (const KeyRule& rule : KeyRules()) {
    for (const std::string& problem : CheckNamed(rule, c))
      error(seen.count(rule.key) ? seen[rule.key] : 0, problem);
  }
  return result;
}

ConfigResult ReadConfig(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ConfigResult result;
    result.errors.push_back(path + ": cannot be read");
    return result;
  }
  std::ostringstream text;
  text << in.rdbuf();
  const fs::path folder = fs::absolute(fs::path(path)).parent_path();
  return ParseConfig(text.str(), path, folder.string());
}

}  // namespace hub
