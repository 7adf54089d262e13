#include "Config.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>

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

// One key of the file: how its value is read into the configuration. A reader gives the error
// text for a bad value, nothing for a good one.
using Reader = std::function<std::string(const std::string& value, HubConfig& c)>;

Reader Number(const char* key, long long low, long long high,
              std::function<void(HubConfig&, long long)> set, const std::string& what = "") {
  return [=](const std::string& value, HubConfig& c) -> std::string {
    long long n = 0;
    if (!ReadNumber(value, low, high, n))
      return std::string(key) + " must be " +
             (what.empty() ? "a number of " + std::to_string(low) + ".." + std::to_string(high)
                           : what) +
             ", got \"" + value + "\"";
    set(c, n);
    return {};
  };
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
  auto path = [&](std::string HubConfig::*field) -> Reader {
    return [field, folder](const std::string& value, HubConfig& config) -> std::string {
      const fs::path p(value);
      config.*field =
          value.empty() ? ""
                        : (p.is_absolute() ? p : fs::path(folder) / p).lexically_normal().string();
      return {};
    };
  };

  const std::map<std::string, Reader> keys = {
      {"listen",
       [](const std::string& value, HubConfig& config) -> std::string {
         // host:port, [v6]:port
         static const std::regex form(R"(^(\[[0-9A-Fa-f:.]+\]|[A-Za-z0-9.\-]+):([0-9]+)$)");
         std::smatch m;
         long long port = 0;
         if (!std::regex_match(value, m, form) || !ReadNumber(m[2].str(), 0, 65535, port))
           return "listen must be host:port with a port of 0..65535, got \"" + value + "\"";
         std::string host = m[1].str();
         if (host.front() == '[') host = host.substr(1, host.size() - 2);
         config.listenHost = host;
         config.port = static_cast<int>(port);
         return {};
       }},
      {"gateway",
       [](const std::string& value, HubConfig& config) -> std::string {
         GatewayAddress parts;
         if (!SplitGatewayAddress(value, parts))
           return "gateway must be an http:// or https:// address, got \"" + value + "\"";
         config.gateway = value;
         return {};
       }},
      // The client gives up after 3500 ms; our error answer must reach it before that.
      {"gateway_timeout_ms",
       Number("gateway_timeout_ms", 100, 3400,
              [](HubConfig& c, long long n) { c.gatewayTimeoutMs = int(n); })},
      {"monthly_allowance", Number(
                                "monthly_allowance", 0, 1'000'000'000'000LL,
                                [](HubConfig& c, long long n) { c.monthlyAllowance = n; },
                                "a whole number of 0 or more")},
      {"threads",
       Number("threads", 1, 1024, [](HubConfig& c, long long n) { c.threads = int(n); })},
      {"request_timeout_ms",
       Number("request_timeout_ms", 200, 60000,
              [](HubConfig& c, long long n) { c.requestTimeoutMs = int(n); })},
      {"connections_per_address",
       Number("connections_per_address", 1, 100000,
              [](HubConfig& c, long long n) { c.connectionsPerAddress = int(n); })},
      {"max_connections", Number("max_connections", 1, 100000,
                                 [](HubConfig& c, long long n) { c.maxConnections = int(n); })},
      {"address_rate", Number("address_rate", 0, 1000000,
                              [](HubConfig& c, long long n) { c.addressRate = double(n); })},
      {"address_burst", Number("address_burst", 1, 1000000,
                               [](HubConfig& c, long long n) { c.addressBurst = double(n); })},
      {"trusted_proxies",
       [](const std::string& value, HubConfig& config) -> std::string {
         std::istringstream list(value);
         for (std::string item; std::getline(list, item, ',');) {
           item = Trim(item);
           if (!IsIpAddress(item))
             return "trusted_proxies must be IP addresses separated by commas, got \"" + item +
                    "\"";
           config.trustedProxies.push_back(item);
         }
         return {};
       }},
      {"counter_store",
       [](const std::string& value, HubConfig& config) -> std::string {
         if (value == "sqlite")
           config.counterStore = CounterStoreKind::Sqlite;
         else if (value == "postgresql")
           config.counterStore = CounterStoreKind::Postgresql;
         else
           return "counter_store must be sqlite or postgresql, got \"" + value + "\"";
         return {};
       }},
      {"counter_postgresql",
       [](const std::string& value, HubConfig& config) -> std::string {
         config.counterPostgresql = value;
         return {};
       }},
      {"counter_db", path(&HubConfig::counterDb)},
      {"release_folder", path(&HubConfig::releaseFolder)},
      {"tips_file", path(&HubConfig::tipsFile)},
      {"gateway_ca_file", path(&HubConfig::gatewayCaFile)},
      {"tls_cert", path(&HubConfig::tlsCert)},
      {"tls_key", path(&HubConfig::tlsKey)},
      {"log_file", path(&HubConfig::logFile)},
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
    const auto reader = keys.find(key);
    if (reader == keys.end()) {
      error(line, "unknown key \"" + key + "\"");
      continue;
    }
    seen[key] = line;
    if (const std::string problem = reader->second(value, c); !problem.empty())
      error(line, problem);
  }
  auto at = [&](const char* key) { return seen.count(key) ? seen[key] : 0; };

  // Keys without which the hub cannot serve. A bad value was reported where it stood.
  const bool sqlite = c.counterStore == CounterStoreKind::Sqlite;
  const struct {
    const char* key;
    bool needed;
    bool empty;
  } required[] = {{"gateway", true, false},
                  {"monthly_allowance", true, false},
                  {"counter_db", sqlite, c.counterDb.empty()},
                  {"counter_postgresql", !sqlite, c.counterPostgresql.empty()},
                  {"release_folder", true, c.releaseFolder.empty()},
                  {"tips_file", true, c.tipsFile.empty()}};
  for (const auto& r : required) {
    if (!r.needed) continue;
    if (!seen.count(r.key))
      error(0, std::string("\"") + r.key + "\" is missing");
    else if (r.empty)
      error(at(r.key), std::string("\"") + r.key + "\" is empty");
  }
  if (c.addressRate > 0 && c.addressBurst < 1) c.addressBurst = 1;

  // What the values name must be there now, not at the first request.
  std::error_code ec;
  if (sqlite && !c.counterDb.empty()) {
    const fs::path parent = fs::path(c.counterDb).parent_path();
    if (!fs::is_directory(parent, ec))
      error(at("counter_db"), "the folder of counter_db does not exist: " + parent.string());
    else if (fs::is_directory(c.counterDb, ec))
      error(at("counter_db"), "counter_db is a folder: " + c.counterDb);
  }
  if (!c.releaseFolder.empty()) {
    if (!fs::is_directory(c.releaseFolder, ec)) {
      error(at("release_folder"), "release_folder is not a folder: " + c.releaseFolder);
    } else {
      for (const std::string& problem : CheckReleaseFolder(c.releaseFolder))
        error(at("release_folder"), problem);
    }
  }
  if (!c.tipsFile.empty() && !std::ifstream(c.tipsFile, std::ios::binary).good())
    error(at("tips_file"), "tips_file cannot be read: " + c.tipsFile);
  if (c.tlsCert.empty() != c.tlsKey.empty()) {
    error(at(c.tlsCert.empty() ? "tls_key" : "tls_cert"),
          "tls_cert and tls_key go together: set both for HTTPS, neither for plain HTTP");
  } else {
    for (const auto* key : {"tls_cert", "tls_key"}) {
      const std::string& file = std::string(key) == "tls_cert" ? c.tlsCert : c.tlsKey;
      if (!file.empty() && !std::ifstream(file, std::ios::binary).good())
        error(at(key), std::string(key) + " cannot be read: " + file);
    }
  }
  if (!c.gatewayCaFile.empty() && !std::ifstream(c.gatewayCaFile, std::ios::binary).good())
    error(at("gateway_ca_file"), "gateway_ca_file cannot be read: " + c.gatewayCaFile);
  if (!c.logFile.empty()) {
    const fs::path parent = fs::path(c.logFile).parent_path();
    if (!fs::is_directory(parent, ec))
      error(at("log_file"), "the folder of log_file does not exist: " + parent.string());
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
